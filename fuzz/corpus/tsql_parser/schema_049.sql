CREATE TABLE [dbo].[tAuftragsgruppen] (
	[idAuftragsgruppe] int NOT NULL,
	[flAufArt] int NOT NULL,
	[dcName] nvarchar(100) NULL,
	CONSTRAINT [PK_tAuftragsgruppen] PRIMARY KEY CLUSTERED ([idAuftragsgruppe])
)
