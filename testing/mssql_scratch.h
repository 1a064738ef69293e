// The SQL Server suites' scratch database emptied: every relation, view, procedure and table of
// its own dropped, in that order, so that the next case starts from an empty database.
#pragma once

namespace dbu::testing {

inline constexpr const char* kEmptyScratchDatabase =
    "DECLARE @sql nvarchar(max) = N''\r\n"
    "SELECT @sql = @sql + N'ALTER TABLE ' + QUOTENAME(OBJECT_SCHEMA_NAME(parent_object_id)) + "
    "N'.' + QUOTENAME(OBJECT_NAME(parent_object_id)) + N' DROP CONSTRAINT ' + QUOTENAME(name) + "
    "N';' FROM sys.foreign_keys\r\n"
    "SELECT @sql = @sql + N'DROP VIEW ' + QUOTENAME(SCHEMA_NAME(schema_id)) + N'.' + "
    "QUOTENAME(name) + N';' FROM sys.views WHERE is_ms_shipped = 0\r\n"
    "SELECT @sql = @sql + N'DROP PROCEDURE ' + QUOTENAME(SCHEMA_NAME(schema_id)) + N'.' + "
    "QUOTENAME(name) + N';' FROM sys.procedures WHERE is_ms_shipped = 0\r\n"
    "SELECT @sql = @sql + N'DROP TABLE ' + QUOTENAME(SCHEMA_NAME(schema_id)) + N'.' + "
    "QUOTENAME(name) + N';' FROM sys.tables WHERE is_ms_shipped = 0\r\n"
    "EXEC sp_executesql @sql";

}  // namespace dbu::testing
