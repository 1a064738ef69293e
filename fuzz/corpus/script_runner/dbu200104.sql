--------------------------------------------------------------------------------------
--- START 47710 Protokollierung von Mitarbeiteränderungen: Protokollbereiche, protokollierte Tabellen, Einstellungen 
--- T. Wagner, 08.01.2020, DVD 20.01 Build 4
--------------------------------------------------------------------------------------
DECLARE @bSetupTyp1 int
DECLARE @bSetupTypAndere int
DECLARE @sBeschreibung varchar(255)
DECLARE @lSectionId int
DECLARE @lTableId int
DECLARE @lSuchId1 int
DECLARE @lSuchId2 int
DECLARE @lNewId int
SET @bSetupTyp1 = 0
SET @bSetupTypAndere = 0
IF EXISTS (SELECT * FROM Einstellungen WHERE Ein_Schluessel = N'InfoSetupTyp' AND Ein_String = N'1')
	SET @bSetupTyp1 = 1
IF EXISTS (SELECT * FROM Einstellungen WHERE Ein_Schluessel = N'InfoSetupTyp' AND Ein_String <> N'1')
	SET @bSetupTypAndere = 1
-- Bezeichnung des Bereichs: "Benutzer" im Setuptyp 1, sonst "Mitarbeiter"
IF @bSetupTyp1 = 1
	SET @sBeschreibung = 'Benutzer'
ELSE
	SET @sBeschreibung = 'Mitarbeiter'
-- Protokollbereich Mitarbeiter
SET @lSectionId = 0
IF NOT EXISTS (SELECT * FROM tSysMavoLogSections WHERE dcName = N'Mitarbeiter')
BEGIN
	EXEC spMavo_get_id @tablename = N'tSysMavoLogSections', @newid = @lSectionId OUTPUT, @bStartTrans = NULL
	INSERT INTO tSysMavoLogSections (idSysMavoLogSections, dcName, dcDescription, dbDeletable, dcLogTable, dbLogInsert, dbLogUpdate, dbLogDelete, dcAppClass, Deaktiv)
	VALUES (@lSectionId, N'Mitarbeiter', @sBeschreibung, -1, N'tProtokoll', -1, -1, -1, N'logSinkCsv', NULL)
END
ELSE
BEGIN
	SELECT @lSectionId = idSysMavoLogSections FROM tSysMavoLogSections WHERE dcName = N'Mitarbeiter'
	UPDATE tSysMavoLogSections SET dcDescription = @sBeschreibung WHERE idSysMavoLogSections = @lSectionId
END
-- Adresse
SET @lTableId = 0
SELECT @lTableId = idSysMavoTables FROM tSysMavoTables WHERE dcTableName = N'Adresse'
SET @lSuchId1 = 0
SELECT @lSuchId1 = idSysMavoColumns FROM tSysMavoColumns WHERE flTable = @lTableId AND dcColumnName = N'Adr_Id'
IF @lSectionId > 0 AND @lTableId > 0 AND @lSuchId1 > 0
BEGIN
	IF NOT EXISTS (SELECT * FROM tSysMavoLogTables WHERE flSysMavoLogSections = @lSectionId AND flSysMavoTables = @lTableId)
		INSERT INTO tSysMavoLogTables (flSysMavoLogSections, flSysMavoTables, flSuchId1)
		VALUES (@lSectionId, @lTableId, @lSuchId1)
END
-- Person_Adresse
SET @lTableId = 0
SELECT @lTableId = idSysMavoTables FROM tSysMavoTables WHERE dcTableName = N'Person_Adresse'
SET @lSuchId1 = 0
SELECT @lSuchId1 = idSysMavoColumns FROM tSysMavoColumns WHERE flTable = @lTableId AND dcColumnName = N'Ps_Id'
IF @lSectionId > 0 AND @lTableId > 0 AND @lSuchId1 > 0
BEGIN
	IF NOT EXISTS (SELECT * FROM tSysMavoLogTables WHERE flSysMavoLogSections = @lSectionId AND flSysMavoTables = @lTableId)
		INSERT INTO tSysMavoLogTables (flSysMavoLogSections, flSysMavoTables, flSuchId1)
		VALUES (@lSectionId, @lTableId, @lSuchId1)
