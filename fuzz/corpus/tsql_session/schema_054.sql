CREATE TABLE [dbo].[tAngelegenheitTaetigkeit] (
	[idAngTat] int NOT NULL,
	[fiAng] int NOT NULL,
	[fiTat] int NOT NULL,
	CONSTRAINT [PK_tAngelegenheitTaetigkeit] PRIMARY KEY CLUSTERED ([idAngTat])
)
