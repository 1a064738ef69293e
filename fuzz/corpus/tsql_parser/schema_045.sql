CREATE TABLE [dbo].[tWorkspaces] (
	[idWorkspace] int NOT NULL,
	[App_Id] int NULL,
	[DokV_Key] int NULL,
	[ID_Dokument] int NULL,
	[ConfigString] nvarchar(max) NULL,
	CONSTRAINT [PK_tWorkspaces] PRIMARY KEY CLUSTERED ([idWorkspace])
)