END
-- Kommunikation
SET @lTableId = 0
SELECT @lTableId = idSysMavoTables FROM tSysMavoTables WHERE dcTableName = N'Kommunikation'
SET @lSuchId1 = 0
SELECT @lSuchId1 = idSysMavoColumns FROM tSysMavoColumns WHERE flTable = @lTableId AND dcColumnName = N'Km_Id'
IF @lSectionId > 0 AND @lTableId > 0 AND @lSuchId1 > 0
BEGIN
	IF NOT EXISTS (SELECT * FROM tSysMavoLogTables WHERE flSysMavoLogSections = @lSectionId AND flSysMavoTables = @lTableId)
		INSERT INTO tSysMavoLogTables (flSysMavoLogSections, flSysMavoTables, flSuchId1)
		VALUES (@lSectionId, @lTableId, @lSuchId1)
END
-- Person_Kommunikation
SET @lTableId = 0
SELECT @lTableId = idSysMavoTables FROM tSysMavoTables WHERE dcTableName = N'Person_Kommunikation'
SET @lSuchId1 = 0
SELECT @lSuchId1 = idSysMavoColumns FROM tSysMavoColumns WHERE flTable = @lTableId AND dcColumnName = N'Ps_Id'
IF @lSectionId > 0 AND @lTableId > 0 AND @lSuchId1 > 0
BEGIN
	IF NOT EXISTS (SELECT * FROM tSysMavoLogTables WHERE flSysMavoLogSections = @lSectionId AND flSysMavoTables = @lTableId)
		INSERT INTO tSysMavoLogTables (flSysMavoLogSections, flSysMavoTables, flSuchId1)
		VALUES (@lSectionId, @lTableId, @lSuchId1)
END
-- Person_v4
SET @lTableId = 0
SELECT @lTableId = idSysMavoTables FROM tSysMavoTables WHERE dcTableName = N'Person_v4'
SET @lSuchId1 = 0
SELECT @lSuchId1 = idSysMavoColumns FROM tSysMavoColumns WHERE flTable = @lTableId AND dcColumnName = N'Ps_Id'
IF @lSectionId > 0 AND @lTableId > 0 AND @lSuchId1 > 0
BEGIN
	IF NOT EXISTS (SELECT * FROM tSysMavoLogTables WHERE flSysMavoLogSections = @lSectionId AND flSysMavoTables = @lTableId)
		INSERT INTO tSysMavoLogTables (flSysMavoLogSections, flSysMavoTables, flSuchId1)
		VALUES (@lSectionId, @lTableId, @lSuchId1)
END
-- Personalie
SET @lTableId = 0
SELECT @lTableId = idSysMavoTables FROM tSysMavoTables WHERE dcTableName = N'Personalie'
SET @lSuchId1 = 0
SELECT @lSuchId1 = idSysMavoColumns FROM tSysMavoColumns WHERE flTable = @lTableId AND dcColumnName = N'Ps_Id'
IF @lSectionId > 0 AND @lTableId > 0 AND @lSuchId1 > 0
BEGIN
	IF NOT EXISTS (SELECT * FROM tSysMavoLogTables WHERE flSysMavoLogSections = @lSectionId AND flSysMavoTables = @lTableId)
		INSERT INTO tSysMavoLogTables (flSysMavoLogSections, flSysMavoTables, flSuchId1)
		VALUES (@lSectionId, @lTableId, @lSuchId1)
END
-- Anrede
SET @lTableId = 0
SELECT @lTableId = idSysMavoTables FROM tSysMavoTables WHERE dcTableName = N'Anrede'
SET @lSuchId1 = 0
SELECT @lSuchId1 = idSysMavoColumns FROM tSysMavoColumns WHERE flTable = @lTableId AND dcColumnName = N'Ps_Id'
IF @lSectionId > 0 AND @lTableId > 0 AND @lSuchId1 > 0
BEGIN
	IF NOT EXISTS (SELECT * FROM tSysMavoLogTables WHERE flSysMavoLogSections = @lSectionId AND flSysMavoTables = @lTableId)
		INSERT INTO tSysMavoLogTables (flSysMavoLogSections, flSysMavoTables, flSuchId1)
		VALUES (@lSectionId, @lTableId, @lSuchId1)
