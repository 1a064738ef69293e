--------------------------------------------------------------------------------------
--- START 48105 Elster: Startoption Auftragsliste in den Einstellungen (nur Setuptyp 1) 
--- S. Krause, 11.02.2020, DVD 20.01 Build 21
--------------------------------------------------------------------------------------
DECLARE @idPage uniqueidentifier
DECLARE @idCategory uniqueidentifier
DECLARE @idDefinition uniqueidentifier
IF EXISTS (SELECT * FROM Einstellungen WHERE Ein_Schluessel = N'InfoSetupTyp' AND Ein_String = N'1')
BEGIN
	SELECT @idPage = SYSt_SettingPage_Id FROM SYSt_SettingPage WHERE DisplayNameKey = N'Elster'
	SELECT @idCategory = SYSt_SettingCategory_Id FROM SYSt_SettingCategory WHERE DisplayNameKey = N'ElsterAuftragSteuerfall' AND SYSt_SettingPage_Id = @idPage
	IF @idCategory IS NULL
	BEGIN
		SET @idCategory = NEWID()
		INSERT INTO SYSt_SettingCategory (SYSt_SettingCategory_Id, DisplayNameKey, DisplayNameBaseKey, SortId, SYSt_SettingPage_Id)
		VALUES (@idCategory, N'ElsterAuftragSteuerfall', N'Orv.Rewe.Client.Modules.Startup.SettingResources', 160, @idPage)
	END
	IF NOT EXISTS (SELECT * FROM SYSt_SettingDefinition WHERE SYSt_SettingCategory_Id = @idCategory AND DisplayNameKey = N'StartAuftragsliste')
	BEGIN
		SET @idDefinition = NEWID()
		INSERT INTO SYSt_SettingDefinition (SYSt_SettingDefinition_Id, SYSt_SettingCategory_Id, DisplayNameKey, DisplayNameBaseKey, DescriptionKey, DescriptionBaseKey, ControlType, ValidScopes, SortId)
		VALUES (@idDefinition, @idCategory, N'StartAuftragsliste', N'Orv.Rewe.Client.Modules.Startup.SettingResources', N'StartAuftragsliste_Description', N'Orv.Rewe.Client.Modules.Startup.SettingResources', N'ComboBox', 1, 2000)
		INSERT INTO SYSt_Setting (SYSt_Setting_Id, SYSt_SettingDefinition_Id, IsDefault, SettingKey, SettingValue)
		VALUES (NEWID(), @idDefinition, 1, N'XPD.Akte.Options.Elster.StartAuftragsliste', N'-1')
		IF NOT EXISTS (SELECT * FROM SYSt_SettingDropDownValue WHERE SYSt_SettingDefinition_Id = @idDefinition AND SettingValue IN (N'-1', N'0'))
		BEGIN
			INSERT INTO SYSt_SettingDropDownValue (SYSt_SettingDropDownValue_Id, SYSt_SettingDefinition_Id, SettingValue, DisplayNameKey, DisplayNameBaseKey, SortId)
			VALUES (NEWID(), @idDefinition, N'-1', N'SettingDropDownValue_Ja', N'Orv.Rewe.Client.Modules.Startup.SettingResources', 1)
			INSERT INTO SYSt_SettingDropDownValue (SYSt_SettingDropDownValue_Id, SYSt_SettingDefinition_Id, SettingValue, DisplayNameKey, DisplayNameBaseKey, SortId)
			VALUES (NEWID(), @idDefinition, N'0', N'SettingDropDownValue_Nein', N'Orv.Rewe.Client.Modules.Startup.SettingResources', 2)
		END
	END
END
GO
--------------------------------------------------------------------------------------
--- ENDE 48105 Elster: Startoption Auftragsliste in den Einstellungen (nur Setuptyp 1) 
--- S. Krause, 11.02.2020, DVD 20.01 Build 21
--------------------------------------------------------------------------------------
--------------------------------------------------------------------------------------
--- START 48131 Wiedervorlagen zu Aufträgen: Sachbearbeiter aus dem verantwortlichen Mitarbeiter des Auftrags 
--- M. Lehmann, 13.02.2020, DVD 20.01 Build 21
--------------------------------------------------------------------------------------
-- nur offene Aufträge: nicht verrechnet und Zustand unter 50
UPDATE tReminder SET flClerkId = tAuftrag.flMitarbeiter
FROM tAuftrag
WHERE tReminder.dcReminderType = N'Auftrag'
	AND CAST(tAuftrag.idAuftrag AS varchar(20)) = tReminder.dcApplicationData
	AND tAuftrag.flRechnung IS NULL
	AND tAuftrag.diZustand < 50
	AND tAuftrag.flMitarbeiter <> tReminder.flClerkId
GO
--------------------------------------------------------------------------------------
--- ENDE 48131 Wiedervorlagen zu Aufträgen: Sachbearbeiter aus dem verantwortlichen Mitarbeiter des Auftrags 
--- M. Lehmann, 13.02.2020, DVD 20.01 Build 21
--------------------------------------------------------------------------------------
--------------------------------------------------------------------------------------
--- START 48140 Gruppenaktionen Mandanten: Dokumente nicht auslagern und aus der Ausgabeliste entfernen 
--- M. Lehmann, 14.02.2020, DVD 20.01 Build 21
--------------------------------------------------------------------------------------
UPDATE Dokumentvorlagen SET dlDvAuslagern = 0 WHERE App_Id = 300
GO
-- Die Dokumente zuerst merken: das Löschen in tAEListe wirkt nicht auf DokumentInfo
CREATE TABLE #tGruppenaktionDokumente (DI_Id int NOT NULL)
INSERT INTO #tGruppenaktionDokumente (DI_Id)
SELECT DISTINCT DokumentInfo.DI_Id
FROM DokumentInfo
	INNER JOIN Dokumentvorlagen ON Dokumentvorlagen.DokV_ID = DokumentInfo.DokV_ID
	INNER JOIN tAEListe ON tAEListe.flDIId = DokumentInfo.DI_Id
WHERE Dokumentvorlagen.App_Id = 300
DELETE FROM tAEListe WHERE flDIId IN (SELECT DI_Id FROM #tGruppenaktionDokumente)
DELETE FROM DokumentInfo WHERE DI_Id IN (SELECT DI_Id FROM #tGruppenaktionDokumente)
DROP TABLE #tGruppenaktionDokumente
GO
--------------------------------------------------------------------------------------
--- ENDE 48140 Gruppenaktionen Mandanten: Dokumente nicht auslagern und aus der Ausgabeliste entfernen 
--- M. Lehmann, 14.02.2020, DVD 20.01 Build 21
--------------------------------------------------------------------------------------
