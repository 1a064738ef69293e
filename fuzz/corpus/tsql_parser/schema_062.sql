CREATE TABLE [dbo].[KTX_TaxonomieZuordnung] (
	[Id] int NOT NULL,
	[IdRahmenkonto] int NOT NULL,
	[IdTaxonomiePos] int NOT NULL,
	CONSTRAINT [PK_KTX_TaxonomieZuordnung] PRIMARY KEY CLUSTERED ([Id])
)
