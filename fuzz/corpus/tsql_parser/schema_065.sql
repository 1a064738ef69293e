CREATE TABLE [dbo].[tEMVClientFields] (
	[idEMVClientFields] int IDENTITY(1,1) NOT NULL,
	[flEMVTable] int NOT NULL,
	[dlClientType] int NULL,
	[dlPageKey] int NULL,
	[dlFieldSortnr] int NULL,
	[dlFilter] int NULL,
	[dlListType] int NULL,
	[dbEMV] smallint NULL,
	[dbPflicht] smallint NULL,
	[dcFieldname] nvarchar(100) NULL,
	[dcCaption] nvarchar(100) NULL,
	[dcTmpTblField] nvarchar(100) NULL,
	[dlSetupTyp] int NULL,
	CONSTRAINT [PK_tEMVClientFields] PRIMARY KEY CLUSTERED ([idEMVClientFields])
)
