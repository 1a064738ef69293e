
-- The practice database at release 20.01, build 0: every table and column that the update's
-- tasks and scripts read or write, with the suite's key table, version tables, table registry,
-- log configuration and metadata procedures. Valid T-SQL for SQL Server; runs on SQLite through
-- the T-SQL layer. Batches are separated by GO lines.

-- ---- the suite's own bookkeeping ------------------------------------------------------------

CREATE TABLE [dbo].[tSysMavoKeys] (
	[dcTableName] nvarchar(128) NOT NULL,
	[dcKeyColumn] nvarchar(128) NULL,
	[dlLastId] int NOT NULL CONSTRAINT [DF_tSysMavoKeys_dlLastId] DEFAULT (0),
	CONSTRAINT [PK_tSysMavoKeys] PRIMARY KEY CLUSTERED ([dcTableName])
)
GO
CREATE PROCEDURE [dbo].[spMavo_get_id]
	@tablename nvarchar(128),
	@newid int OUTPUT,
	@bStartTrans bit = NULL
AS
BEGIN
	IF NOT EXISTS (SELECT * FROM [dbo].[tSysMavoKeys] WHERE dcTableName = @tablename)
		INSERT INTO [dbo].[tSysMavoKeys] (dcTableName, dcKeyColumn, dlLastId) VALUES (@tablename, NULL, 0)
	UPDATE [dbo].[tSysMavoKeys] SET dlLastId = dlLastId + 1 WHERE dcTableName = @tablename
	SELECT @newid = dlLastId FROM [dbo].[tSysMavoKeys] WHERE dcTableName = @tablename
END
GO
CREATE TABLE [dbo].[tSysDBVersion] (
	[dlVersion] int NOT NULL,
	[dcVersion] nvarchar(20) NOT NULL
)
GO
CREATE TABLE [dbo].[tSysDBVersionHistory] (
	[idHistory] int IDENTITY(1,1) NOT NULL,
	[dlVersion] int NOT NULL,
	[dcVersion] nvarchar(20) NOT NULL,
	[ddtRecorded] datetime NOT NULL,
	[dcComponent] nvarchar(64) NULL,
	CONSTRAINT [PK_tSysDBVersionHistory] PRIMARY KEY CLUSTERED ([idHistory])
)
GO
CREATE TABLE [dbo].[tSysDBVersionInfo] (
	[idInfo] int IDENTITY(1,1) NOT NULL,
	[dcVersion] nvarchar(20) NOT NULL,
	[dcFormat] nvarchar(20) NULL,
	[ddtRecorded] datetime NOT NULL,
	CONSTRAINT [PK_tSysDBVersionInfo] PRIMARY KEY CLUSTERED ([idInfo])
)
GO
CREATE TABLE [dbo].[tSysMavoTables] (
	[idSysMavoTables] int NOT NULL,
	[dcTableName] nvarchar(128) NOT NULL,
	[dcModule] nvarchar(50) NULL,
	CONSTRAINT [PK_tSysMavoTables] PRIMARY KEY CLUSTERED ([idSysMavoTables])
)
GO
CREATE TABLE [dbo].[tSysMavoColumns] (
	[idSysMavoColumns] int NOT NULL,
	[flTable] int NOT NULL,
	[dcColumnName] nvarchar(128) NOT NULL,
	CONSTRAINT [PK_tSysMavoColumns] PRIMARY KEY CLUSTERED ([idSysMavoColumns])
)
GO
CREATE TABLE [dbo].[tSysMavoLogSections] (
	[idSysMavoLogSections] int NOT NULL,
	[dcName] nvarchar(50) NOT NULL,
	[dcDescription] nvarchar(255) NULL,
	[dbDeletable] smallint NULL,
	[dcLogTable] nvarchar(128) NULL,
	[dbLogInsert] smallint NULL,
	[dbLogUpdate] smallint NULL,
	[dbLogDelete] smallint NULL,
	[dcAppClass] nvarchar(128) NULL,
	[Deaktiv] smallint NULL,
	CONSTRAINT [PK_tSysMavoLogSections] PRIMARY KEY CLUSTERED ([idSysMavoLogSections])
)
GO
CREATE TABLE [dbo].[tSysMavoLogTables] (
	[idSysMavoLogTables] int IDENTITY(1,1) NOT NULL,
	[flSysMavoLogSections] int NOT NULL,
	[flSysMavoTables] int NOT NULL,
	[flSuchId1] int NULL,
	[flSuchId2] int NULL,
	CONSTRAINT [PK_tSysMavoLogTables] PRIMARY KEY CLUSTERED ([idSysMavoLogTables])
)
GO
CREATE TABLE [dbo].[SYSt_MetaTable] (
	[TableName] nvarchar(128) NOT NULL,
	[TableDescription] nvarchar(500) NULL,
	CONSTRAINT [PK_SYSt_MetaTable] PRIMARY KEY CLUSTERED ([TableName])
)
GO
CREATE TABLE [dbo].[SYSt_MetaColumn] (
	[TableName] nvarchar(128) NOT NULL,
	[ColumnName] nvarchar(128) NOT NULL,
	[ColumnDescription] nvarchar(500) NULL,
	[ColumnIDType] int NULL,
	[ColumnAnonymisieren] int NULL,
	CONSTRAINT [PK_SYSt_MetaColumn] PRIMARY KEY CLUSTERED ([TableName], [ColumnName])
)
GO
CREATE TABLE [dbo].[SYSt_MetaIndex] (
	[TableName] nvarchar(128) NOT NULL,
	[IndexName] nvarchar(128) NOT NULL,
	[ColumnName] nvarchar(128) NOT NULL,
	[ColumnOrder] int NULL,
	[IndexOrder] int NULL,
	[IndexType] int NULL,
	[Description] nvarchar(500) NULL,
	CONSTRAINT [PK_SYSt_MetaIndex] PRIMARY KEY CLUSTERED ([TableName], [IndexName], [ColumnName])
)
GO
CREATE PROCEDURE [dbo].[SYSp_MetaTable_Persist]
	@TableName nvarchar(128),
	@TableDescription nvarchar(500)
