-- Die Dokumente zuerst merken: das Löschen in tAEListe wirkt nicht auf DokumentInfo
CREATE TABLE #tGruppenaktionDokumente (DI_Id int NOT NULL)
INSERT INTO #tGruppenaktionDokumente (DI_Id)
SELECT DISTINCT DokumentInfo.DI_Id
FROM DokumentInfo
	INNER JOIN Dokumentvorlagen ON Dokumentvorlagen.DokV_ID = DokumentInfo.DokV_ID
	INNER JOIN tAEListe ON tAEListe.flDIId = DokumentInfo.DI_Id
WHERE Dokumentvorlagen.App_Id = 300
DELETE FROM tAEListe WHERE flDIId IN (SELECT DI_Id FROM #tGruppenaktionDokumente)
DELETE FROM DokumentInfo WHERE DI_Id IN (SELECT DI_Id FROM #tGruppenaktionDokumente)
DROP TABLE #tGruppenaktionDokumente
