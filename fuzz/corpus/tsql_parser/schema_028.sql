CREATE TABLE [dbo].[Adresse] ([Adr_Id] int NOT NULL, [dcOrt] nvarchar(100) NULL, CONSTRAINT [PK_Adresse] PRIMARY KEY CLUSTERED ([Adr_Id]))