AS
BEGIN
	IF EXISTS (SELECT * FROM [dbo].[SYSt_MetaTable] WHERE TableName = @TableName)
		UPDATE [dbo].[SYSt_MetaTable] SET TableDescription = @TableDescription WHERE TableName = @TableName
	ELSE
		INSERT INTO [dbo].[SYSt_MetaTable] (TableName, TableDescription) VALUES (@TableName, @TableDescription)
END
GO
CREATE PROCEDURE [dbo].[SYSp_MetaColumn_Persist]
	@TableName nvarchar(128),
	@ColumnName nvarchar(128),
	@ColumnDescription nvarchar(500),
	@ColumnIDType int = 0,
	@ColumnAnonymisieren int = 0
AS
BEGIN
	IF EXISTS (SELECT * FROM [dbo].[SYSt_MetaColumn] WHERE TableName = @TableName AND ColumnName = @ColumnName)
		UPDATE [dbo].[SYSt_MetaColumn] SET ColumnDescription = @ColumnDescription, ColumnIDType = @ColumnIDType, ColumnAnonymisieren = @ColumnAnonymisieren
		WHERE TableName = @TableName AND ColumnName = @ColumnName
	ELSE
		INSERT INTO [dbo].[SYSt_MetaColumn] (TableName, ColumnName, ColumnDescription, ColumnIDType, ColumnAnonymisieren)
		VALUES (@TableName, @ColumnName, @ColumnDescription, @ColumnIDType, @ColumnAnonymisieren)
END
GO
CREATE PROCEDURE [dbo].[SYSp_MetaIndex_Persist]
	@TableName nvarchar(128),
	@ColumnName nvarchar(128),
	@IndexName nvarchar(128),
	@ColumnOrder int = 1,
	@IndexOrder int = 0,
	@IndexType int = 0,
	@Description nvarchar(500) = NULL
AS
BEGIN
	IF EXISTS (SELECT * FROM [dbo].[SYSt_MetaIndex] WHERE TableName = @TableName AND IndexName = @IndexName AND ColumnName = @ColumnName)
		UPDATE [dbo].[SYSt_MetaIndex] SET ColumnOrder = @ColumnOrder, IndexOrder = @IndexOrder, IndexType = @IndexType, Description = @Description
		WHERE TableName = @TableName AND IndexName = @IndexName AND ColumnName = @ColumnName
	ELSE
		INSERT INTO [dbo].[SYSt_MetaIndex] (TableName, IndexName, ColumnName, ColumnOrder, IndexOrder, IndexType, Description)
		VALUES (@TableName, @IndexName, @ColumnName, @ColumnOrder, @IndexOrder, @IndexType, @Description)
END
GO

-- ---- settings -------------------------------------------------------------------------------

