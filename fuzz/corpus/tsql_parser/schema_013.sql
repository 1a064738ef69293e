CREATE PROCEDURE [dbo].[SYSp_MetaTable_Persist]
	@TableName nvarchar(128),
	@TableDescription nvarchar(500)
AS
BEGIN
	IF EXISTS (SELECT * FROM [dbo].[SYSt_MetaTable] WHERE TableName = @TableName)
		UPDATE [dbo].[SYSt_MetaTable] SET TableDescription = @TableDescription WHERE TableName = @TableName
	ELSE
		INSERT INTO [dbo].[SYSt_MetaTable] (TableName, TableDescription) VALUES (@TableName, @TableDescription)
END
