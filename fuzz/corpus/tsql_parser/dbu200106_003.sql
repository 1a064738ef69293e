IF EXISTS (SELECT * FROM sysobjects WHERE id = OBJECT_ID(N'[dbo].[XPD_System_ElsterBRMListe]') AND xtype = 'V')
	DROP VIEW [dbo].[XPD_System_ElsterBRMListe]
