CREATE TABLE [dbo].[tAbgrenzungen] (
	[idAbgrenzung] int NOT NULL,
	[dcBezeichnung] nvarchar(100) NOT NULL,
	[dwBetrag] money NULL,
	CONSTRAINT [PK_tAbgrenzungen] PRIMARY KEY CLUSTERED ([idAbgrenzung])
)
