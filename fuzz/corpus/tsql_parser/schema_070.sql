CREATE TABLE [dbo].[SYSt_PrincipalGroup] (
	[SYSt_PrincipalGroup_Id] int NOT NULL,
	[Parent_SYSt_Principal_Id] int NOT NULL,
	[Child_SYSt_Principal_Id] int NOT NULL,
	[IsBoss] bit NOT NULL CONSTRAINT [DF_SYSt_PrincipalGroup_IsBoss] DEFAULT (0),
	[RowVersion] int NULL,
	CONSTRAINT [PK_SYSt_PrincipalGroup] PRIMARY KEY CLUSTERED ([SYSt_PrincipalGroup_Id])
)
