CREATE VIEW [dbo].[XPD_System_ElsterBRMListe]
AS
SELECT
	tElsterBrm.idElsterBRM,
	tTempMandantenBrowser.dlNr,
	tTempMandantenBrowser.dsKurzname,
	Personalie.Pl_Vorname,
	Personalie.Pl_Name,
	Personalie.Pl_Titel,
	Person_v4.dcTIN,
	Person_v4.Ps_GebDat,
	tElsterBrm.ddBearbeitetAm,
	tElsterBrm.diAenderungstyp,
	tElsterBrm.ddAntragsdatum,
	tElsterBrm.dcAntragsId,
	tElsterBrm.dcFreiCode,
	tElsterBrm.ddGueltigBis,
	tElsterBrm.diArtRecht,
	tElsterBrm.dcZertiName,
	tElsterBrm.dlAntragsStatus,
	tElsterBrm.dmFehlerText,
	tElsterBrm.dcTicket,
	tElsterBrm.ddAbruf,
	tElsterBrm.flPerson,
	tElsterBrm.flMitId,
	Pv4_Mitarbeiter.Ps_KurzName,
	tElsterBrm.flPerson2,
	tTempMandantenBrowser.dbKanzlei,
	tTempMandantenBrowser.flZustMitarb,
	tTempMandantenBrowser.ZustMitarbKurzname,
	tTempMandantenBrowser.flZustKanzlei,
	tElsterBrm.diVdbVersion,
	tElsterBrm.diAuthorisationPersonType
FROM tElsterBrm
	INNER JOIN tTempMandantenBrowser ON tElsterBrm.flPerson = tTempMandantenBrowser.idPerson
	INNER JOIN Person_v4 ON tElsterBrm.flPerson2 = Person_v4.Ps_Id
	INNER JOIN Person_v4 AS Pv4_Mitarbeiter ON tElsterBrm.flMitId = Pv4_Mitarbeiter.Ps_Id
	INNER JOIN Mandant_Zeit ON tTempMandantenBrowser.flPersonalieZeit = Mandant_Zeit.Zt_Id AND tElsterBrm.flPerson = tElsterBrm.flPerson2
	INNER JOIN Personalie ON Personalie.Pl_Id = Mandant_Zeit.Pl_Id
WHERE (tElsterBrm.diVdbVersion = 0 OR (tElsterBrm.diVdbVersion = 1 AND tElsterBrm.diAuthorisationPersonType = 1 AND tElsterBrm.dlAntragsStatus = 2))
UNION
SELECT
	tElsterBrm.idElsterBRM,
	tTempMandantenBrowser.dlNr,
	tTempMandantenBrowser.dsKurzname,
	Personalie.Pl_Vorname,
	CASE WHEN Personalie.Pl_Name = '' THEN PersonalieB.Pl_Name ELSE Personalie.Pl_Name END AS Pl_Name,
	Personalie.Pl_Titel,
	Person_v4.dcTIN,
	Person_v4.Ps_GebDat,
	tElsterBrm.ddBearbeitetAm,
	tElsterBrm.diAenderungstyp,
	tElsterBrm.ddAntragsdatum,
	tElsterBrm.dcAntragsId,
	tElsterBrm.dcFreiCode,
	tElsterBrm.ddGueltigBis,
	tElsterBrm.diArtRecht,
	tElsterBrm.dcZertiName,
	tElsterBrm.dlAntragsStatus,
	tElsterBrm.dmFehlerText,
	tElsterBrm.dcTicket,
	tElsterBrm.ddAbruf,
	tElsterBrm.flPerson,
	tElsterBrm.flMitId,
	Pv4_Mitarbeiter.Ps_KurzName,
	tElsterBrm.flPerson2,
	tTempMandantenBrowser.dbKanzlei,
	tTempMandantenBrowser.flZustMitarb,
	tTempMandantenBrowser.ZustMitarbKurzname,
	tTempMandantenBrowser.flZustKanzlei,
	tElsterBrm.diVdbVersion,
	tElsterBrm.diAuthorisationPersonType
FROM tElsterBrm
	INNER JOIN tTempMandantenBrowser ON tElsterBrm.flPerson = tTempMandantenBrowser.idPerson
	INNER JOIN Person_v4 ON tElsterBrm.flPerson2 = Person_v4.Ps_Id
	INNER JOIN Person_v4 AS Pv4_Mitarbeiter ON tElsterBrm.flMitId = Pv4_Mitarbeiter.Ps_Id
	INNER JOIN Lap_Zeit ON tTempMandantenBrowser.flPersonalieZeit = Lap_Zeit.Zt_Id AND tElsterBrm.flPerson <> tElsterBrm.flPerson2
	INNER JOIN Personalie ON Personalie.Pl_Id = Lap_Zeit.Pl_Id
	INNER JOIN Personalie AS PersonalieB ON PersonalieB.Ps_Id = tElsterBrm.flPerson
WHERE (tElsterBrm.diVdbVersion = 0 OR (tElsterBrm.diVdbVersion = 1 AND tElsterBrm.diAuthorisationPersonType = 1 AND tElsterBrm.dlAntragsStatus = 2))
