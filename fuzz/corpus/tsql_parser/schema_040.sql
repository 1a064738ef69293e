
-- ---- rights, files, documents ---------------------------------------------------------------

CREATE TABLE [dbo].[BRRecht] (
	[Re_Id] int NOT NULL,
	[Re_RaId] int NOT NULL,
	[Re_TmId] int NULL,
	[Re_PsIdMa] int NULL,
	[Re_PsIdMaKa] int NULL,
	[Re_RfId] int NULL,
	[Re_DbId] int NULL,
	[flDokvorlage] int NULL,
	[Re_Zugriff] smallint NULL,
	[Re_Neuanlage] smallint NULL,
	[Re_Aenderung] smallint NULL,
	[Re_Loeschen] smallint NULL,
	[dbDefaultRight] smallint NOT NULL CONSTRAINT [DF_BRRecht_dbDefaultRight] DEFAULT (0),
	[dlDeleteFlag] int NOT NULL CONSTRAINT [DF_BRRecht_dlDeleteFlag] DEFAULT (0),
	CONSTRAINT [PK_BRRecht] PRIMARY KEY CLUSTERED ([Re_Id])
)