END
IF @bSetupTypAndere = 1
BEGIN
	-- Bankkonto
	SET @lTableId = 0
	SELECT @lTableId = idSysMavoTables FROM tSysMavoTables WHERE dcTableName = N'Bankkonto'
	SET @lSuchId1 = 0
	SELECT @lSuchId1 = idSysMavoColumns FROM tSysMavoColumns WHERE flTable = @lTableId AND dcColumnName = N'Ba_Id'
	IF @lSectionId > 0 AND @lTableId > 0 AND @lSuchId1 > 0
	BEGIN
		IF NOT EXISTS (SELECT * FROM tSysMavoLogTables WHERE flSysMavoLogSections = @lSectionId AND flSysMavoTables = @lTableId)
			INSERT INTO tSysMavoLogTables (flSysMavoLogSections, flSysMavoTables, flSuchId1)
			VALUES (@lSectionId, @lTableId, @lSuchId1)
	END
	-- Person_Bankkonto
	SET @lTableId = 0
	SELECT @lTableId = idSysMavoTables FROM tSysMavoTables WHERE dcTableName = N'Person_Bankkonto'
	SET @lSuchId1 = 0
	SELECT @lSuchId1 = idSysMavoColumns FROM tSysMavoColumns WHERE flTable = @lTableId AND dcColumnName = N'Ps_Id'
	IF @lSectionId > 0 AND @lTableId > 0 AND @lSuchId1 > 0
	BEGIN
		IF NOT EXISTS (SELECT * FROM tSysMavoLogTables WHERE flSysMavoLogSections = @lSectionId AND flSysMavoTables = @lTableId)
			INSERT INTO tSysMavoLogTables (flSysMavoLogSections, flSysMavoTables, flSuchId1)
			VALUES (@lSectionId, @lTableId, @lSuchId1)
	END
	-- STM_BKtoZusatz
	SET @lTableId = 0
	SELECT @lTableId = idSysMavoTables FROM tSysMavoTables WHERE dcTableName = N'STM_BKtoZusatz'
	SET @lSuchId1 = 0
	SELECT @lSuchId1 = idSysMavoColumns FROM tSysMavoColumns WHERE flTable = @lTableId AND dcColumnName = N'BKZ_Bk_Id'
	IF @lSectionId > 0 AND @lTableId > 0 AND @lSuchId1 > 0
	BEGIN
		IF NOT EXISTS (SELECT * FROM tSysMavoLogTables WHERE flSysMavoLogSections = @lSectionId AND flSysMavoTables = @lTableId)
			INSERT INTO tSysMavoLogTables (flSysMavoLogSections, flSysMavoTables, flSuchId1)
			VALUES (@lSectionId, @lTableId, @lSuchId1)
	END
	-- tBank
	SET @lTableId = 0
	SELECT @lTableId = idSysMavoTables FROM tSysMavoTables WHERE dcTableName = N'tBank'
	SET @lSuchId1 = 0
	SELECT @lSuchId1 = idSysMavoColumns FROM tSysMavoColumns WHERE flTable = @lTableId AND dcColumnName = N'IdBank'
	IF @lSectionId > 0 AND @lTableId > 0 AND @lSuchId1 > 0
	BEGIN
		IF NOT EXISTS (SELECT * FROM tSysMavoLogTables WHERE flSysMavoLogSections = @lSectionId AND flSysMavoTables = @lTableId)
			INSERT INTO tSysMavoLogTables (flSysMavoLogSections, flSysMavoTables, flSuchId1)
			VALUES (@lSectionId, @lTableId, @lSuchId1)
	END
END
-- Mitarbeiter_Zeit_v4
SET @lTableId = 0
SELECT @lTableId = idSysMavoTables FROM tSysMavoTables WHERE dcTableName = N'Mitarbeiter_Zeit_v4'
SET @lSuchId1 = 0
SELECT @lSuchId1 = idSysMavoColumns FROM tSysMavoColumns WHERE flTable = @lTableId AND dcColumnName = N'Pl_Id'
IF @lSectionId > 0 AND @lTableId > 0 AND @lSuchId1 > 0
BEGIN
	IF NOT EXISTS (SELECT * FROM tSysMavoLogTables WHERE flSysMavoLogSections = @lSectionId AND flSysMavoTables = @lTableId)
		INSERT INTO tSysMavoLogTables (flSysMavoLogSections, flSysMavoTables, flSuchId1)
		VALUES (@lSectionId, @lTableId, @lSuchId1)
