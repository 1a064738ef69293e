CREATE TABLE [dbo].[Lap_Zeit] (
	[Zt_Id] int NOT NULL,
	[Pl_Id] int NOT NULL,
	CONSTRAINT [PK_Lap_Zeit] PRIMARY KEY CLUSTERED ([Zt_Id])
)
