CREATE TABLE [dbo].[Anrede] ([An_Id] int NOT NULL, [Ps_Id] int NOT NULL, [dcAnrede] nvarchar(100) NULL, CONSTRAINT [PK_Anrede] PRIMARY KEY CLUSTERED ([An_Id]))
