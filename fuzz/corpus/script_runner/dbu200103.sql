--------------------------------------------------------------------------------------
--- START 47520 Auftragsliste: Tabelle tAuftragAuswertung für per SP ermittelte Gebührensummen 
--- S. Krause, 03.12.2019, DVD 20.01 Build 3
--------------------------------------------------------------------------------------
-- Tabelle, Beziehungen, Beschreibungen und Index in einem Schritt
IF NOT EXISTS (SELECT * FROM sysobjects WHERE id = OBJECT_ID(N'[dbo].[tAuftragAuswertung]') AND xtype = 'U')
BEGIN
	CREATE TABLE [dbo].[tAuftragAuswertung] (
		[idAuftragAuswertung] int IDENTITY(1,1) NOT NULL,
		[flDokumentInfo] int NOT NULL,
		[flAngemMitarbeiter] int NOT NULL,
		[flAuftrag] int NOT NULL,
		[pcVerrechSummeInPeriode] money NULL,
		[pcVerrechSummeNotInPeriode] money NULL,
		CONSTRAINT [PK_tAuftragAuswertung] PRIMARY KEY CLUSTERED ([idAuftragAuswertung])
	)
	ALTER TABLE [dbo].[tAuftragAuswertung] WITH CHECK ADD CONSTRAINT [FK_DokumentInfo_tAuftragAuswertung] FOREIGN KEY ([flDokumentInfo]) REFERENCES [dbo].[DokumentInfo] ([DI_Id]) ON DELETE CASCADE
	ALTER TABLE [dbo].[tAuftragAuswertung] CHECK CONSTRAINT [FK_DokumentInfo_tAuftragAuswertung]
	ALTER TABLE [dbo].[tAuftragAuswertung] WITH NOCHECK ADD CONSTRAINT [FK_Person_v4_tAuftragAuswertung] FOREIGN KEY ([flAngemMitarbeiter]) REFERENCES [dbo].[Person_v4] ([Ps_Id]) NOT FOR REPLICATION
	ALTER TABLE [dbo].[tAuftragAuswertung] NOCHECK CONSTRAINT [FK_Person_v4_tAuftragAuswertung]
	ALTER TABLE [dbo].[tAuftragAuswertung] WITH NOCHECK ADD CONSTRAINT [FK_tAuftrag_tAuftragAuswertung] FOREIGN KEY ([flAuftrag]) REFERENCES [dbo].[tAuftrag] ([idAuftrag]) NOT FOR REPLICATION
	ALTER TABLE [dbo].[tAuftragAuswertung] NOCHECK CONSTRAINT [FK_tAuftrag_tAuftragAuswertung]
	EXEC sys.sp_addextendedproperty @name = N'MS_Description', @value = N'eindeutige Id für Tabelle tAuftragAuswertung', @level0type = N'SCHEMA', @level0name = N'dbo', @level1type = N'TABLE', @level1name = N'tAuftragAuswertung', @level2type = N'COLUMN', @level2name = N'idAuftragAuswertung'
	EXEC sys.sp_addextendedproperty @name = N'MS_Description', @value = N'Fremdschlüssel für Tabelle DokumentInfo (DI_Id)', @level0type = N'SCHEMA', @level0name = N'dbo', @level1type = N'TABLE', @level1name = N'tAuftragAuswertung', @level2type = N'COLUMN', @level2name = N'flDokumentInfo'
	EXEC sys.sp_addextendedproperty @name = N'MS_Description', @value = N'Angemeldeter Mitarbeiter: Fremdschlüssel für Tabelle Person_v4 (Ps_Id)', @level0type = N'SCHEMA', @level0name = N'dbo', @level1type = N'TABLE', @level1name = N'tAuftragAuswertung', @level2type = N'COLUMN', @level2name = N'flAngemMitarbeiter'
	EXEC sys.sp_addextendedproperty @name = N'MS_Description', @value = N'Fremdschlüssel für Tabelle tAuftrag (idAuftrag)', @level0type = N'SCHEMA', @level0name = N'dbo', @level1type = N'TABLE', @level1name = N'tAuftragAuswertung', @level2type = N'COLUMN', @level2name = N'flAuftrag'
	EXEC sys.sp_addextendedproperty @name = N'MS_Description', @value = N'verrechnete Gebührensumme innerhalb der Abrechnungsperiode', @level0type = N'SCHEMA', @level0name = N'dbo', @level1type = N'TABLE', @level1name = N'tAuftragAuswertung', @level2type = N'COLUMN', @level2name = N'pcVerrechSummeInPeriode'
	EXEC sys.sp_addextendedproperty @name = N'MS_Description', @value = N'verrechnete Gebührensumme außerhalb der Abrechnungsperiode', @level0type = N'SCHEMA', @level0name = N'dbo', @level1type = N'TABLE', @level1name = N'tAuftragAuswertung', @level2type = N'COLUMN', @level2name = N'pcVerrechSummeNotInPeriode'
	EXEC sys.sp_addextendedproperty @name = N'MS_Description', @value = N'20.1 Tabelle zur Speicherung zusätzlich per SP ermittelter Infos für die Auftragsliste: je Dokument, angemeldetem Mitarbeiter und Auftrag die verrechneten Gebührensummen innerhalb und außerhalb der Abrechnungsperiode', @level0type = N'SCHEMA', @level0name = N'dbo', @level1type = N'TABLE', @level1name = N'tAuftragAuswertung'
	CREATE UNIQUE NONCLUSTERED INDEX [IDX_UNIQUE_tAuftragAuswertung_flDokumentInfo_flAngemMitarbeiter_flAuftrag] ON [dbo].[tAuftragAuswertung] ([flDokumentInfo], [flAngemMitarbeiter], [flAuftrag])
