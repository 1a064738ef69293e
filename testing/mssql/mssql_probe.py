#!/usr/bin/env python3
"""Connects to the SQL Server named by DBUPDATE_TEST_MSSQL (an ODBC connection string, read from
the environment only, so that it never stands on a command line) through unixODBC and prints what
the evidence of a run records: the driver, its version, the server product and SELECT @@VERSION.

Exit 0 with the facts on stdout; exit 1 with one line on stderr naming the reason (the driver's
diagnostics, with the password removed) when no connection or query succeeds."""
import ctypes
import ctypes.util
import os
import re
import sys

SQL_HANDLE_ENV, SQL_HANDLE_DBC, SQL_HANDLE_STMT = 1, 2, 3
SQL_ATTR_ODBC_VERSION, SQL_OV_ODBC3 = 200, 3
SQL_ATTR_LOGIN_TIMEOUT = 103
SQL_DRIVER_NOPROMPT = 0
SQL_DRIVER_NAME, SQL_DRIVER_VER, SQL_DBMS_NAME, SQL_DBMS_VER = 6, 7, 17, 18
SQL_C_CHAR = 1
SQL_NTS = -3


def masked(text):
    """Every password-like attribute of a connection string replaced by ***."""
    return re.sub(r"(?i)\b(pwd|password)\s*=\s*(\{(?:[^}]|\}\})*\}|[^;]*)", r"\1=***", text)


class Odbc:
    def __init__(self):
        name = ctypes.util.find_library("odbc") or "libodbc.so.2"
        self.lib = ctypes.CDLL(name)
        self.env = ctypes.c_void_p()
        self.dbc = ctypes.c_void_p()

    def ok(self, rc):
        return rc in (0, 1)  # SQL_SUCCESS, SQL_SUCCESS_WITH_INFO

    def diagnostics(self, kind, handle):
        out = []
        state = ctypes.create_string_buffer(6)
        text = ctypes.create_string_buffer(1024)
        native = ctypes.c_int()
        length = ctypes.c_short()
        for record in range(1, 10):
            rc = self.lib.SQLGetDiagRec(kind, handle, record, state, ctypes.byref(native), text,
                                         len(text), ctypes.byref(length))
            if not self.ok(rc):
                break
            out.append("%s (SQLSTATE %s, native %d)" % (text.value.decode(errors="replace"),
                                                        state.value.decode(errors="replace"),
                                                        native.value))
        return "; ".join(out) or "no diagnostics from the driver"

    def connect(self, connection, timeout):
        self.lib.SQLAllocHandle(SQL_HANDLE_ENV, None, ctypes.byref(self.env))
        self.lib.SQLSetEnvAttr(self.env, SQL_ATTR_ODBC_VERSION, ctypes.c_void_p(SQL_OV_ODBC3), 0)
        self.lib.SQLAllocHandle(SQL_HANDLE_DBC, self.env, ctypes.byref(self.dbc))
        self.lib.SQLSetConnectAttr(self.dbc, SQL_ATTR_LOGIN_TIMEOUT, ctypes.c_void_p(timeout), 0)
        out = ctypes.create_string_buffer(2048)
        length = ctypes.c_short()
        rc = self.lib.SQLDriverConnect(self.dbc, None, connection.encode(), SQL_NTS, out,
                                       len(out), ctypes.byref(length), SQL_DRIVER_NOPROMPT)
        if not self.ok(rc):
            raise RuntimeError(self.diagnostics(SQL_HANDLE_DBC, self.dbc))

    def info(self, what):
        buf = ctypes.create_string_buffer(512)
        length = ctypes.c_short()
        rc = self.lib.SQLGetInfo(self.dbc, what, buf, len(buf), ctypes.byref(length))
        return buf.value.decode(errors="replace") if self.ok(rc) else ""

    def scalar(self, sql):
        stmt = ctypes.c_void_p()
        self.lib.SQLAllocHandle(SQL_HANDLE_STMT, self.dbc, ctypes.byref(stmt))
        try:
            if not self.ok(self.lib.SQLExecDirect(stmt, sql.encode(), SQL_NTS)):
                raise RuntimeError(self.diagnostics(SQL_HANDLE_STMT, stmt))
            if not self.ok(self.lib.SQLFetch(stmt)):
                raise RuntimeError("%s returned no row" % sql)
            buf = ctypes.create_string_buffer(4096)
            length = ctypes.c_long()
            if not self.ok(self.lib.SQLGetData(stmt, 1, SQL_C_CHAR, buf, len(buf),
                                               ctypes.byref(length))):
                raise RuntimeError(self.diagnostics(SQL_HANDLE_STMT, stmt))
            return buf.value.decode(errors="replace")
        finally:
            self.lib.SQLFreeHandle(SQL_HANDLE_STMT, stmt)


def main():
    connection = os.environ.get("DBUPDATE_TEST_MSSQL", "")
    if not connection:
        print("mssql_probe: DBUPDATE_TEST_MSSQL holds no connection string", file=sys.stderr)
        return 2
    timeout = int(os.environ.get("DBU_MSSQL_LOGIN_TIMEOUT", "15"))
    odbc = Odbc()
    try:
        odbc.connect(connection, timeout)
        facts = [
            ("Connection", masked(connection)),
            ("Driver", odbc.info(SQL_DRIVER_NAME)),
            ("Driver version", odbc.info(SQL_DRIVER_VER)),
            ("Server product", "%s %s" % (odbc.info(SQL_DBMS_NAME), odbc.info(SQL_DBMS_VER))),
            ("Database", odbc.scalar("SELECT DB_NAME()")),
            ("SELECT @@VERSION", odbc.scalar("SELECT @@VERSION")),
        ]
    except RuntimeError as e:
        print("mssql_probe: cannot reach SQL Server at %s: %s" % (masked(connection),
                                                                  masked(str(e))), file=sys.stderr)
        return 1
    for name, value in facts:
        print("%s: %s" % (name, value))
    return 0


if __name__ == "__main__":
    sys.exit(main())
