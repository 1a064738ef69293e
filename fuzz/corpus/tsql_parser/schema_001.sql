
-- The practice database at release 20.01, build 0: every table and column that the update's
-- tasks and scripts read or write, with the suite's key table, version tables, table registry,
-- log configuration and metadata procedures. Valid T-SQL for SQL Server; runs on SQLite through
-- the T-SQL layer. Batches are separated by GO lines.

-- ---- the suite's own bookkeeping ------------------------------------------------------------

CREATE TABLE [dbo].[tSysMavoKeys] (
	[dcTableName] nvarchar(128) NOT NULL,
	[dcKeyColumn] nvarchar(128) NULL,
	[dlLastId] int NOT NULL CONSTRAINT [DF_tSysMavoKeys_dlLastId] DEFAULT (0),
	CONSTRAINT [PK_tSysMavoKeys] PRIMARY KEY CLUSTERED ([dcTableName])
)