END
IF @bSetupTypAndere = 1
BEGIN
	-- tMitManAccess
	SET @lTableId = 0
	SELECT @lTableId = idSysMavoTables FROM tSysMavoTables WHERE dcTableName = N'tMitManAccess'
	SET @lSuchId1 = 0
	SELECT @lSuchId1 = idSysMavoColumns FROM tSysMavoColumns WHERE flTable = @lTableId AND dcColumnName = N'flMitId'
	IF @lSectionId > 0 AND @lTableId > 0 AND @lSuchId1 > 0
	BEGIN
		IF NOT EXISTS (SELECT * FROM tSysMavoLogTables WHERE flSysMavoLogSections = @lSectionId AND flSysMavoTables = @lTableId)
			INSERT INTO tSysMavoLogTables (flSysMavoLogSections, flSysMavoTables, flSuchId1)
			VALUES (@lSectionId, @lTableId, @lSuchId1)
	END
	-- TeamMitarbeiter
	SET @lTableId = 0
	SELECT @lTableId = idSysMavoTables FROM tSysMavoTables WHERE dcTableName = N'TeamMitarbeiter'
	SET @lSuchId1 = 0
	SELECT @lSuchId1 = idSysMavoColumns FROM tSysMavoColumns WHERE flTable = @lTableId AND dcColumnName = N'TmMit_TmID'
	SET @lSuchId2 = 0
	SELECT @lSuchId2 = idSysMavoColumns FROM tSysMavoColumns WHERE flTable = @lTableId AND dcColumnName = N'TmMit_PsId'
	IF @lSectionId > 0 AND @lTableId > 0 AND @lSuchId1 > 0 AND @lSuchId2 > 0
	BEGIN
		IF NOT EXISTS (SELECT * FROM tSysMavoLogTables WHERE flSysMavoLogSections = @lSectionId AND flSysMavoTables = @lTableId)
			INSERT INTO tSysMavoLogTables (flSysMavoLogSections, flSysMavoTables, flSuchId1, flSuchId2)
			VALUES (@lSectionId, @lTableId, @lSuchId1, @lSuchId2)
	END
END
-- Einstellung zur Protokollierung der Mitarbeiter
IF NOT EXISTS (SELECT * FROM Einstellungen WHERE Ein_Schluessel = N'P__Mitarbeiter')
BEGIN
	EXEC spMavo_get_id @tablename = N'Einstellungen', @newid = @lNewId OUTPUT, @bStartTrans = NULL
	INSERT INTO Einstellungen (Ein_Id, Ein_Long, Ein_Double, Ein_Datum, Ein_Schluessel, Ein_String)
	VALUES (@lNewId, 0, NULL, GETDATE(), N'P__Mitarbeiter', N'Protokollierung_Mitarbeiter')
