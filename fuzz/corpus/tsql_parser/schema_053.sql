CREATE TABLE [dbo].[tTaetigkeit] (
	[idTat] int NOT NULL,
	[dcName] nvarchar(200) NOT NULL,
	[dwWert] money NULL,
	[dlGGWKenner] int NULL,
	CONSTRAINT [PK_tTaetigkeit] PRIMARY KEY CLUSTERED ([idTat])
)
