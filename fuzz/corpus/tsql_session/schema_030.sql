CREATE TABLE [dbo].[Kommunikation] ([Km_Id] int NOT NULL, [dcWert] nvarchar(200) NULL, CONSTRAINT [PK_Kommunikation] PRIMARY KEY CLUSTERED ([Km_Id]))
