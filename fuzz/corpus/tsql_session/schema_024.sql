CREATE TABLE [dbo].[Personalie] (
	[Pl_Id] int NOT NULL,
	[Ps_Id] int NOT NULL,
	[Pl_Name] nvarchar(100) NOT NULL CONSTRAINT [DF_Personalie_Pl_Name] DEFAULT (N''),
	[Pl_Vorname] nvarchar(100) NULL,
	[Pl_Titel] nvarchar(50) NULL,
	[Pl_Bezeichnung] nvarchar(100) NULL,
	CONSTRAINT [PK_Personalie] PRIMARY KEY CLUSTERED ([Pl_Id])
)
