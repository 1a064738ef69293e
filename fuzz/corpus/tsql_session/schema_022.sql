CREATE TABLE [dbo].[SYSt_SettingDropDownValue] (
	[SYSt_SettingDropDownValue_Id] uniqueidentifier NOT NULL,
	[SYSt_SettingDefinition_Id] uniqueidentifier NOT NULL,
	[SettingValue] nvarchar(200) NOT NULL,
	[DisplayNameKey] nvarchar(100) NULL,
	[DisplayNameBaseKey] nvarchar(200) NULL,
	[SortId] int NULL,
	CONSTRAINT [PK_SYSt_SettingDropDownValue] PRIMARY KEY CLUSTERED ([SYSt_SettingDropDownValue_Id])
)
