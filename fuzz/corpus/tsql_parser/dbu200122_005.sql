--------------------------------------------------------------------------------------
--- ENDE 48210 Kontentaxonomie: Indizes auf KTX_Taxonomie und KTX_TaxonomieZuordnung 
--- A. Schulte, 25.02.2020, DVD 20.01 Build 22
--------------------------------------------------------------------------------------
--------------------------------------------------------------------------------------
--- START 48236 Buchungssatzbewertung: Schreibfehler in ZbrRatingInfo korrigiert 
--- A. Schulte, 26.02.2020, DVD 20.01 Build 22
--------------------------------------------------------------------------------------
UPDATE tZBRBuchungssatz SET ZbrRatingInfo = REPLACE(ZbrRatingInfo, N'versusacht', N'verursacht')
WHERE CHARINDEX(N'versusacht', ZbrRatingInfo) > 0
