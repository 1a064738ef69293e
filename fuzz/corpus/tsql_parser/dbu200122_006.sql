UPDATE tZBRBuchungssatz SET ZbrRatingInfo = REPLACE(ZbrRatingInfo, N'and 0)', N'und 0)')
WHERE CHARINDEX(N'and 0)', ZbrRatingInfo) > 0