CREATE TABLE [dbo].[Einstellungen] (
	[Ein_Id] int NOT NULL,
	[Ein_Schluessel] nvarchar(100) NOT NULL,
	[Ein_String] nvarchar(255) NULL,
	[Ein_Long] int NULL,
	[Ein_Double] float NULL,
	[Ein_Datum] datetime NULL,
	CONSTRAINT [PK_Einstellungen] PRIMARY KEY CLUSTERED ([Ein_Id])
)
GO
CREATE TABLE [dbo].[tUserSettings] (
	[IDUserSettings] int IDENTITY(1,1) NOT NULL,
	[dcSubKey] nvarchar(255) NOT NULL,
	[dmValue] nvarchar(max) NULL,
	[flMitarbeiter] int NULL,
	[ddGeaendert] datetime NULL,
	CONSTRAINT [PK_tUserSettings] PRIMARY KEY CLUSTERED ([IDUserSettings])
)
GO
CREATE TABLE [dbo].[SYSt_SettingPage] (
	[SYSt_SettingPage_Id] uniqueidentifier NOT NULL,
	[DisplayNameKey] nvarchar(100) NOT NULL,
	[DisplayNameBaseKey] nvarchar(200) NULL,
	[SortId] int NULL,
	CONSTRAINT [PK_SYSt_SettingPage] PRIMARY KEY CLUSTERED ([SYSt_SettingPage_Id])
)
GO
CREATE TABLE [dbo].[SYSt_SettingCategory] (
	[SYSt_SettingCategory_Id] uniqueidentifier NOT NULL,
	[SYSt_SettingPage_Id] uniqueidentifier NOT NULL,
	[DisplayNameKey] nvarchar(100) NOT NULL,
	[DisplayNameBaseKey] nvarchar(200) NULL,
	[SortId] int NULL,
	CONSTRAINT [PK_SYSt_SettingCategory] PRIMARY KEY CLUSTERED ([SYSt_SettingCategory_Id])
)
GO
CREATE TABLE [dbo].[SYSt_SettingDefinition] (
	[SYSt_SettingDefinition_Id] uniqueidentifier NOT NULL,
	[SYSt_SettingCategory_Id] uniqueidentifier NOT NULL,
	[DisplayNameKey] nvarchar(100) NOT NULL,
	[DisplayNameBaseKey] nvarchar(200) NULL,
	[DescriptionKey] nvarchar(100) NULL,
	[DescriptionBaseKey] nvarchar(200) NULL,
	[ControlType] nvarchar(50) NULL,
	[ValidScopes] int NULL,
	[SortId] int NULL,
	CONSTRAINT [PK_SYSt_SettingDefinition] PRIMARY KEY CLUSTERED ([SYSt_SettingDefinition_Id])
)
GO
CREATE TABLE [dbo].[SYSt_Setting] (
	[SYSt_Setting_Id] uniqueidentifier NOT NULL,
	[SYSt_SettingDefinition_Id] uniqueidentifier NOT NULL,
	[IsDefault] bit NOT NULL,
	[SettingKey] nvarchar(200) NOT NULL,
	[SettingValue] nvarchar(max) NULL,
	CONSTRAINT [PK_SYSt_Setting] PRIMARY KEY CLUSTERED ([SYSt_Setting_Id])
)
GO
CREATE TABLE [dbo].[SYSt_SettingDropDownValue] (
	[SYSt_SettingDropDownValue_Id] uniqueidentifier NOT NULL,
	[SYSt_SettingDefinition_Id] uniqueidentifier NOT NULL,
	[SettingValue] nvarchar(200) NOT NULL,
	[DisplayNameKey] nvarchar(100) NULL,
	[DisplayNameBaseKey] nvarchar(200) NULL,
	[SortId] int NULL,
	CONSTRAINT [PK_SYSt_SettingDropDownValue] PRIMARY KEY CLUSTERED ([SYSt_SettingDropDownValue_Id])
)
GO

-- ---- persons, staff, clients ----------------------------------------------------------------

