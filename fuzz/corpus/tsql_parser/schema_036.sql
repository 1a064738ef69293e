CREATE TABLE [dbo].[tBank] ([IdBank] int NOT NULL, [dcName] nvarchar(100) NULL, CONSTRAINT [PK_tBank] PRIMARY KEY CLUSTERED ([IdBank]))
