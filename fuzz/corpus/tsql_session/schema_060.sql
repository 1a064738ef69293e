CREATE TABLE [dbo].[tZBRBuchungssatz] (
	[idZBRBuchungssatz] int NOT NULL,
	[ZbrRatingInfo] nvarchar(500) NULL,
	CONSTRAINT [PK_tZBRBuchungssatz] PRIMARY KEY CLUSTERED ([idZBRBuchungssatz])
)