CREATE TABLE [dbo].[Person_v4] (
	[Ps_Id] int NOT NULL,
	[Ps_KurzName] nvarchar(50) NULL,
	[dcTIN] varchar(20) NULL,
	[Ps_GebDat] datetime NULL,
	CONSTRAINT [PK_Person_v4] PRIMARY KEY CLUSTERED ([Ps_Id])
)
GO
CREATE TABLE [dbo].[Personalie] (
	[Pl_Id] int NOT NULL,
	[Ps_Id] int NOT NULL,
	[Pl_Name] nvarchar(100) NOT NULL CONSTRAINT [DF_Personalie_Pl_Name] DEFAULT (N''),
	[Pl_Vorname] nvarchar(100) NULL,
	[Pl_Titel] nvarchar(50) NULL,
	[Pl_Bezeichnung] nvarchar(100) NULL,
	CONSTRAINT [PK_Personalie] PRIMARY KEY CLUSTERED ([Pl_Id])
)
GO
CREATE TABLE [dbo].[Mitarbeiter_Zeit_v4] (
	[Zt_Id] int NOT NULL,
	[Pl_Id] int NOT NULL,
	[dlType] int NOT NULL CONSTRAINT [DF_Mitarbeiter_Zeit_v4_dlType] DEFAULT (0),
	CONSTRAINT [PK_Mitarbeiter_Zeit_v4] PRIMARY KEY CLUSTERED ([Zt_Id])
)
GO
CREATE TABLE [dbo].[Mandant_Zeit] (
	[Zt_Id] int NOT NULL,
	[Pl_Id] int NOT NULL,
	CONSTRAINT [PK_Mandant_Zeit] PRIMARY KEY CLUSTERED ([Zt_Id])
)
GO
CREATE TABLE [dbo].[Lap_Zeit] (
	[Zt_Id] int NOT NULL,
	[Pl_Id] int NOT NULL,
	CONSTRAINT [PK_Lap_Zeit] PRIMARY KEY CLUSTERED ([Zt_Id])
)
GO
CREATE TABLE [dbo].[Adresse] ([Adr_Id] int NOT NULL, [dcOrt] nvarchar(100) NULL, CONSTRAINT [PK_Adresse] PRIMARY KEY CLUSTERED ([Adr_Id]))
GO
CREATE TABLE [dbo].[Person_Adresse] ([PsAdr_Id] int NOT NULL, [Ps_Id] int NOT NULL, [Adr_Id] int NOT NULL, CONSTRAINT [PK_Person_Adresse] PRIMARY KEY CLUSTERED ([PsAdr_Id]))
GO
CREATE TABLE [dbo].[Kommunikation] ([Km_Id] int NOT NULL, [dcWert] nvarchar(200) NULL, CONSTRAINT [PK_Kommunikation] PRIMARY KEY CLUSTERED ([Km_Id]))
GO
CREATE TABLE [dbo].[Person_Kommunikation] ([PsKm_Id] int NOT NULL, [Ps_Id] int NOT NULL, [Km_Id] int NOT NULL, CONSTRAINT [PK_Person_Kommunikation] PRIMARY KEY CLUSTERED ([PsKm_Id]))
GO
CREATE TABLE [dbo].[Anrede] ([An_Id] int NOT NULL, [Ps_Id] int NOT NULL, [dcAnrede] nvarchar(100) NULL, CONSTRAINT [PK_Anrede] PRIMARY KEY CLUSTERED ([An_Id]))
GO
CREATE TABLE [dbo].[Bankkonto] ([Ba_Id] int NOT NULL, [dcIBAN] varchar(34) NULL, CONSTRAINT [PK_Bankkonto] PRIMARY KEY CLUSTERED ([Ba_Id]))
GO
CREATE TABLE [dbo].[Person_Bankkonto] ([PsBa_Id] int NOT NULL, [Ps_Id] int NOT NULL, [Ba_Id] int NOT NULL, CONSTRAINT [PK_Person_Bankkonto] PRIMARY KEY CLUSTERED ([PsBa_Id]))
GO
CREATE TABLE [dbo].[STM_BKtoZusatz] ([BKZ_Id] int NOT NULL, [BKZ_Bk_Id] int NOT NULL, CONSTRAINT [PK_STM_BKtoZusatz] PRIMARY KEY CLUSTERED ([BKZ_Id]))
GO
CREATE TABLE [dbo].[tBank] ([IdBank] int NOT NULL, [dcName] nvarchar(100) NULL, CONSTRAINT [PK_tBank] PRIMARY KEY CLUSTERED ([IdBank]))
GO
CREATE TABLE [dbo].[tMitManAccess] ([idMitManAccess] int NOT NULL, [flMitId] int NOT NULL, [flManId] int NULL, CONSTRAINT [PK_tMitManAccess] PRIMARY KEY CLUSTERED ([idMitManAccess]))
GO
CREATE TABLE [dbo].[Team] ([Tm_Id] int NOT NULL, [Tm_Name] nvarchar(100) NOT NULL, CONSTRAINT [PK_Team] PRIMARY KEY CLUSTERED ([Tm_Id]))
GO
CREATE TABLE [dbo].[TeamMitarbeiter] ([TmMit_ID] int NOT NULL, [TmMit_TmID] int NOT NULL, [TmMit_PsId] int NOT NULL, CONSTRAINT [PK_TeamMitarbeiter] PRIMARY KEY CLUSTERED ([TmMit_ID]))
GO

