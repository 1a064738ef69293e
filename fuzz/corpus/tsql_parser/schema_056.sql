CREATE TABLE [dbo].[tAuftrag] (
	[idAuftrag] int NOT NULL,
	[flMitarbeiter] int NULL,
	[flRechnung] int NULL,
	[diZustand] int NOT NULL CONSTRAINT [DF_tAuftrag_diZustand] DEFAULT (0),
	[dcBezeichnung] nvarchar(200) NULL,
	CONSTRAINT [PK_tAuftrag] PRIMARY KEY CLUSTERED ([idAuftrag])
)
