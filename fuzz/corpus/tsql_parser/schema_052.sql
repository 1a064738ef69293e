CREATE TABLE [dbo].[tGgwBasis] (
	[idGgwBasis] int NOT NULL,
	[dsKenner] varchar(20) NOT NULL,
	[dsBezeichnung] nvarchar(200) NULL,
	[dsBerechText] nvarchar(200) NULL,
	[dsRechtsgrundlage] nvarchar(200) NULL,
	[dlType] smallint NULL,
	CONSTRAINT [PK_tGgwBasis] PRIMARY KEY CLUSTERED ([idGgwBasis])
)
