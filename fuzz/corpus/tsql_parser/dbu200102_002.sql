IF NOT EXISTS (SELECT * FROM sys.columns WHERE object_id = OBJECT_ID(N'[dbo].[tElsterBRM]') AND name = N'dcAuthorisationSignaturePlaceAtt')
	ALTER TABLE [dbo].[tElsterBRM] ADD [dcAuthorisationSignaturePlaceAtt] varchar(50) NULL
