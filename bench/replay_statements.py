#!/usr/bin/env python3
"""Reads a DBU_SQL_TRACE=1 transcript on stdin and writes a script for the sqlite3 shell that hands
SQLite what the traced run handed it on the database's connection, in the same order and with the
bound values in place: the session's settings (foreign keys, synchronous, the write-ahead log),
the host's own statements (its reads, the write probe) and every statement of the update, reads
included. Nothing is left out and nothing is rewritten.

The script first loads the T-SQL layer's SQL functions (bench/replay_functions.cpp, its path the
first argument), so that the statements calling them run in the shell too, doing the same work.
The last line finalizes the functions' own prepared statements, as the session does before it
closes, so that the shell closes the file as the update does. Statements SQLite ran inside another one (lines "SQLite: -- ...": a lookup of OBJECT_ID, a
trigger) are not statements of their own: the outer statement runs them again. Lines of another
connection or file ("SQLite <file>: ...", a backup and its check) are refused: replay the trace of
an update with --no-backup --skip-check."""
import sys

if len(sys.argv) != 2:
    sys.exit("usage: replay_statements.py FUNCTIONS_EXTENSION <trace >script.sql")

statements, current = [], None


def close():
    global current
    if current is not None:
        statements.append(current)
    current = None


for line in sys.stdin.read().split("\n"):
    if line.startswith("SQLite: "):
        close()
        text = line[len("SQLite: "):]
        current = None if text.startswith("--") else text
    elif line.startswith("T-SQL: "):
        close()
    elif line.startswith("SQLite "):
        sys.exit("replay_statements.py: a statement of another connection or file: " + line[:120])
    elif current is not None:
        current += "\n" + line
close()

out = sys.stdout
out.write(".load " + sys.argv[1] + "\n")
for s in statements:
    out.write(s.rstrip().rstrip(";") + ";\n")
# The layer's prepared lookups end before the connection closes, as the session's do.
out.write("SELECT dbu_replay_end();\n")
