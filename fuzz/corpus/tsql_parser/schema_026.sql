CREATE TABLE [dbo].[Mandant_Zeit] (
	[Zt_Id] int NOT NULL,
	[Pl_Id] int NOT NULL,
	CONSTRAINT [PK_Mandant_Zeit] PRIMARY KEY CLUSTERED ([Zt_Id])
)
