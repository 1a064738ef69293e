CREATE TABLE [dbo].[tSysDBVersionHistory] (
	[idHistory] int IDENTITY(1,1) NOT NULL,
	[dlVersion] int NOT NULL,
	[dcVersion] nvarchar(20) NOT NULL,
	[ddtRecorded] datetime NOT NULL,
	[dcComponent] nvarchar(64) NULL,
	CONSTRAINT [PK_tSysDBVersionHistory] PRIMARY KEY CLUSTERED ([idHistory])
)
