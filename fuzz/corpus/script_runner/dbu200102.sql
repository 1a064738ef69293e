--------------------------------------------------------------------------------------
--- START 47311 Vollmachtsdatenbank 2.0 - Elster-Vollmachten: Unterschriftsdatum und -ort 
--- K. Hoffmann, 19.11.2019, DVD 20.01 Build 2
--------------------------------------------------------------------------------------
IF NOT EXISTS (SELECT * FROM sys.columns WHERE object_id = OBJECT_ID(N'[dbo].[tElsterBRM]') AND name = N'ddAuthorisationSignatureDateAtt')
	ALTER TABLE [dbo].[tElsterBRM] ADD [ddAuthorisationSignatureDateAtt] datetime NULL
GO
IF NOT EXISTS (SELECT * FROM sys.columns WHERE object_id = OBJECT_ID(N'[dbo].[tElsterBRM]') AND name = N'dcAuthorisationSignaturePlaceAtt')
	ALTER TABLE [dbo].[tElsterBRM] ADD [dcAuthorisationSignaturePlaceAtt] varchar(50) NULL
GO
--------------------------------------------------------------------------------------
--- ENDE 47311 Vollmachtsdatenbank 2.0 - Elster-Vollmachten: Unterschriftsdatum und -ort 
--- K. Hoffmann, 19.11.2019, DVD 20.01 Build 2
--------------------------------------------------------------------------------------
--------------------------------------------------------------------------------------
--- START 47312 Vollmachtsdatenbank 2.0 - Sichten XPD_System_ElsterVVWBasis und XPD_System_ElsterVVWListe 
--- K. Hoffmann, 19.11.2019, DVD 20.01 Build 2
--------------------------------------------------------------------------------------
IF EXISTS (SELECT * FROM sysobjects WHERE id = OBJECT_ID(N'[dbo].[XPD_System_ElsterVVWBasis]') AND xtype = 'V')
	DROP VIEW [dbo].[XPD_System_ElsterVVWBasis]
GO
CREATE VIEW [dbo].[XPD_System_ElsterVVWBasis]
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
	tElsterBrm.dlOrganisationId,
	tElsterBrm.dlAuthorisationId,
	tElsterBrm.diAuthorisationPersonType,
	tElsterBrm.[ddAuthorisationGültigVon],
	tElsterBrm.dlAuthorisationAnnouncementId,
	tElsterBrm.dmAuthorisationExclusion,
	tElsterBrm.diAuthorisationTransferStatus,
	tElsterBrm.ddAuthorisationTransferDate,
	tElsterBrm.diAuthorisationIsEnforcement,
	tElsterBrm.diAuthorisationIsTaxAssessment,
	tElsterBrm.diAuthorisationIsDeletePreviousAuthorisation,
	tElsterBrm.diAuthorisationIsUnlimitedDataRetrieval,
	tElsterBrm.diAuthorisationIsSubauthorisation,
	tElsterBrm.ddAuthorisationSignatureDate,
	tElsterBrm.dcAuthorisationSignaturePlace,
	tElsterBrm.dmAuthorisationOverviewTransfer_status_message,
	tElsterBrm.diAuthorisationOverviewPrefilled_tax_return_status,
	tElsterBrm.dmAuthorisationOverviewPrefilled_tax_return_status_message,
	tElsterBrm.ddAuthorisationOverviewChanged,
	tElsterBrm.diVdbVersion,
	tElsterBrm.diTransferStatusToVdb,
	tElsterBrm.ddLastSynchronisationAt,
	tElsterBrm.diLastSynchronisationBy,
	tElsterBrm.dlRefMandantNr1,
	tElsterBrm.dlRefMandantNr2,
	tElsterBrm.dcAuthorisationOriginalDocumentLocation,
	tElsterBrm.dcAuthorisationGeneratedDocumentLocation,
	tElsterBrm.ddAuthorisationSignatureDateAtt,
	tElsterBrm.dcAuthorisationSignaturePlaceAtt
