CREATE TABLE [dbo].[AuftragsArt_v4] (
	[AufArt_Id] int NOT NULL,
	[AufArt_Name] nvarchar(100) NOT NULL,
	CONSTRAINT [PK_AuftragsArt_v4] PRIMARY KEY CLUSTERED ([AufArt_Id])
)
