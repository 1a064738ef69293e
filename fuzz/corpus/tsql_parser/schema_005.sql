CREATE TABLE [dbo].[tSysDBVersionInfo] (
	[idInfo] int IDENTITY(1,1) NOT NULL,
	[dcVersion] nvarchar(20) NOT NULL,
	[dcFormat] nvarchar(20) NULL,
	[ddtRecorded] datetime NOT NULL,
	CONSTRAINT [PK_tSysDBVersionInfo] PRIMARY KEY CLUSTERED ([idInfo])
)
