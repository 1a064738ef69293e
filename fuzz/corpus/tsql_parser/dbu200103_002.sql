--------------------------------------------------------------------------------------
--- ENDE 47520 Auftragsliste: Tabelle tAuftragAuswertung für per SP ermittelte Gebührensummen 
--- S. Krause, 03.12.2019, DVD 20.01 Build 3
--------------------------------------------------------------------------------------
--------------------------------------------------------------------------------------
--- START 47602 Korrektur Mitarbeitertyp in Mitarbeiter_Zeit_v4 (nur Setuptyp 1) 
--- M. Lehmann, 05.12.2019, DVD 20.01 Build 3
--------------------------------------------------------------------------------------
IF EXISTS (SELECT * FROM Einstellungen WHERE Ein_Schluessel = N'InfoSetupTyp' AND Ein_String = N'1')
	UPDATE Mitarbeiter_Zeit_v4 SET dlType = 1 WHERE dlType = 0
