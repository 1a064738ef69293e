--------------------------------------------------------------------------------------
--- ENDE 48105 Elster: Startoption Auftragsliste in den Einstellungen (nur Setuptyp 1) 
--- S. Krause, 11.02.2020, DVD 20.01 Build 21
--------------------------------------------------------------------------------------
--------------------------------------------------------------------------------------
--- START 48131 Wiedervorlagen zu Aufträgen: Sachbearbeiter aus dem verantwortlichen Mitarbeiter des Auftrags 
--- M. Lehmann, 13.02.2020, DVD 20.01 Build 21
--------------------------------------------------------------------------------------
-- nur offene Aufträge: nicht verrechnet und Zustand unter 50
UPDATE tReminder SET flClerkId = tAuftrag.flMitarbeiter
FROM tAuftrag
WHERE tReminder.dcReminderType = N'Auftrag'
	AND CAST(tAuftrag.idAuftrag AS varchar(20)) = tReminder.dcApplicationData
	AND tAuftrag.flRechnung IS NULL
	AND tAuftrag.diZustand < 50
	AND tAuftrag.flMitarbeiter <> tReminder.flClerkId
