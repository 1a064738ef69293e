--------------------------------------------------------------------------------------
--- ENDE 47618 Druckvorlage Rechnungsdetails: Eigenschaften der Ausgabesektionen 
--- M. Lehmann, 06.12.2019, DVD 20.01 Build 3
--------------------------------------------------------------------------------------
--------------------------------------------------------------------------------------
--- START 47655 Rechnung_v4: Kurzname, Name und Vorname des Mitarbeiters 
--- S. Krause, 09.12.2019, DVD 20.01 Build 3
--------------------------------------------------------------------------------------
IF NOT EXISTS (SELECT * FROM sys.columns WHERE object_id = OBJECT_ID(N'[dbo].[Rechnung_v4]') AND name = N'Mit_Kurzname')
BEGIN
	ALTER TABLE [dbo].[Rechnung_v4] ADD [Mit_Kurzname] varchar(50) NULL
	ALTER TABLE [dbo].[Rechnung_v4] ADD [Mit_Nachname] varchar(50) NULL
	ALTER TABLE [dbo].[Rechnung_v4] ADD [Mit_Vorname] varchar(50) NULL
	EXEC sys.sp_addextendedproperty @name = N'MS_Description', @value = N'Kurzname des Mitarbeiters', @level0type = N'SCHEMA', @level0name = N'dbo', @level1type = N'TABLE', @level1name = N'Rechnung_v4', @level2type = N'COLUMN', @level2name = N'Mit_Kurzname'
	EXEC sys.sp_addextendedproperty @name = N'MS_Description', @value = N'Name des Mitarbeiters', @level0type = N'SCHEMA', @level0name = N'dbo', @level1type = N'TABLE', @level1name = N'Rechnung_v4', @level2type = N'COLUMN', @level2name = N'Mit_Nachname'
	EXEC sys.sp_addextendedproperty @name = N'MS_Description', @value = N'Vorname des Mitarbeiters', @level0type = N'SCHEMA', @level0name = N'dbo', @level1type = N'TABLE', @level1name = N'Rechnung_v4', @level2type = N'COLUMN', @level2name = N'Mit_Vorname'
END
