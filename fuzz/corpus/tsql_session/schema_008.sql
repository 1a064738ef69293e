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