FROM tElsterBrm
WHERE tElsterBrm.diVdbVersion = 1
GO
IF EXISTS (SELECT * FROM sysobjects WHERE id = OBJECT_ID(N'[dbo].[XPD_System_ElsterVVWListe]') AND xtype = 'V')
	DROP VIEW [dbo].[XPD_System_ElsterVVWListe]
GO
-- Mandant selbst (flPerson = flPerson2) und Ehegatte bzw. Lebenspartner (flPerson <> flPerson2)
CREATE VIEW [dbo].[XPD_System_ElsterVVWListe]
AS
SELECT
	tElsterBrm.idElsterBRM,
	tTempMandantenBrowser.dlNr,
	tTempMandantenBrowser.dsKurzname,
	Personalie.Pl_Bezeichnung,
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
	tElsterBrm.dlOrganisationId,
	tElsterBrm.dlAuthorisationId,
	tElsterBrm.diAuthorisationPersonType,
	tElsterBrm.[ddAuthorisationGültigVon],
	tElsterBrm.dlAuthorisationAnnouncementId,
	tElsterBrm.dmAuthorisationExclusion,
	tElsterBrm.diAuthorisationTransferStatus,
	tElsterBrm.ddAuthorisationTransferDate,
	tElsterBrm.diAuthorisationIsEnforcement,
	tElsterBrm.diAuthorisationIsTaxAssessment,
	tElsterBrm.diAuthorisationIsDeletePreviousAuthorisation,
	tElsterBrm.diAuthorisationIsUnlimitedDataRetrieval,
	tElsterBrm.diAuthorisationIsSubauthorisation,
	tElsterBrm.ddAuthorisationSignatureDate,
	tElsterBrm.dcAuthorisationSignaturePlace,
	tElsterBrm.dmAuthorisationOverviewTransfer_status_message,
	tElsterBrm.diAuthorisationOverviewPrefilled_tax_return_status,
	tElsterBrm.dmAuthorisationOverviewPrefilled_tax_return_status_message,
	tElsterBrm.ddAuthorisationOverviewChanged,
	tElsterBrm.diVdbVersion,
	tElsterBrm.diTransferStatusToVdb,
	tElsterBrm.ddLastSynchronisationAt,
	tElsterBrm.diLastSynchronisationBy,
	tElsterBrm.dlRefMandantNr1,
	tElsterBrm.dlRefMandantNr2,
	tElsterBrm.dcAuthorisationOriginalDocumentLocation,
	tElsterBrm.dcAuthorisationGeneratedDocumentLocation,
	tElsterBrm.flPerson,
	tElsterBrm.flMitId,
	Pv4_Mitarbeiter.Ps_KurzName,
	tElsterBrm.flPerson2,
	tTempMandantenBrowser.dbKanzlei,
	tTempMandantenBrowser.flZustMitarb,
	tTempMandantenBrowser.ZustMitarbKurzname,
	tTempMandantenBrowser.flZustKanzlei,
	tElsterBrm.ddAuthorisationSignatureDateAtt,
	tElsterBrm.dcAuthorisationSignaturePlaceAtt
FROM tElsterBrm
	INNER JOIN tTempMandantenBrowser ON tElsterBrm.flPerson = tTempMandantenBrowser.idPerson
	INNER JOIN Person_v4 ON tElsterBrm.flPerson2 = Person_v4.Ps_Id
	INNER JOIN Person_v4 AS Pv4_Mitarbeiter ON tElsterBrm.flMitId = Pv4_Mitarbeiter.Ps_Id
	INNER JOIN Mandant_Zeit ON tTempMandantenBrowser.flPersonalieZeit = Mandant_Zeit.Zt_Id AND tElsterBrm.flPerson = tElsterBrm.flPerson2
	INNER JOIN Personalie ON Personalie.Pl_Id = Mandant_Zeit.Pl_Id
