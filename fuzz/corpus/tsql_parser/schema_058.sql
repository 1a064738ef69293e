
-- ---- accounting -----------------------------------------------------------------------------

CREATE TABLE [dbo].[AfA_Konten] (
	[AfAKonten_Id] int NOT NULL,
	[AfAKonten_Nr] int NULL,
	[AfAKonten_Bezeichnung] nvarchar(100) NULL,
	CONSTRAINT [PK_AfA_Konten] PRIMARY KEY CLUSTERED ([AfAKonten_Id])
)
