CREATE TABLE [dbo].[Dokumentvorlagen] (
	[DokV_Id] int NOT NULL,
	[App_Id] int NOT NULL,
	[DokV_Key] int NULL,
	[DokV_Name] nvarchar(200) NULL,
	[DokV_Original] smallint NULL,
	[DokV_PropString] nvarchar(max) NULL,
	[dlDvAuslagern] int NULL,
	CONSTRAINT [PK_Dokumentvorlagen] PRIMARY KEY CLUSTERED ([DokV_Id])
)
