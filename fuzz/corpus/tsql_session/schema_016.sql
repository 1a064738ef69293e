
-- ---- settings -------------------------------------------------------------------------------

CREATE TABLE [dbo].[Einstellungen] (
	[Ein_Id] int NOT NULL,
	[Ein_Schluessel] nvarchar(100) NOT NULL,
	[Ein_String] nvarchar(255) NULL,
	[Ein_Long] int NULL,
	[Ein_Double] float NULL,
	[Ein_Datum] datetime NULL,
	CONSTRAINT [PK_Einstellungen] PRIMARY KEY CLUSTERED ([Ein_Id])
)
