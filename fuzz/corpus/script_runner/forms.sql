A
GO
  go  
/* a
GO
*/ x
CREATE VIEW v AS SELECT 1
-- c
	SELECT  1
GO 5
B