END
-- Protokollbereich selbstbuchende Mandanten (nicht im Setuptyp 1)
IF @bSetupTypAndere = 1
BEGIN
	SET @lSectionId = 0
	IF NOT EXISTS (SELECT * FROM tSysMavoLogSections WHERE dcName = N'ASPMandanten')
	BEGIN
		EXEC spMavo_get_id @tablename = N'tSysMavoLogSections', @newid = @lSectionId OUTPUT, @bStartTrans = NULL
		INSERT INTO tSysMavoLogSections (idSysMavoLogSections, dcName, dcDescription, dbDeletable, dcLogTable, dbLogInsert, dbLogUpdate, dbLogDelete, dcAppClass, Deaktiv)
		VALUES (@lSectionId, N'ASPMandanten', N'Selbstbuchende Mandanten', -1, N'tProtokoll', -1, -1, -1, N'logSinkCsv', NULL)
	END
	ELSE
	BEGIN
		SELECT @lSectionId = idSysMavoLogSections FROM tSysMavoLogSections WHERE dcName = N'ASPMandanten'
		UPDATE tSysMavoLogSections SET dcDescription = N'Selbstbuchende Mandanten' WHERE idSysMavoLogSections = @lSectionId
	END
	-- Adresse
	SET @lTableId = 0
	SELECT @lTableId = idSysMavoTables FROM tSysMavoTables WHERE dcTableName = N'Adresse'
	SET @lSuchId1 = 0
	SELECT @lSuchId1 = idSysMavoColumns FROM tSysMavoColumns WHERE flTable = @lTableId AND dcColumnName = N'Adr_Id'
	IF @lSectionId > 0 AND @lTableId > 0 AND @lSuchId1 > 0
	BEGIN
		IF NOT EXISTS (SELECT * FROM tSysMavoLogTables WHERE flSysMavoLogSections = @lSectionId AND flSysMavoTables = @lTableId)
			INSERT INTO tSysMavoLogTables (flSysMavoLogSections, flSysMavoTables, flSuchId1)
			VALUES (@lSectionId, @lTableId, @lSuchId1)
	END
	-- Person_Adresse
	SET @lTableId = 0
	SELECT @lTableId = idSysMavoTables FROM tSysMavoTables WHERE dcTableName = N'Person_Adresse'
	SET @lSuchId1 = 0
	SELECT @lSuchId1 = idSysMavoColumns FROM tSysMavoColumns WHERE flTable = @lTableId AND dcColumnName = N'Ps_Id'
	IF @lSectionId > 0 AND @lTableId > 0 AND @lSuchId1 > 0
	BEGIN
		IF NOT EXISTS (SELECT * FROM tSysMavoLogTables WHERE flSysMavoLogSections = @lSectionId AND flSysMavoTables = @lTableId)
			INSERT INTO tSysMavoLogTables (flSysMavoLogSections, flSysMavoTables, flSuchId1)
			VALUES (@lSectionId, @lTableId, @lSuchId1)
	END
	-- Kommunikation
	SET @lTableId = 0
	SELECT @lTableId = idSysMavoTables FROM tSysMavoTables WHERE dcTableName = N'Kommunikation'
	SET @lSuchId1 = 0
	SELECT @lSuchId1 = idSysMavoColumns FROM tSysMavoColumns WHERE flTable = @lTableId AND dcColumnName = N'Km_Id'
	IF @lSectionId > 0 AND @lTableId > 0 AND @lSuchId1 > 0
	BEGIN
		IF NOT EXISTS (SELECT * FROM tSysMavoLogTables WHERE flSysMavoLogSections = @lSectionId AND flSysMavoTables = @lTableId)
			INSERT INTO tSysMavoLogTables (flSysMavoLogSections, flSysMavoTables, flSuchId1)
			VALUES (@lSectionId, @lTableId, @lSuchId1)
	END
	-- Person_Kommunikation
	SET @lTableId = 0
	SELECT @lTableId = idSysMavoTables FROM tSysMavoTables WHERE dcTableName = N'Person_Kommunikation'
	SET @lSuchId1 = 0
	SELECT @lSuchId1 = idSysMavoColumns FROM tSysMavoColumns WHERE flTable = @lTableId AND dcColumnName = N'Ps_Id'
	IF @lSectionId > 0 AND @lTableId > 0 AND @lSuchId1 > 0
	BEGIN
		IF NOT EXISTS (SELECT * FROM tSysMavoLogTables WHERE flSysMavoLogSections = @lSectionId AND flSysMavoTables = @lTableId)
			INSERT INTO tSysMavoLogTables (flSysMavoLogSections, flSysMavoTables, flSuchId1)
			VALUES (@lSectionId, @lTableId, @lSuchId1)
	END
	-- Person_v4
	SET @lTableId = 0
	SELECT @lTableId = idSysMavoTables FROM tSysMavoTables WHERE dcTableName = N'Person_v4'
	SET @lSuchId1 = 0
	SELECT @lSuchId1 = idSysMavoColumns FROM tSysMavoColumns WHERE flTable = @lTableId AND dcColumnName = N'Ps_Id'
	IF @lSectionId > 0 AND @lTableId > 0 AND @lSuchId1 > 0
	BEGIN
		IF NOT EXISTS (SELECT * FROM tSysMavoLogTables WHERE flSysMavoLogSections = @lSectionId AND flSysMavoTables = @lTableId)
			INSERT INTO tSysMavoLogTables (flSysMavoLogSections, flSysMavoTables, flSuchId1)
			VALUES (@lSectionId, @lTableId, @lSuchId1)
	END
	-- Personalie
	SET @lTableId = 0
	SELECT @lTableId = idSysMavoTables FROM tSysMavoTables WHERE dcTableName = N'Personalie'
	SET @lSuchId1 = 0
	SELECT @lSuchId1 = idSysMavoColumns FROM tSysMavoColumns WHERE flTable = @lTableId AND dcColumnName = N'Ps_Id'
	IF @lSectionId > 0 AND @lTableId > 0 AND @lSuchId1 > 0
	BEGIN
		IF NOT EXISTS (SELECT * FROM tSysMavoLogTables WHERE flSysMavoLogSections = @lSectionId AND flSysMavoTables = @lTableId)
			INSERT INTO tSysMavoLogTables (flSysMavoLogSections, flSysMavoTables, flSuchId1)
			VALUES (@lSectionId, @lTableId, @lSuchId1)
	END
	-- Mitarbeiter_Zeit_v4
	SET @lTableId = 0
	SELECT @lTableId = idSysMavoTables FROM tSysMavoTables WHERE dcTableName = N'Mitarbeiter_Zeit_v4'
	SET @lSuchId1 = 0
	SELECT @lSuchId1 = idSysMavoColumns FROM tSysMavoColumns WHERE flTable = @lTableId AND dcColumnName = N'Pl_Id'
	IF @lSectionId > 0 AND @lTableId > 0 AND @lSuchId1 > 0
	BEGIN
		IF NOT EXISTS (SELECT * FROM tSysMavoLogTables WHERE flSysMavoLogSections = @lSectionId AND flSysMavoTables = @lTableId)
			INSERT INTO tSysMavoLogTables (flSysMavoLogSections, flSysMavoTables, flSuchId1)
			VALUES (@lSectionId, @lTableId, @lSuchId1)
	END
	-- tMitManAccess
	SET @lTableId = 0
	SELECT @lTableId = idSysMavoTables FROM tSysMavoTables WHERE dcTableName = N'tMitManAccess'
	SET @lSuchId1 = 0
	SELECT @lSuchId1 = idSysMavoColumns FROM tSysMavoColumns WHERE flTable = @lTableId AND dcColumnName = N'flMitId'
	IF @lSectionId > 0 AND @lTableId > 0 AND @lSuchId1 > 0
	BEGIN
		IF NOT EXISTS (SELECT * FROM tSysMavoLogTables WHERE flSysMavoLogSections = @lSectionId AND flSysMavoTables = @lTableId)
			INSERT INTO tSysMavoLogTables (flSysMavoLogSections, flSysMavoTables, flSuchId1)
			VALUES (@lSectionId, @lTableId, @lSuchId1)
	END
	-- TeamMitarbeiter
	SET @lTableId = 0
	SELECT @lTableId = idSysMavoTables FROM tSysMavoTables WHERE dcTableName = N'TeamMitarbeiter'
	SET @lSuchId1 = 0
	SELECT @lSuchId1 = idSysMavoColumns FROM tSysMavoColumns WHERE flTable = @lTableId AND dcColumnName = N'TmMit_ID'
	SET @lSuchId2 = 0
	SELECT @lSuchId2 = idSysMavoColumns FROM tSysMavoColumns WHERE flTable = @lTableId AND dcColumnName = N'TmMit_PsId'
	IF @lSectionId > 0 AND @lTableId > 0 AND @lSuchId1 > 0 AND @lSuchId2 > 0
	BEGIN
		IF NOT EXISTS (SELECT * FROM tSysMavoLogTables WHERE flSysMavoLogSections = @lSectionId AND flSysMavoTables = @lTableId)
			INSERT INTO tSysMavoLogTables (flSysMavoLogSections, flSysMavoTables, flSuchId1, flSuchId2)
			VALUES (@lSectionId, @lTableId, @lSuchId1, @lSuchId2)
	END
	IF NOT EXISTS (SELECT * FROM Einstellungen WHERE Ein_Schluessel = N'P__ASPMandanten')
	BEGIN
		EXEC spMavo_get_id @tablename = N'Einstellungen', @newid = @lNewId OUTPUT, @bStartTrans = NULL
		INSERT INTO Einstellungen (Ein_Id, Ein_Long, Ein_Double, Ein_Datum, Ein_Schluessel, Ein_String)
		VALUES (@lNewId, 0, NULL, GETDATE(), N'P__ASPMandanten', N'Protokollierung_SelbstbuchendeMandanten')
	END
