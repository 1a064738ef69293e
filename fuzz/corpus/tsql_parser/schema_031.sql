CREATE TABLE [dbo].[Person_Kommunikation] ([PsKm_Id] int NOT NULL, [Ps_Id] int NOT NULL, [Km_Id] int NOT NULL, CONSTRAINT [PK_Person_Kommunikation] PRIMARY KEY CLUSTERED ([PsKm_Id]))
