CREATE TABLE [dbo].[Person_Bankkonto] ([PsBa_Id] int NOT NULL, [Ps_Id] int NOT NULL, [Ba_Id] int NOT NULL, CONSTRAINT [PK_Person_Bankkonto] PRIMARY KEY CLUSTERED ([PsBa_Id]))