-- ---- rights, files, documents ---------------------------------------------------------------

CREATE TABLE [dbo].[BRRecht] (
	[Re_Id] int NOT NULL,
	[Re_RaId] int NOT NULL,
	[Re_TmId] int NULL,
	[Re_PsIdMa] int NULL,
	[Re_PsIdMaKa] int NULL,
	[Re_RfId] int NULL,
	[Re_DbId] int NULL,
	[flDokvorlage] int NULL,
	[Re_Zugriff] smallint NULL,
	[Re_Neuanlage] smallint NULL,
	[Re_Aenderung] smallint NULL,
	[Re_Loeschen] smallint NULL,
	[dbDefaultRight] smallint NOT NULL CONSTRAINT [DF_BRRecht_dbDefaultRight] DEFAULT (0),
	[dlDeleteFlag] int NOT NULL CONSTRAINT [DF_BRRecht_dlDeleteFlag] DEFAULT (0),
	CONSTRAINT [PK_BRRecht] PRIMARY KEY CLUSTERED ([Re_Id])
)
GO
CREATE TABLE [dbo].[Aktenvorlagen_Namen] (
	[AVN_Id] int NOT NULL,
	[AVN_Name] nvarchar(100) NULL,
	[AVN_Aktentyp] int NOT NULL,
	CONSTRAINT [PK_Aktenvorlagen_Namen] PRIMARY KEY CLUSTERED ([AVN_Id])
)
GO
CREATE TABLE [dbo].[Akten] (
	[Akt_Id] int NOT NULL,
	[AVN_Id] int NOT NULL,
	[Ps_Id] int NOT NULL,
	CONSTRAINT [PK_Akten] PRIMARY KEY CLUSTERED ([Akt_Id])
)
GO
CREATE TABLE [dbo].[Dokumentvorlagen] (
	[DokV_Id] int NOT NULL,
	[App_Id] int NOT NULL,
	[DokV_Key] int NULL,
	[DokV_Name] nvarchar(200) NULL,
	[DokV_Original] smallint NULL,
	[DokV_PropString] nvarchar(max) NULL,
	[dlDvAuslagern] int NULL,
	CONSTRAINT [PK_Dokumentvorlagen] PRIMARY KEY CLUSTERED ([DokV_Id])
)
GO
CREATE TABLE [dbo].[DokumentInfo] (
	[DI_Id] int NOT NULL,
	[DokV_ID] int NULL,
	[DI_Bezeichnung] nvarchar(200) NULL,
	CONSTRAINT [PK_DokumentInfo] PRIMARY KEY CLUSTERED ([DI_Id])
)
GO
CREATE TABLE [dbo].[tWorkspaces] (
	[idWorkspace] int NOT NULL,
	[App_Id] int NULL,
	[DokV_Key] int NULL,
	[ID_Dokument] int NULL,
	[ConfigString] nvarchar(max) NULL,
	CONSTRAINT [PK_tWorkspaces] PRIMARY KEY CLUSTERED ([idWorkspace])
)
GO
CREATE TABLE [dbo].[tAEListe] (
	[idAEListe] int NOT NULL,
	[flDIId] int NULL,
	CONSTRAINT [PK_tAEListe] PRIMARY KEY CLUSTERED ([idAEListe])
)
GO

-- ---- orders, matters, fees, invoices, reminders ---------------------------------------------

