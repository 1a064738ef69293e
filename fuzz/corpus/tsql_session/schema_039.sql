CREATE TABLE [dbo].[TeamMitarbeiter] ([TmMit_ID] int NOT NULL, [TmMit_TmID] int NOT NULL, [TmMit_PsId] int NOT NULL, CONSTRAINT [PK_TeamMitarbeiter] PRIMARY KEY CLUSTERED ([TmMit_ID]))
