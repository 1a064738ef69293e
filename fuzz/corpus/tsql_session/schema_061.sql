CREATE TABLE [dbo].[KTX_Taxonomie] (
	[Id] int NOT NULL,
	[ParentId] int NULL,
	[KTXKey] nvarchar(200) NULL,
	[Bezeichnung] nvarchar(500) NULL,
	[KTXSchema] nvarchar(50) NULL,
	CONSTRAINT [PK_KTX_Taxonomie] PRIMARY KEY CLUSTERED ([Id])
)
