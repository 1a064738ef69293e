--------------------------------------------------------------------------------------
--- START 47311 Vollmachtsdatenbank 2.0 - Elster-Vollmachten: Unterschriftsdatum und -ort 
--- K. Hoffmann, 19.11.2019, DVD 20.01 Build 2
--------------------------------------------------------------------------------------
IF NOT EXISTS (SELECT * FROM sys.columns WHERE object_id = OBJECT_ID(N'[dbo].[tElsterBRM]') AND name = N'ddAuthorisationSignatureDateAtt')
	ALTER TABLE [dbo].[tElsterBRM] ADD [ddAuthorisationSignatureDateAtt] datetime NULL
