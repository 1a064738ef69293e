CREATE PROCEDURE [dbo].[SYSp_MetaColumn_Persist]
	@TableName nvarchar(128),
	@ColumnName nvarchar(128),
	@ColumnDescription nvarchar(500),
	@ColumnIDType int = 0,
	@ColumnAnonymisieren int = 0
AS
BEGIN
	IF EXISTS (SELECT * FROM [dbo].[SYSt_MetaColumn] WHERE TableName = @TableName AND ColumnName = @ColumnName)
		UPDATE [dbo].[SYSt_MetaColumn] SET ColumnDescription = @ColumnDescription, ColumnIDType = @ColumnIDType, ColumnAnonymisieren = @ColumnAnonymisieren
		WHERE TableName = @TableName AND ColumnName = @ColumnName
	ELSE
		INSERT INTO [dbo].[SYSt_MetaColumn] (TableName, ColumnName, ColumnDescription, ColumnIDType, ColumnAnonymisieren)
		VALUES (@TableName, @ColumnName, @ColumnDescription, @ColumnIDType, @ColumnAnonymisieren)
END
