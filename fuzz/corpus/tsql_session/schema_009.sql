CREATE TABLE [dbo].[tSysMavoLogTables] (
	[idSysMavoLogTables] int IDENTITY(1,1) NOT NULL,
	[flSysMavoLogSections] int NOT NULL,
	[flSysMavoTables] int NOT NULL,
	[flSuchId1] int NULL,
	[flSuchId2] int NULL,
	CONSTRAINT [PK_tSysMavoLogTables] PRIMARY KEY CLUSTERED ([idSysMavoLogTables])
)
