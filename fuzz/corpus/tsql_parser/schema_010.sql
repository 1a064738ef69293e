CREATE TABLE [dbo].[SYSt_MetaTable] (
	[TableName] nvarchar(128) NOT NULL,
	[TableDescription] nvarchar(500) NULL,
	CONSTRAINT [PK_SYSt_MetaTable] PRIMARY KEY CLUSTERED ([TableName])
)
