CREATE TABLE [dbo].[Angelegenheit_v4] (
	[Ang_Id] int NOT NULL,
	[AufArt_Id] int NOT NULL,
	[Ang_Nr] smallint NOT NULL,
	[Ang_P16] smallint NULL,
	[Ang_GGWKenner] smallint NULL,
	[diAbrechArt] smallint NULL,
	[diDarstellArt] smallint NULL,
	[Ang_Name] nvarchar(100) NULL,
	[flGgwBasis] int NULL,
	[flAuftragsgruppe] int NULL,
	CONSTRAINT [PK_Angelegenheit_v4] PRIMARY KEY CLUSTERED ([Ang_Id])
)
