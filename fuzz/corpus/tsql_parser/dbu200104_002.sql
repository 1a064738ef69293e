--------------------------------------------------------------------------------------
--- ENDE 47710 Protokollierung von Mitarbeiteränderungen: Protokollbereiche, protokollierte Tabellen, Einstellungen 
--- T. Wagner, 08.01.2020, DVD 20.01 Build 4
--------------------------------------------------------------------------------------
--------------------------------------------------------------------------------------
--- START 47744 Metadaten für SYSt_PrincipalGroup und SYSt_Principal 
--- A. Schulte, 10.01.2020, DVD 20.01 Build 4
--------------------------------------------------------------------------------------
IF EXISTS (SELECT * FROM sysobjects WHERE id = OBJECT_ID(N'[dbo].[SYSt_PrincipalGroup]') AND xtype = 'U')
BEGIN
	EXEC SYSp_MetaTable_Persist @TableName = N'SYSt_PrincipalGroup', @TableDescription = N'v19.01 - Benutzergruppen in Rewe: Zuordnung der Benutzer zu ihren Benutzergruppen'
	EXEC SYSp_MetaColumn_Persist @TableName = N'SYSt_PrincipalGroup', @ColumnName = N'SYSt_PrincipalGroup_Id', @ColumnDescription = N'Primärschlüssel', @ColumnIDType = 0, @ColumnAnonymisieren = 0
	EXEC SYSp_MetaColumn_Persist @TableName = N'SYSt_PrincipalGroup', @ColumnName = N'Parent_SYSt_Principal_Id', @ColumnDescription = N'ID der Benutzergruppe', @ColumnIDType = 0, @ColumnAnonymisieren = 0
	EXEC SYSp_MetaColumn_Persist @TableName = N'SYSt_PrincipalGroup', @ColumnName = N'Child_SYSt_Principal_Id', @ColumnDescription = N'Id des Benutzers', @ColumnIDType = 0, @ColumnAnonymisieren = 0
	EXEC SYSp_MetaColumn_Persist @TableName = N'SYSt_PrincipalGroup', @ColumnName = N'IsBoss', @ColumnDescription = N'Kennzeichen ob Teamleiter: 1-Teamleiter,0-Teammittglied', @ColumnIDType = 0, @ColumnAnonymisieren = 0
	EXEC SYSp_MetaColumn_Persist @TableName = N'SYSt_PrincipalGroup', @ColumnName = N'RowVersion', @ColumnDescription = N'RowVersion', @ColumnIDType = 0, @ColumnAnonymisieren = 0
	EXEC SYSp_MetaIndex_Persist @TableName = N'SYSt_PrincipalGroup', @ColumnName = N'SYSt_PrincipalGroup_Id', @IndexName = N'PK_SYSt_PrincipalGroup', @ColumnOrder = 1, @IndexOrder = 0, @IndexType = 4, @Description = N'Primärindex'
END
