CREATE TABLE [dbo].[tSysMavoColumns] (
	[idSysMavoColumns] int NOT NULL,
	[flTable] int NOT NULL,
	[dcColumnName] nvarchar(128) NOT NULL,
	CONSTRAINT [PK_tSysMavoColumns] PRIMARY KEY CLUSTERED ([idSysMavoColumns])
)
