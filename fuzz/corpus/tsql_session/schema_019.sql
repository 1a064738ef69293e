CREATE TABLE [dbo].[SYSt_SettingCategory] (
	[SYSt_SettingCategory_Id] uniqueidentifier NOT NULL,
	[SYSt_SettingPage_Id] uniqueidentifier NOT NULL,
	[DisplayNameKey] nvarchar(100) NOT NULL,
	[DisplayNameBaseKey] nvarchar(200) NULL,
	[SortId] int NULL,
	CONSTRAINT [PK_SYSt_SettingCategory] PRIMARY KEY CLUSTERED ([SYSt_SettingCategory_Id])
)
