--------------------------------------------------------------------------------------
--- ENDE 48131 Wiedervorlagen zu Aufträgen: Sachbearbeiter aus dem verantwortlichen Mitarbeiter des Auftrags 
--- M. Lehmann, 13.02.2020, DVD 20.01 Build 21
--------------------------------------------------------------------------------------
--------------------------------------------------------------------------------------
--- START 48140 Gruppenaktionen Mandanten: Dokumente nicht auslagern und aus der Ausgabeliste entfernen 
--- M. Lehmann, 14.02.2020, DVD 20.01 Build 21
--------------------------------------------------------------------------------------
UPDATE Dokumentvorlagen SET dlDvAuslagern = 0 WHERE App_Id = 300
