
-- ---- client portal, Elster ------------------------------------------------------------------

CREATE TABLE [dbo].[PortalConversation] (
	[idConversation] int IDENTITY(1,1) NOT NULL,
	[MsgGuid] varchar(40) NULL,
	[flIdMandant] int NULL,
	CONSTRAINT [PK_PortalConversation] PRIMARY KEY CLUSTERED ([idConversation])
)
