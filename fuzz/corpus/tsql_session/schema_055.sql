CREATE TABLE [dbo].[Rechnung_v4] (
	[Rg_Id] int NOT NULL,
	[Rg_Nr] nvarchar(20) NULL,
	[Rg_Datum] datetime NULL,
	[Rg_Betrag] money NULL,
	CONSTRAINT [PK_Rechnung_v4] PRIMARY KEY CLUSTERED ([Rg_Id])
)