WHERE tElsterBrm.diVdbVersion = 1
UNION
SELECT
	tElsterBrm.idElsterBRM,
	tTempMandantenBrowser.dlNr,
	tTempMandantenBrowser.dsKurzname,
	Personalie.Pl_Bezeichnung,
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
	tElsterBrm.dlOrganisationId,
	tElsterBrm.dlAuthorisationId,
	tElsterBrm.diAuthorisationPersonType,
	tElsterBrm.[ddAuthorisationGültigVon],
	tElsterBrm.dlAuthorisationAnnouncementId,
	tElsterBrm.dmAuthorisationExclusion,
	tElsterBrm.diAuthorisationTransferStatus,
	tElsterBrm.ddAuthorisationTransferDate,
	tElsterBrm.diAuthorisationIsEnforcement,
	tElsterBrm.diAuthorisationIsTaxAssessment,
	tElsterBrm.diAuthorisationIsDeletePreviousAuthorisation,
	tElsterBrm.diAuthorisationIsUnlimitedDataRetrieval,
	tElsterBrm.diAuthorisationIsSubauthorisation,
	tElsterBrm.ddAuthorisationSignatureDate,
	tElsterBrm.dcAuthorisationSignaturePlace,
	tElsterBrm.dmAuthorisationOverviewTransfer_status_message,
	tElsterBrm.diAuthorisationOverviewPrefilled_tax_return_status,
	tElsterBrm.dmAuthorisationOverviewPrefilled_tax_return_status_message,
	tElsterBrm.ddAuthorisationOverviewChanged,
	tElsterBrm.diVdbVersion,
	tElsterBrm.diTransferStatusToVdb,
	tElsterBrm.ddLastSynchronisationAt,
	tElsterBrm.diLastSynchronisationBy,
	tElsterBrm.dlRefMandantNr1,
	tElsterBrm.dlRefMandantNr2,
	tElsterBrm.dcAuthorisationOriginalDocumentLocation,
	tElsterBrm.dcAuthorisationGeneratedDocumentLocation,
	tElsterBrm.flPerson,
	tElsterBrm.flMitId,
	Pv4_Mitarbeiter.Ps_KurzName,
	tElsterBrm.flPerson2,
	tTempMandantenBrowser.dbKanzlei,
	tTempMandantenBrowser.flZustMitarb,
	tTempMandantenBrowser.ZustMitarbKurzname,
	tTempMandantenBrowser.flZustKanzlei,
	tElsterBrm.ddAuthorisationSignatureDateAtt,
	tElsterBrm.dcAuthorisationSignaturePlaceAtt
FROM tElsterBrm
	INNER JOIN tTempMandantenBrowser ON tElsterBrm.flPerson = tTempMandantenBrowser.idPerson
	INNER JOIN Person_v4 ON tElsterBrm.flPerson2 = Person_v4.Ps_Id
	INNER JOIN Person_v4 AS Pv4_Mitarbeiter ON tElsterBrm.flMitId = Pv4_Mitarbeiter.Ps_Id
	INNER JOIN Lap_Zeit ON tTempMandantenBrowser.flPersonalieZeit = Lap_Zeit.Zt_Id AND tElsterBrm.flPerson <> tElsterBrm.flPerson2
	INNER JOIN Personalie ON Personalie.Pl_Id = Lap_Zeit.Pl_Id
	INNER JOIN Personalie AS PersonalieB ON PersonalieB.Ps_Id = tElsterBrm.flPerson
WHERE tElsterBrm.diVdbVersion = 1
GO
--------------------------------------------------------------------------------------
--- ENDE 47312 Vollmachtsdatenbank 2.0 - Sichten XPD_System_ElsterVVWBasis und XPD_System_ElsterVVWListe 
--- K. Hoffmann, 19.11.2019, DVD 20.01 Build 2
--------------------------------------------------------------------------------------