CREATE TABLE [dbo].[GebuehrenVerordnung_v4] (
	[GebV_Id] int NOT NULL,
	[GebV_Name] nvarchar(100) NULL,
	[GebV_Version] int NOT NULL,
	[flRechtsgrundlage] int NULL,
	CONSTRAINT [PK_GebuehrenVerordnung_v4] PRIMARY KEY CLUSTERED ([GebV_Id])
)
GO
CREATE TABLE [dbo].[AuftragsArt_v4] (
	[AufArt_Id] int NOT NULL,
	[AufArt_Name] nvarchar(100) NOT NULL,
	CONSTRAINT [PK_AuftragsArt_v4] PRIMARY KEY CLUSTERED ([AufArt_Id])
)
GO
CREATE TABLE [dbo].[tAuftragsgruppen] (
	[idAuftragsgruppe] int NOT NULL,
	[flAufArt] int NOT NULL,
	[dcName] nvarchar(100) NULL,
	CONSTRAINT [PK_tAuftragsgruppen] PRIMARY KEY CLUSTERED ([idAuftragsgruppe])
)
GO
CREATE TABLE [dbo].[Angelegenheit_v4] (
	[Ang_Id] int NOT NULL,
	[AufArt_Id] int NOT NULL,
	[Ang_Nr] smallint NOT NULL,
	[Ang_P16] smallint NULL,
	[Ang_GGWKenner] smallint NULL,
	[diAbrechArt] smallint NULL,
	[diDarstellArt] smallint NULL,
	[Ang_Name] nvarchar(100) NULL,
	[flGgwBasis] int NULL,
	[flAuftragsgruppe] int NULL,
	CONSTRAINT [PK_Angelegenheit_v4] PRIMARY KEY CLUSTERED ([Ang_Id])
)
GO
CREATE TABLE [dbo].[Angelegenheit_GebVO] (
	[GebV_Id] int NOT NULL,
	[Ang_Id] int NOT NULL,
	[Tab_Id] int NULL,
	[AGV_AufErfassbar] smallint NULL,
	[AGV_BerArt] smallint NULL,
	[AGV_RechtsGL] nvarchar(100) NULL,
	[AGV_RgText] nvarchar(200) NULL,
	[AGV_Teiler] money NULL,
	[AGV_WertMin] money NULL,
	[AGV_WertMax] money NULL,
	[AGV_WertUeblich] money NULL,
	[AGV_GGWMin] money NULL,
	CONSTRAINT [PK_Angelegenheit_GebVO] PRIMARY KEY CLUSTERED ([GebV_Id], [Ang_Id])
)
GO
CREATE TABLE [dbo].[tGgwBasis] (
	[idGgwBasis] int NOT NULL,
	[dsKenner] varchar(20) NOT NULL,
	[dsBezeichnung] nvarchar(200) NULL,
	[dsBerechText] nvarchar(200) NULL,
	[dsRechtsgrundlage] nvarchar(200) NULL,
	[dlType] smallint NULL,
	CONSTRAINT [PK_tGgwBasis] PRIMARY KEY CLUSTERED ([idGgwBasis])
)
GO
CREATE TABLE [dbo].[tTaetigkeit] (
	[idTat] int NOT NULL,
	[dcName] nvarchar(200) NOT NULL,
	[dwWert] money NULL,
	[dlGGWKenner] int NULL,
	CONSTRAINT [PK_tTaetigkeit] PRIMARY KEY CLUSTERED ([idTat])
)
GO
CREATE TABLE [dbo].[tAngelegenheitTaetigkeit] (
	[idAngTat] int NOT NULL,
	[fiAng] int NOT NULL,
	[fiTat] int NOT NULL,
	CONSTRAINT [PK_tAngelegenheitTaetigkeit] PRIMARY KEY CLUSTERED ([idAngTat])
)
GO
CREATE TABLE [dbo].[Rechnung_v4] (
	[Rg_Id] int NOT NULL,
	[Rg_Nr] nvarchar(20) NULL,
	[Rg_Datum] datetime NULL,
	[Rg_Betrag] money NULL,
	CONSTRAINT [PK_Rechnung_v4] PRIMARY KEY CLUSTERED ([Rg_Id])
)
GO
CREATE TABLE [dbo].[tAuftrag] (
	[idAuftrag] int NOT NULL,
	[flMitarbeiter] int NULL,
	[flRechnung] int NULL,
	[diZustand] int NOT NULL CONSTRAINT [DF_tAuftrag_diZustand] DEFAULT (0),
	[dcBezeichnung] nvarchar(200) NULL,
	CONSTRAINT [PK_tAuftrag] PRIMARY KEY CLUSTERED ([idAuftrag])
)
GO
CREATE TABLE [dbo].[tReminder] (
	[idReminder] int NOT NULL,
	[dcReminderType] nvarchar(50) NOT NULL,
	[dcApplicationData] nvarchar(200) NULL,
	[flClerkId] int NULL,
	[ddDue] datetime NULL,
	CONSTRAINT [PK_tReminder] PRIMARY KEY CLUSTERED ([idReminder])
)
GO

-- ---- accounting -----------------------------------------------------------------------------

