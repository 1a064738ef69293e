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
