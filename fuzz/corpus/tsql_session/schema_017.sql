CREATE TABLE [dbo].[tUserSettings] (
	[IDUserSettings] int IDENTITY(1,1) NOT NULL,
	[dcSubKey] nvarchar(255) NOT NULL,
	[dmValue] nvarchar(max) NULL,
	[flMitarbeiter] int NULL,
	[ddGeaendert] datetime NULL,
	CONSTRAINT [PK_tUserSettings] PRIMARY KEY CLUSTERED ([IDUserSettings])
)
