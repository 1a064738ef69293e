CREATE TABLE [dbo].[Person_Adresse] ([PsAdr_Id] int NOT NULL, [Ps_Id] int NOT NULL, [Adr_Id] int NOT NULL, CONSTRAINT [PK_Person_Adresse] PRIMARY KEY CLUSTERED ([PsAdr_Id]))
