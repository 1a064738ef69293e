CREATE TABLE [dbo].[Team] ([Tm_Id] int NOT NULL, [Tm_Name] nvarchar(100) NOT NULL, CONSTRAINT [PK_Team] PRIMARY KEY CLUSTERED ([Tm_Id]))