END
GO
--------------------------------------------------------------------------------------
--- ENDE 47710 Protokollierung von Mitarbeiteränderungen: Protokollbereiche, protokollierte Tabellen, Einstellungen 
--- T. Wagner, 08.01.2020, DVD 20.01 Build 4
--------------------------------------------------------------------------------------
--------------------------------------------------------------------------------------
--- START 47744 Metadaten für SYSt_PrincipalGroup und SYSt_Principal 
--- A. Schulte, 10.01.2020, DVD 20.01 Build 4
--------------------------------------------------------------------------------------
IF EXISTS (SELECT * FROM sysobjects WHERE id = OBJECT_ID(N'[dbo].[SYSt_PrincipalGroup]') AND xtype = 'U')
BEGIN
	EXEC SYSp_MetaTable_Persist @TableName = N'SYSt_PrincipalGroup', @TableDescription = N'v19.01 - Benutzergruppen in Rewe: Zuordnung der Benutzer zu ihren Benutzergruppen'
	EXEC SYSp_MetaColumn_Persist @TableName = N'SYSt_PrincipalGroup', @ColumnName = N'SYSt_PrincipalGroup_Id', @ColumnDescription = N'Primärschlüssel', @ColumnIDType = 0, @ColumnAnonymisieren = 0
	EXEC SYSp_MetaColumn_Persist @TableName = N'SYSt_PrincipalGroup', @ColumnName = N'Parent_SYSt_Principal_Id', @ColumnDescription = N'ID der Benutzergruppe', @ColumnIDType = 0, @ColumnAnonymisieren = 0
	EXEC SYSp_MetaColumn_Persist @TableName = N'SYSt_PrincipalGroup', @ColumnName = N'Child_SYSt_Principal_Id', @ColumnDescription = N'Id des Benutzers', @ColumnIDType = 0, @ColumnAnonymisieren = 0
	EXEC SYSp_MetaColumn_Persist @TableName = N'SYSt_PrincipalGroup', @ColumnName = N'IsBoss', @ColumnDescription = N'Kennzeichen ob Teamleiter: 1-Teamleiter,0-Teammittglied', @ColumnIDType = 0, @ColumnAnonymisieren = 0
	EXEC SYSp_MetaColumn_Persist @TableName = N'SYSt_PrincipalGroup', @ColumnName = N'RowVersion', @ColumnDescription = N'RowVersion', @ColumnIDType = 0, @ColumnAnonymisieren = 0
	EXEC SYSp_MetaIndex_Persist @TableName = N'SYSt_PrincipalGroup', @ColumnName = N'SYSt_PrincipalGroup_Id', @IndexName = N'PK_SYSt_PrincipalGroup', @ColumnOrder = 1, @IndexOrder = 0, @IndexType = 4, @Description = N'Primärindex'
