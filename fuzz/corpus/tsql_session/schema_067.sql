CREATE TABLE [dbo].[tTempMandantenBrowser] (
	[idPerson] int NOT NULL,
	[dlNr] int NULL,
	[dsKurzname] nvarchar(50) NULL,
	[flPersonalieZeit] int NULL,
	[dbKanzlei] smallint NULL,
	[flZustMitarb] int NULL,
	[ZustMitarbKurzname] nvarchar(50) NULL,
	[flZustKanzlei] int NULL,
	CONSTRAINT [PK_tTempMandantenBrowser] PRIMARY KEY CLUSTERED ([idPerson])
)
