--------------------------------------------------------------------------------------
--- ENDE 47311 Vollmachtsdatenbank 2.0 - Elster-Vollmachten: Unterschriftsdatum und -ort 
--- K. Hoffmann, 19.11.2019, DVD 20.01 Build 2
--------------------------------------------------------------------------------------
--------------------------------------------------------------------------------------
--- START 47312 Vollmachtsdatenbank 2.0 - Sichten XPD_System_ElsterVVWBasis und XPD_System_ElsterVVWListe 
--- K. Hoffmann, 19.11.2019, DVD 20.01 Build 2
--------------------------------------------------------------------------------------
IF EXISTS (SELECT * FROM sysobjects WHERE id = OBJECT_ID(N'[dbo].[XPD_System_ElsterVVWBasis]') AND xtype = 'V')
	DROP VIEW [dbo].[XPD_System_ElsterVVWBasis]
