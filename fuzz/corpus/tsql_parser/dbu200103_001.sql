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
