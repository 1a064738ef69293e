CREATE TABLE [dbo].[Aktenvorlagen_Namen] (
	[AVN_Id] int NOT NULL,
	[AVN_Name] nvarchar(100) NULL,
	[AVN_Aktentyp] int NOT NULL,
	CONSTRAINT [PK_Aktenvorlagen_Namen] PRIMARY KEY CLUSTERED ([AVN_Id])
)
