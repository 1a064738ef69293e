CREATE PROCEDURE [dbo].[SYSp_MetaIndex_Persist]
	@TableName nvarchar(128),
	@ColumnName nvarchar(128),
	@IndexName nvarchar(128),
	@ColumnOrder int = 1,
	@IndexOrder int = 0,
	@IndexType int = 0,
	@Description nvarchar(500) = NULL
AS
BEGIN
	IF EXISTS (SELECT * FROM [dbo].[SYSt_MetaIndex] WHERE TableName = @TableName AND IndexName = @IndexName AND ColumnName = @ColumnName)
		UPDATE [dbo].[SYSt_MetaIndex] SET ColumnOrder = @ColumnOrder, IndexOrder = @IndexOrder, IndexType = @IndexType, Description = @Description
		WHERE TableName = @TableName AND IndexName = @IndexName AND ColumnName = @ColumnName
	ELSE
		INSERT INTO [dbo].[SYSt_MetaIndex] (TableName, IndexName, ColumnName, ColumnOrder, IndexOrder, IndexType, Description)
		VALUES (@TableName, @IndexName, @ColumnName, @ColumnOrder, @IndexOrder, @IndexType, @Description)
END
