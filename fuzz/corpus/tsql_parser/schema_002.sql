CREATE PROCEDURE [dbo].[spMavo_get_id]
	@tablename nvarchar(128),
	@newid int OUTPUT,
	@bStartTrans bit = NULL
AS
BEGIN
	IF NOT EXISTS (SELECT * FROM [dbo].[tSysMavoKeys] WHERE dcTableName = @tablename)
		INSERT INTO [dbo].[tSysMavoKeys] (dcTableName, dcKeyColumn, dlLastId) VALUES (@tablename, NULL, 0)
	UPDATE [dbo].[tSysMavoKeys] SET dlLastId = dlLastId + 1 WHERE dcTableName = @tablename
	SELECT @newid = dlLastId FROM [dbo].[tSysMavoKeys] WHERE dcTableName = @tablename
END
