CREATE TABLE [dbo].[Bankkonto] ([Ba_Id] int NOT NULL, [dcIBAN] varchar(34) NULL, CONSTRAINT [PK_Bankkonto] PRIMARY KEY CLUSTERED ([Ba_Id]))
