CREATE TABLE [dbo].[tSysMavoTables] (
	[idSysMavoTables] int NOT NULL,
	[dcTableName] nvarchar(128) NOT NULL,
	[dcModule] nvarchar(50) NULL,
	CONSTRAINT [PK_tSysMavoTables] PRIMARY KEY CLUSTERED ([idSysMavoTables])
)
