
-- ---- persons, staff, clients ----------------------------------------------------------------

CREATE TABLE [dbo].[Person_v4] (
	[Ps_Id] int NOT NULL,
	[Ps_KurzName] nvarchar(50) NULL,
	[dcTIN] varchar(20) NULL,
	[Ps_GebDat] datetime NULL,
	CONSTRAINT [PK_Person_v4] PRIMARY KEY CLUSTERED ([Ps_Id])
)
