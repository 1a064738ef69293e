CREATE TABLE [dbo].[SYSt_MetaIndex] (
	[TableName] nvarchar(128) NOT NULL,
	[IndexName] nvarchar(128) NOT NULL,
	[ColumnName] nvarchar(128) NOT NULL,
	[ColumnOrder] int NULL,
	[IndexOrder] int NULL,
	[IndexType] int NULL,
	[Description] nvarchar(500) NULL,
	CONSTRAINT [PK_SYSt_MetaIndex] PRIMARY KEY CLUSTERED ([TableName], [IndexName], [ColumnName])
)
