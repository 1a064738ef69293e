CREATE TABLE [dbo].[DokumentInfo] (
	[DI_Id] int NOT NULL,
	[DokV_ID] int NULL,
	[DI_Bezeichnung] nvarchar(200) NULL,
	CONSTRAINT [PK_DokumentInfo] PRIMARY KEY CLUSTERED ([DI_Id])
)
