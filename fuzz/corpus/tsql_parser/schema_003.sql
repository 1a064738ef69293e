CREATE TABLE [dbo].[tSysDBVersion] (
	[dlVersion] int NOT NULL,
	[dcVersion] nvarchar(20) NOT NULL
)
