--------------------------------------------------------------------------------------
--- START 48210 Kontentaxonomie: Indizes auf KTX_Taxonomie und KTX_TaxonomieZuordnung 
--- A. Schulte, 25.02.2020, DVD 20.01 Build 22
--------------------------------------------------------------------------------------
IF EXISTS (SELECT * FROM sys.indexes WHERE name = N'UD_IDX_KTX_Taxonomie__ID_ParentId' AND object_id = OBJECT_ID(N'[dbo].[KTX_Taxonomie]'))
	DROP INDEX [UD_IDX_KTX_Taxonomie__ID_ParentId] ON [dbo].[KTX_Taxonomie]
