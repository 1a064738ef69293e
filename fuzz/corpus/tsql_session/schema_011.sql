CREATE TABLE [dbo].[SYSt_MetaColumn] (
	[TableName] nvarchar(128) NOT NULL,
	[ColumnName] nvarchar(128) NOT NULL,
	[ColumnDescription] nvarchar(500) NULL,
	[ColumnIDType] int NULL,
	[ColumnAnonymisieren] int NULL,
	CONSTRAINT [PK_SYSt_MetaColumn] PRIMARY KEY CLUSTERED ([TableName], [ColumnName])
)
