CREATE TABLE [dbo].[Akten] (
	[Akt_Id] int NOT NULL,
	[AVN_Id] int NOT NULL,
	[Ps_Id] int NOT NULL,
	CONSTRAINT [PK_Akten] PRIMARY KEY CLUSTERED ([Akt_Id])
)
