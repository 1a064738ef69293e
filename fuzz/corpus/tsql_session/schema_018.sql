CREATE TABLE [dbo].[SYSt_SettingPage] (
	[SYSt_SettingPage_Id] uniqueidentifier NOT NULL,
	[DisplayNameKey] nvarchar(100) NOT NULL,
	[DisplayNameBaseKey] nvarchar(200) NULL,
	[SortId] int NULL,
	CONSTRAINT [PK_SYSt_SettingPage] PRIMARY KEY CLUSTERED ([SYSt_SettingPage_Id])
)
