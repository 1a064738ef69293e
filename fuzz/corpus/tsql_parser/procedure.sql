CREATE PROCEDURE dbo.pAdd @a int, @b int = 2, @r int OUTPUT AS
BEGIN
  SET @r = @a + @b
END
