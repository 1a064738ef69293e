CREATE TABLE [dbo].[Mitarbeiter_Zeit_v4] (
	[Zt_Id] int NOT NULL,
	[Pl_Id] int NOT NULL,
	[dlType] int NOT NULL CONSTRAINT [DF_Mitarbeiter_Zeit_v4_dlType] DEFAULT (0),
	CONSTRAINT [PK_Mitarbeiter_Zeit_v4] PRIMARY KEY CLUSTERED ([Zt_Id])
)
