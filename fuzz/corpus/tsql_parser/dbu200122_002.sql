CREATE NONCLUSTERED INDEX [UD_IDX_KTX_Taxonomie__ID_ParentId] ON [dbo].[KTX_Taxonomie] ([Id], [ParentId]) INCLUDE ([KTXKey], [Bezeichnung], [KTXSchema])