END
GO
--------------------------------------------------------------------------------------
--- ENDE 47520 Auftragsliste: Tabelle tAuftragAuswertung für per SP ermittelte Gebührensummen 
--- S. Krause, 03.12.2019, DVD 20.01 Build 3
--------------------------------------------------------------------------------------
--------------------------------------------------------------------------------------
--- START 47602 Korrektur Mitarbeitertyp in Mitarbeiter_Zeit_v4 (nur Setuptyp 1) 
--- M. Lehmann, 05.12.2019, DVD 20.01 Build 3
--------------------------------------------------------------------------------------
IF EXISTS (SELECT * FROM Einstellungen WHERE Ein_Schluessel = N'InfoSetupTyp' AND Ein_String = N'1')
	UPDATE Mitarbeiter_Zeit_v4 SET dlType = 1 WHERE dlType = 0
GO
--------------------------------------------------------------------------------------
--- ENDE 47602 Korrektur Mitarbeitertyp in Mitarbeiter_Zeit_v4 (nur Setuptyp 1) 
--- M. Lehmann, 05.12.2019, DVD 20.01 Build 3
--------------------------------------------------------------------------------------
--------------------------------------------------------------------------------------
--- START 47618 Druckvorlage Rechnungsdetails: Eigenschaften der Ausgabesektionen 
--- M. Lehmann, 06.12.2019, DVD 20.01 Build 3
--------------------------------------------------------------------------------------
UPDATE Dokumentvorlagen SET DokV_PropString = N'<?xml version="1.0"?><PROPCOL VERSIONOFFORMAT="103" VERSIONOFDATA="0"><ELEMENT NAME="bInheritProperties" VBTYPE="11" VALUE="-1" DEFAULT="-1"/><ELEMENT NAME="sOutSecName" VBTYPE="8" VALUE="BillingListGew|BillingListPriv|BillingListDifin|BillingListApp|BillingListSVMeld|BillingDetail" DEFAULT=""/><ELEMENT NAME="lOutSecAttr" VBTYPE="8" VALUE="0|0|0|0|0|0" DEFAULT=""/><ELEMENT NAME="lOutSecType" VBTYPE="8" VALUE="0|0|0|0|0|0" DEFAULT=""/><ELEMENT NAME="sOutSecFileFilter" VBTYPE="8" VALUE="Active Reports Vorlagen Rechnungdetails (gewerbl.)(BillingListGew.rpx)+BillingListGew*.rpx+Alle Active Reports Vorlagen (*.rpx)+*.rpx|Active Reports Vorlagen Rechnungdetails (privat)(BillingListPriv.rpx)+BillingListPriv*.rpx+Alle Active Reports Vorlagen (*.rpx)+*.rpx|Active Reports Vorlagen Rechnungdetails (Difin)(BillingListDifin.rpx)+BillingListDifin*.rpx+Alle Active Reports Vorlagen (*.rpx)+*.rpx|Active Reports Vorlagen Rechnungdetails (KWP Apps)(BillingListApp.rpx)+BillingListApp*.rpx+Alle Active Reports Vorlagen (*.rpx)+*.rpx|Active Reports Vorlagen Rechnungdetails (SV Meldungen)(BillingListSVMeld.rpx)+BillingListSVMeld*.rpx+Alle Active Reports Vorlagen (*.rpx)+*.rpx|Active Reports Vorlagen Rechnungdetail (BillingDetail*.rpx)+BillingDetail*.rpx+Alle Active Reports Vorlagen (*.rpx)+*.rpx" DEFAULT=""/><ELEMENT NAME="sOutSecFileName" VBTYPE="8" VALUE="BillingListGew.rpx|BillingListPriv.rpx|BillingListDifin.rpx|BillingListApp.rpx|BillingListSVMeld.rpx|BillingDetail.rpx" DEFAULT=""/><ELEMENT NAME="sOutSecFilePath" VBTYPE="8" VALUE="|||||" DEFAULT=""/></PROPCOL>'
WHERE App_Id = 1000028 AND DokV_Original = -1
GO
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
GO
--------------------------------------------------------------------------------------
--- ENDE 47655 Rechnung_v4: Kurzname, Name und Vorname des Mitarbeiters 
--- S. Krause, 09.12.2019, DVD 20.01 Build 3
--------------------------------------------------------------------------------------