CREATE TABLE [dbo].[AfA_Konten] (
	[AfAKonten_Id] int NOT NULL,
	[AfAKonten_Nr] int NULL,
	[AfAKonten_Bezeichnung] nvarchar(100) NULL,
	CONSTRAINT [PK_AfA_Konten] PRIMARY KEY CLUSTERED ([AfAKonten_Id])
)
GO
CREATE TABLE [dbo].[tAbgrenzungen] (
	[idAbgrenzung] int NOT NULL,
	[dcBezeichnung] nvarchar(100) NOT NULL,
	[dwBetrag] money NULL,
	CONSTRAINT [PK_tAbgrenzungen] PRIMARY KEY CLUSTERED ([idAbgrenzung])
)
GO
CREATE TABLE [dbo].[tZBRBuchungssatz] (
	[idZBRBuchungssatz] int NOT NULL,
	[ZbrRatingInfo] nvarchar(500) NULL,
	CONSTRAINT [PK_tZBRBuchungssatz] PRIMARY KEY CLUSTERED ([idZBRBuchungssatz])
)
GO
CREATE TABLE [dbo].[KTX_Taxonomie] (
	[Id] int NOT NULL,
	[ParentId] int NULL,
	[KTXKey] nvarchar(200) NULL,
	[Bezeichnung] nvarchar(500) NULL,
	[KTXSchema] nvarchar(50) NULL,
	CONSTRAINT [PK_KTX_Taxonomie] PRIMARY KEY CLUSTERED ([Id])
)
GO
CREATE TABLE [dbo].[KTX_TaxonomieZuordnung] (
	[Id] int NOT NULL,
	[IdRahmenkonto] int NOT NULL,
	[IdTaxonomiePos] int NOT NULL,
	CONSTRAINT [PK_KTX_TaxonomieZuordnung] PRIMARY KEY CLUSTERED ([Id])
)
GO
CREATE TABLE [dbo].[tEMVReWeWJ] (
	[idEMVReWeWJ] int IDENTITY(1,1) NOT NULL,
	[flMandant] int NULL,
	[dlWJ] int NULL,
	CONSTRAINT [PK_tEMVReWeWJ] PRIMARY KEY CLUSTERED ([idEMVReWeWJ])
)
GO
CREATE TABLE [dbo].[tEMVReWePJ] (
	[idEMVReWePJ] int IDENTITY(1,1) NOT NULL,
	[flMandant] int NULL,
	[dlPJ] int NULL,
	CONSTRAINT [PK_tEMVReWePJ] PRIMARY KEY CLUSTERED ([idEMVReWePJ])
)
GO
CREATE TABLE [dbo].[tEMVClientFields] (
	[idEMVClientFields] int IDENTITY(1,1) NOT NULL,
	[flEMVTable] int NOT NULL,
	[dlClientType] int NULL,
	[dlPageKey] int NULL,
	[dlFieldSortnr] int NULL,
	[dlFilter] int NULL,
	[dlListType] int NULL,
	[dbEMV] smallint NULL,
	[dbPflicht] smallint NULL,
	[dcFieldname] nvarchar(100) NULL,
	[dcCaption] nvarchar(100) NULL,
	[dcTmpTblField] nvarchar(100) NULL,
	[dlSetupTyp] int NULL,
	CONSTRAINT [PK_tEMVClientFields] PRIMARY KEY CLUSTERED ([idEMVClientFields])
)
GO

-- ---- client portal, Elster ------------------------------------------------------------------