END
GO
IF EXISTS (SELECT * FROM sysobjects WHERE id = OBJECT_ID(N'[dbo].[SYSt_Principal]') AND xtype = 'U')
BEGIN
	EXEC SYSp_MetaTable_Persist @TableName = N'SYSt_Principal', @TableDescription = N'v20.01 - Benutzer in Rewe: Benutzer und Benutzergruppen mit ihren Anmeldedaten'
	EXEC SYSp_MetaColumn_Persist @TableName = N'SYSt_Principal', @ColumnName = N'SYSt_Principal_Id', @ColumnDescription = N'Primärschlüssel', @ColumnIDType = 0, @ColumnAnonymisieren = 0
	EXEC SYSp_MetaColumn_Persist @TableName = N'SYSt_Principal', @ColumnName = N'DisplayNameKey', @ColumnDescription = N'Name des Ressourceneintrags für den UI Text', @ColumnIDType = 0, @ColumnAnonymisieren = 0
	EXEC SYSp_MetaColumn_Persist @TableName = N'SYSt_Principal', @ColumnName = N'DisplayNameBaseKey', @ColumnDescription = N'Name der Ressourcendatei', @ColumnIDType = 0, @ColumnAnonymisieren = 0
	EXEC SYSp_MetaColumn_Persist @TableName = N'SYSt_Principal', @ColumnName = N'Ps_Id', @ColumnDescription = N'Id in Tabelle Person_V4 falls dieser Principal einen Benutzer darstellt', @ColumnIDType = 0, @ColumnAnonymisieren = 0
	EXEC SYSp_MetaColumn_Persist @TableName = N'SYSt_Principal', @ColumnName = N'Tm_Id', @ColumnDescription = N'Id in Tabelle Team falls dieser Principal eine Benutzergruppe darstellt', @ColumnIDType = 0, @ColumnAnonymisieren = 0
	EXEC SYSp_MetaColumn_Persist @TableName = N'SYSt_Principal', @ColumnName = N'IsGroup', @ColumnDescription = N'0 falls dieser Principal einen Benutzer darstellt, 1 falls dieser Principal eine Benutzergruppe dars', @ColumnIDType = 0, @ColumnAnonymisieren = 0
	EXEC SYSp_MetaColumn_Persist @TableName = N'SYSt_Principal', @ColumnName = N'IsAutoGroup', @ColumnDescription = N'0 falls alle Benutzer implizit Mitglied in dieser Gruppe sind, 0 sonst.', @ColumnIDType = 0, @ColumnAnonymisieren = 0
	EXEC SYSp_MetaColumn_Persist @TableName = N'SYSt_Principal', @ColumnName = N'WinAuthUserName', @ColumnDescription = N'Anmeldename des Windowsbenutzers der mit diesem Benutzer assoziiert wird.', @ColumnIDType = 0, @ColumnAnonymisieren = 0
	EXEC SYSp_MetaColumn_Persist @TableName = N'SYSt_Principal', @ColumnName = N'IsWinAuthEnabled', @ColumnDescription = N'Anmeldung erfolgt mit Windowsauthentifizierung', @ColumnIDType = 0, @ColumnAnonymisieren = 0
	EXEC SYSp_MetaColumn_Persist @TableName = N'SYSt_Principal', @ColumnName = N'DeleteFlag', @ColumnDescription = N'Löschflag: 0->OK, 1->Papierkorb, 2->Gelöscht', @ColumnIDType = 0, @ColumnAnonymisieren = 0
	EXEC SYSp_MetaColumn_Persist @TableName = N'SYSt_Principal', @ColumnName = N'IsAccCtrlAktiv', @ColumnDescription = N'Erweiterte Zugriffschutz auf Datenverzeichnis ist aktiv', @ColumnIDType = 0, @ColumnAnonymisieren = 0
	EXEC SYSp_MetaColumn_Persist @TableName = N'SYSt_Principal', @ColumnName = N'RowVersion', @ColumnDescription = N'Versionskennung für Datensätze', @ColumnIDType = 0, @ColumnAnonymisieren = 0
	EXEC SYSp_MetaColumn_Persist @TableName = N'SYSt_Principal', @ColumnName = N'IsSuperUser', @ColumnDescription = N'0->Normaler Benutzer, 1->Super-User', @ColumnIDType = 0, @ColumnAnonymisieren = 0
	EXEC SYSp_MetaIndex_Persist @TableName = N'SYSt_Principal', @ColumnName = N'SYSt_Principal_Id', @IndexName = N'PK_SYSt_Principal', @ColumnOrder = 1, @IndexOrder = 0, @IndexType = 4, @Description = N'Primärindex'
END
GO
--------------------------------------------------------------------------------------
--- ENDE 47744 Metadaten für SYSt_PrincipalGroup und SYSt_Principal 
--- A. Schulte, 10.01.2020, DVD 20.01 Build 4
--------------------------------------------------------------------------------------