CREATE TABLE [dbo].[SYSt_SettingDefinition] (
	[SYSt_SettingDefinition_Id] uniqueidentifier NOT NULL,
	[SYSt_SettingCategory_Id] uniqueidentifier NOT NULL,
	[DisplayNameKey] nvarchar(100) NOT NULL,
	[DisplayNameBaseKey] nvarchar(200) NULL,
	[DescriptionKey] nvarchar(100) NULL,
	[DescriptionBaseKey] nvarchar(200) NULL,
	[ControlType] nvarchar(50) NULL,
	[ValidScopes] int NULL,
	[SortId] int NULL,
	CONSTRAINT [PK_SYSt_SettingDefinition] PRIMARY KEY CLUSTERED ([SYSt_SettingDefinition_Id])
)
