
-- ---- principals (present in installations that use the newer rights model) ------------------

CREATE TABLE [dbo].[SYSt_Principal] (
	[SYSt_Principal_Id] int NOT NULL,
	[DisplayNameKey] nvarchar(100) NULL,
	[DisplayNameBaseKey] nvarchar(200) NULL,
	[Ps_Id] int NULL,
	[Tm_Id] int NULL,
	[IsGroup] bit NOT NULL CONSTRAINT [DF_SYSt_Principal_IsGroup] DEFAULT (0),
	[IsAutoGroup] bit NOT NULL CONSTRAINT [DF_SYSt_Principal_IsAutoGroup] DEFAULT (0),
	[WinAuthUserName] nvarchar(200) NULL,
	[IsWinAuthEnabled] bit NOT NULL CONSTRAINT [DF_SYSt_Principal_IsWinAuthEnabled] DEFAULT (0),
	[DeleteFlag] int NOT NULL CONSTRAINT [DF_SYSt_Principal_DeleteFlag] DEFAULT (0),
	[IsAccCtrlAktiv] bit NOT NULL CONSTRAINT [DF_SYSt_Principal_IsAccCtrlAktiv] DEFAULT (0),
	[RowVersion] int NULL,
	[IsSuperUser] bit NOT NULL CONSTRAINT [DF_SYSt_Principal_IsSuperUser] DEFAULT (0),
	CONSTRAINT [PK_SYSt_Principal] PRIMARY KEY CLUSTERED ([SYSt_Principal_Id])
)
