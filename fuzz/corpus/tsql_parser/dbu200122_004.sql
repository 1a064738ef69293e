CREATE NONCLUSTERED INDEX [UD_IDX_KTX_TaxonomieZuordnung__IdRahmenkonto_IdTaxonomiePos] ON [dbo].[KTX_TaxonomieZuordnung] ([IdRahmenkonto], [IdTaxonomiePos])
