IF EXISTS (SELECT * FROM sysobjects WHERE id = OBJECT_ID(N'[dbo].[SYSt_Principal]') AND xtype = 'U')
BEGIN
	EXEC SYSp_MetaTable_Persist @TableName = N'SYSt_Principal', @TableDescription = N'v20.01 - Benutzer in Rewe: Benutzer und Benutzergruppen mit ihren Anmeldedaten'
	EXEC SYSp_MetaColumn_Persist @TableName = N'SYSt_Principal', @ColumnName = N'SYSt_Principal_Id', @ColumnDescription = N'Primärschlüssel', @ColumnIDType = 0, @ColumnAnonymisieren = 0
	EXEC SYSp_MetaColumn_Persist @TableName = N'SYSt_Principal', @ColumnName = N'DisplayNameKey', @ColumnDescription = N'Name des Ressourceneintrags für den UI Text', @ColumnIDType = 0, @ColumnAnonymisieren = 0
	EXEC SYSp_MetaColumn_Persist @TableName = N'SYSt_Principal', @ColumnName = N'DisplayNameBaseKey', @ColumnDescription = N'Name der Ressourcendatei', @ColumnIDType = 0, @ColumnAnonymisieren = 0
	EXEC SYSp_MetaColumn_Persist @TableName = N'SYSt_Principal', @ColumnName = N'Ps_Id', @ColumnDescription = N'Id in Tabelle Person_V4 falls dieser Principal einen Benutzer darstellt', @ColumnIDType = 0, @ColumnAnonymisieren = 0
	EXEC SYSp_MetaColumn_Persist @TableName = N'SYSt_Principal', @ColumnName = N'Tm_Id', @ColumnDescription = N'Id in Tabelle Team falls dieser Principal eine Benutzergruppe darstellt', @ColumnIDType = 0, @ColumnAnonymisieren = 0
	EXEC SYSp_MetaColumn_Persist @TableName = N'SYSt_Principal', @ColumnName = N'IsGroup', @ColumnDescription = N'0 falls dieser Principal einen Benutzer darstellt, 1 falls dieser Principal eine Benutzergruppe dars', @ColumnIDType = 0, @ColumnAnonymisieren = 0
	EXEC SYSp_MetaColumn_Persist @TableName = N'SYSt_Principal', @ColumnName = N'IsAutoGroup', @ColumnDescription = N'0 falls alle Benutzer implizit Mitglied in dieser Gruppe sind, 0 sonst.', @ColumnIDType = 0, @ColumnAnonymisieren = 0
	EXEC SYSp_MetaColumn_Persist @TableName = N'SYSt_Principal', @ColumnName = N'WinAuthUserName', @ColumnDescription = N'Anmeldename des Windowsbenutzers der mit diesem Benutzer assoziiert wird.', @ColumnIDType = 0, @ColumnAnonymisieren = 0
	EXEC SYSp_MetaColumn_Persist @TableName = N'SYSt_Principal', @ColumnName = N'IsWinAuthEnabled', @ColumnDescription = N'Anmeldung erfolgt mit Windowsauthentifizierung', @ColumnIDType = 0, @ColumnAnonymisieren = 0
	EXEC SYSp_MetaColumn_Persist @TableName = N'SYSt_Principal', @ColumnName = N'DeleteFlag', @ColumnDescription = N'Löschflag: 0->OK, 1->Papierkorb, 2->Gelöscht', @ColumnIDType = 0, @ColumnAnonymisieren = 0
	EXEC SYSp_MetaColumn_Persist @TableName = N'SYSt_Principal', @ColumnName = N'IsAccCtrlAktiv', @ColumnDescription = N'Erweiterte Zugriffschutz auf Datenverzeichnis ist aktiv', @ColumnIDType = 0, @ColumnAnonymisieren = 0
	EXEC SYSp_MetaColumn_Persist @TableName = N'SYSt_Principal', @ColumnName = N'RowVersion', @ColumnDescription = N'Versionskennung für Datensätze', @ColumnIDType = 0, @ColumnAnonymisieren = 0
	EXEC SYSp_MetaColumn_Persist @TableName = N'SYSt_Principal', @ColumnName = N'IsSuperUser', @ColumnDescription = N'0->Normaler Benutzer, 1->Super-User', @ColumnIDType = 0, @ColumnAnonymisieren = 0
	EXEC SYSp_MetaIndex_Persist @TableName = N'SYSt_Principal', @ColumnName = N'SYSt_Principal_Id', @IndexName = N'PK_SYSt_Principal', @ColumnOrder = 1, @IndexOrder = 0, @IndexType = 4, @Description = N'Primärindex'
END
