--------------------------------------------------------------------------------------
--- START 47802 Elster-Vollmachten: Sichten XPD_System_ElsterBRMBasis und XPD_System_ElsterBRMListe nur mit genehmigten Datensätzen von Steuerpflichtigem und Ehegatte 
--- K. Hoffmann, 23.01.2020, DVD 20.01 Build 6
--------------------------------------------------------------------------------------
IF EXISTS (SELECT * FROM sysobjects WHERE id = OBJECT_ID(N'[dbo].[XPD_System_ElsterBRMBasis]') AND xtype = 'V')
	DROP VIEW [dbo].[XPD_System_ElsterBRMBasis]
