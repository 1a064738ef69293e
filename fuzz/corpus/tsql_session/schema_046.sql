CREATE TABLE [dbo].[tAEListe] (
	[idAEListe] int NOT NULL,
	[flDIId] int NULL,
	CONSTRAINT [PK_tAEListe] PRIMARY KEY CLUSTERED ([idAEListe])
)
