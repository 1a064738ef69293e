
-- ---- orders, matters, fees, invoices, reminders ---------------------------------------------

CREATE TABLE [dbo].[GebuehrenVerordnung_v4] (
	[GebV_Id] int NOT NULL,
	[GebV_Name] nvarchar(100) NULL,
	[GebV_Version] int NOT NULL,
	[flRechtsgrundlage] int NULL,
	CONSTRAINT [PK_GebuehrenVerordnung_v4] PRIMARY KEY CLUSTERED ([GebV_Id])
)