CREATE TABLE [dbo].[PortalConversation] (
	[idConversation] int IDENTITY(1,1) NOT NULL,
	[MsgGuid] varchar(40) NULL,
	[flIdMandant] int NULL,
	CONSTRAINT [PK_PortalConversation] PRIMARY KEY CLUSTERED ([idConversation])
)
GO
CREATE TABLE [dbo].[tTempMandantenBrowser] (
	[idPerson] int NOT NULL,
	[dlNr] int NULL,
	[dsKurzname] nvarchar(50) NULL,
	[flPersonalieZeit] int NULL,
	[dbKanzlei] smallint NULL,
	[flZustMitarb] int NULL,
	[ZustMitarbKurzname] nvarchar(50) NULL,
	[flZustKanzlei] int NULL,
	CONSTRAINT [PK_tTempMandantenBrowser] PRIMARY KEY CLUSTERED ([idPerson])
)
GO
CREATE TABLE [dbo].[tElsterBRM] (
	[idElsterBRM] int IDENTITY(1,1) NOT NULL,
	[flPerson] int NULL,
	[flMitId] int NULL,
	[flPerson2] int NULL,
	[ddBearbeitetAm] datetime NULL,
	[diAenderungstyp] int NULL,
	[ddAntragsdatum] datetime NULL,
	[dcAntragsId] varchar(50) NULL,
	[dcFreiCode] varchar(50) NULL,
	[ddGueltigBis] datetime NULL,
	[diArtRecht] int NULL,
	[dcZertiName] nvarchar(200) NULL,
	[dlAntragsStatus] int NULL,
	[dmFehlerText] nvarchar(max) NULL,
	[dcTicket] varchar(100) NULL,
	[ddAbruf] datetime NULL,
	[dlOrganisationId] int NULL,
	[dlAuthorisationId] int NULL,
	[diAuthorisationPersonType] int NULL,
	[ddAuthorisationGültigVon] datetime NULL,
	[dlAuthorisationAnnouncementId] int NULL,
	[dmAuthorisationExclusion] nvarchar(max) NULL,
	[diAuthorisationTransferStatus] int NULL,
	[ddAuthorisationTransferDate] datetime NULL,
	[diAuthorisationIsEnforcement] int NULL,
	[diAuthorisationIsTaxAssessment] int NULL,
	[diAuthorisationIsDeletePreviousAuthorisation] int NULL,
	[diAuthorisationIsUnlimitedDataRetrieval] int NULL,
	[diAuthorisationIsSubauthorisation] int NULL,
	[ddAuthorisationSignatureDate] datetime NULL,
	[dcAuthorisationSignaturePlace] nvarchar(100) NULL,
	[dmAuthorisationOverviewTransfer_status_message] nvarchar(max) NULL,
	[diAuthorisationOverviewPrefilled_tax_return_status] int NULL,
	[dmAuthorisationOverviewPrefilled_tax_return_status_message] nvarchar(max) NULL,
	[ddAuthorisationOverviewChanged] datetime NULL,
	[diVdbVersion] int NULL,
	[diTransferStatusToVdb] int NULL,
	[ddLastSynchronisationAt] datetime NULL,
	[diLastSynchronisationBy] int NULL,
	[dlRefMandantNr1] int NULL,
	[dlRefMandantNr2] int NULL,
	[dcAuthorisationOriginalDocumentLocation] nvarchar(500) NULL,
	[dcAuthorisationGeneratedDocumentLocation] nvarchar(500) NULL,
	CONSTRAINT [PK_tElsterBRM] PRIMARY KEY CLUSTERED ([idElsterBRM])
)
GO

-- ---- principals (present in installations that use the newer rights model) ------------------

CREATE TABLE [dbo].[SYSt_Principal] (
	[SYSt_Principal_Id] int NOT NULL,
	[DisplayNameKey] nvarchar(100) NULL,
	[DisplayNameBaseKey] nvarchar(200) NULL,
	[Ps_Id] int NULL,
	[Tm_Id] int NULL,
	[IsGroup] bit NOT NULL CONSTRAINT [DF_SYSt_Principal_IsGroup] DEFAULT (0),
	[IsAutoGroup] bit NOT NULL CONSTRAINT [DF_SYSt_Principal_IsAutoGroup] DEFAULT (0),
	[WinAuthUserName] nvarchar(200) NULL,
	[IsWinAuthEnabled] bit NOT NULL CONSTRAINT [DF_SYSt_Principal_IsWinAuthEnabled] DEFAULT (0),
	[DeleteFlag] int NOT NULL CONSTRAINT [DF_SYSt_Principal_DeleteFlag] DEFAULT (0),
	[IsAccCtrlAktiv] bit NOT NULL CONSTRAINT [DF_SYSt_Principal_IsAccCtrlAktiv] DEFAULT (0),
	[RowVersion] int NULL,
	[IsSuperUser] bit NOT NULL CONSTRAINT [DF_SYSt_Principal_IsSuperUser] DEFAULT (0),
	CONSTRAINT [PK_SYSt_Principal] PRIMARY KEY CLUSTERED ([SYSt_Principal_Id])
)
GO
CREATE TABLE [dbo].[SYSt_PrincipalGroup] (
	[SYSt_PrincipalGroup_Id] int NOT NULL,
	[Parent_SYSt_Principal_Id] int NOT NULL,
	[Child_SYSt_Principal_Id] int NOT NULL,
	[IsBoss] bit NOT NULL CONSTRAINT [DF_SYSt_PrincipalGroup_IsBoss] DEFAULT (0),
	[RowVersion] int NULL,
	CONSTRAINT [PK_SYSt_PrincipalGroup] PRIMARY KEY CLUSTERED ([SYSt_PrincipalGroup_Id])
)
GO
