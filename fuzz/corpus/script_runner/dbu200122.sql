--------------------------------------------------------------------------------------
--- START 48210 Kontentaxonomie: Indizes auf KTX_Taxonomie und KTX_TaxonomieZuordnung 
--- A. Schulte, 25.02.2020, DVD 20.01 Build 22
--------------------------------------------------------------------------------------
IF EXISTS (SELECT * FROM sys.indexes WHERE name = N'UD_IDX_KTX_Taxonomie__ID_ParentId' AND object_id = OBJECT_ID(N'[dbo].[KTX_Taxonomie]'))
	DROP INDEX [UD_IDX_KTX_Taxonomie__ID_ParentId] ON [dbo].[KTX_Taxonomie]
GO
CREATE NONCLUSTERED INDEX [UD_IDX_KTX_Taxonomie__ID_ParentId] ON [dbo].[KTX_Taxonomie] ([Id], [ParentId]) INCLUDE ([KTXKey], [Bezeichnung], [KTXSchema])
GO
IF EXISTS (SELECT * FROM sys.indexes WHERE name = N'UD_IDX_KTX_TaxonomieZuordnung__IdRahmenkonto_IdTaxonomiePos' AND object_id = OBJECT_ID(N'[dbo].[KTX_TaxonomieZuordnung]'))
	DROP INDEX [UD_IDX_KTX_TaxonomieZuordnung__IdRahmenkonto_IdTaxonomiePos] ON [dbo].[KTX_TaxonomieZuordnung]
GO
CREATE NONCLUSTERED INDEX [UD_IDX_KTX_TaxonomieZuordnung__IdRahmenkonto_IdTaxonomiePos] ON [dbo].[KTX_TaxonomieZuordnung] ([IdRahmenkonto], [IdTaxonomiePos])
GO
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
GO
UPDATE tZBRBuchungssatz SET ZbrRatingInfo = REPLACE(ZbrRatingInfo, N'and 0)', N'und 0)')
WHERE CHARINDEX(N'and 0)', ZbrRatingInfo) > 0
GO
--------------------------------------------------------------------------------------
--- ENDE 48236 Buchungssatzbewertung: Schreibfehler in ZbrRatingInfo korrigiert 
--- A. Schulte, 26.02.2020, DVD 20.01 Build 22
--------------------------------------------------------------------------------------
