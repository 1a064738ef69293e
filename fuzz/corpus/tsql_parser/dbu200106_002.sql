CREATE VIEW [dbo].[XPD_System_ElsterBRMBasis]
AS
SELECT
	tElsterBrm.idElsterBRM,
	tElsterBrm.flPerson,
	tElsterBrm.flMitId,
	tElsterBrm.flPerson2,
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
	tElsterBrm.diVdbVersion,
	tElsterBrm.diAuthorisationPersonType
FROM tElsterBrm
WHERE (tElsterBrm.diVdbVersion = 0 OR (tElsterBrm.diVdbVersion = 1 AND tElsterBrm.diAuthorisationPersonType = 1 AND tElsterBrm.dlAntragsStatus = 2))
