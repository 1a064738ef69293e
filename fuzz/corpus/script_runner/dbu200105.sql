--------------------------------------------------------------------------------------
--- START 47790 Protokollierung Mitarbeiter: Suchspalte TmMit_TmID für TeamMitarbeiter 
--- T. Wagner, 21.01.2020, DVD 20.01 Build 5
--------------------------------------------------------------------------------------
DECLARE @lSectionId int
DECLARE @lTableId int
DECLARE @lSuchId1 int
SET @lSectionId = 0
SET @lTableId = 0
SET @lSuchId1 = 0
IF EXISTS (SELECT * FROM Einstellungen WHERE Ein_Schluessel = N'InfoSetupTyp' AND Ein_String <> N'1')
BEGIN
	SELECT @lSectionId = idSysMavoLogSections FROM tSysMavoLogSections WHERE dcName = N'Mitarbeiter'
	IF @lSectionId > 0
	BEGIN
		SELECT @lTableId = idSysMavoTables FROM tSysMavoTables WHERE dcTableName = N'TeamMitarbeiter'
		SELECT @lSuchId1 = idSysMavoColumns FROM tSysMavoColumns WHERE flTable = @lTableId AND dcColumnName = N'TmMit_TmID'
		IF @lTableId > 0 AND @lSuchId1 > 0
		BEGIN
			IF NOT EXISTS (SELECT * FROM tSysMavoLogTables WHERE flSysMavoLogSections = @lSectionId AND flSysMavoTables = @lTableId AND flSuchId1 = @lSuchId1)
				UPDATE tSysMavoLogTables SET flSuchId1 = @lSuchId1 WHERE flSysMavoLogSections = @lSectionId AND flSysMavoTables = @lTableId
		END
	END
END
GO
--------------------------------------------------------------------------------------
--- ENDE 47790 Protokollierung Mitarbeiter: Suchspalte TmMit_TmID für TeamMitarbeiter 
--- T. Wagner, 21.01.2020, DVD 20.01 Build 5
--------------------------------------------------------------------------------------