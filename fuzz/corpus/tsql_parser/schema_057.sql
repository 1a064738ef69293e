CREATE TABLE [dbo].[tReminder] (
	[idReminder] int NOT NULL,
	[dcReminderType] nvarchar(50) NOT NULL,
	[dcApplicationData] nvarchar(200) NULL,
	[flClerkId] int NULL,
	[ddDue] datetime NULL,
	CONSTRAINT [PK_tReminder] PRIMARY KEY CLUSTERED ([idReminder])
)
