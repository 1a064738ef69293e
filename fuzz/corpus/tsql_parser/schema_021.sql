CREATE TABLE [dbo].[SYSt_Setting] (
	[SYSt_Setting_Id] uniqueidentifier NOT NULL,
	[SYSt_SettingDefinition_Id] uniqueidentifier NOT NULL,
	[IsDefault] bit NOT NULL,
	[SettingKey] nvarchar(200) NOT NULL,
	[SettingValue] nvarchar(max) NULL,
	CONSTRAINT [PK_SYSt_Setting] PRIMARY KEY CLUSTERED ([SYSt_Setting_Id])
)
