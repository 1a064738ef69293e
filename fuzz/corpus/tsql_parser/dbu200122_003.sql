IF EXISTS (SELECT * FROM sys.indexes WHERE name = N'UD_IDX_KTX_TaxonomieZuordnung__IdRahmenkonto_IdTaxonomiePos' AND object_id = OBJECT_ID(N'[dbo].[KTX_TaxonomieZuordnung]'))
	DROP INDEX [UD_IDX_KTX_TaxonomieZuordnung__IdRahmenkonto_IdTaxonomiePos] ON [dbo].[KTX_TaxonomieZuordnung]
