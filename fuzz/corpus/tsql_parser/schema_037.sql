CREATE TABLE [dbo].[tMitManAccess] ([idMitManAccess] int NOT NULL, [flMitId] int NOT NULL, [flManId] int NULL, CONSTRAINT [PK_tMitManAccess] PRIMARY KEY CLUSTERED ([idMitManAccess]))
