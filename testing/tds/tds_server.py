#!/usr/bin/env python3
"""A scripted TDS 7.4 server for the ODBC tests: no SQL Server, only its side of the protocol.

It speaks as much TDS as FreeTDS's ODBC driver needs to log in and run batches: prelogin without
encryption, LOGIN7 answered with LOGINACK and the usual ENVCHANGEs, SQL batches, transaction
manager requests (begin, commit, rollback, each optionally starting the next transaction) and
attention. Answers come from a JSON script, or from a backend that runs the batches.

Transactions carry descriptors: the ENVCHANGE that begins one gives its descriptor (1, 2, ... per
connection), the ones that end it name it; every batch and transaction manager request must carry
the session's current descriptor in its ALL_HEADERS (0 outside a transaction), else it is refused
with an error and not run. With --implicit-transactions every session begins in implicit
transaction mode (SET IMPLICIT_TRANSACTIONS ON, as a server's "user options" can set it): while no
transaction is open, a batch with a statement that touches a table (see IMPLICIT_OPENERS) or a
BEGIN TRANSACTION opens one first, so BEGIN TRANSACTION then counts 2; SET IMPLICIT_TRANSACTIONS
OFF ends the mode for the session.

Script (all keys optional):
  {"rules":    [{"batch": "exact text" | "regex": "pattern", "reply": [item, ...], "once": false}],
   "sequence": [{"batch": "exact text", "reply": [item, ...]}, ...],
   "backend":  ["program", "argument", ...],
   "password": "the password a login is expected to give"}

"rules" are tried first, in order; a rule with "once" is used up by its first match. Then the
session's own batches have built-in answers from the connection's state: a batch of SET statements
only, "SELECT @@TRANCOUNT", "SELECT DB_NAME()" (the login's database), "BEGIN TRANSACTION",
"COMMIT", "ROLLBACK" / "IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION" (nesting counted as SQL Server
counts it) and the session's commit batch (the count and APPLOCK_MODE of the locks sp_getapplock
granted on the connection, then commit or rollback). Then "sequence" is consumed in order, one entry per batch (a
recording replayed); a batch that differs from the next entry is answered with an error naming
both. Then, with "backend", the batch goes to the connection's own backend process (started at
the connection's first need, ended with it), which answers it in the reply format below: one JSON
line {"batch": text} or {"tm": "begin" | "commit" | "rollback"} on its stdin, one JSON line (the
list of items) on its stdout. Every change of the connection's transaction is handed on as "tm",
including the rollback of an aborting error, so the backend's transactions are the client's. A
transaction manager request is matched as the text "TM BEGIN", "TM COMMIT",
"TM COMMIT+BEGIN", "TM ROLLBACK" or "TM ROLLBACK+BEGIN"; without a rule it is granted.

Items of a reply, one statement each:
  {"rows": [[v, ...], ...], "columns": [{"name": "n", "type": "int"}, ...]}
      types: int, bigint, smallint, bit, float, money, decimal ("precision", "scale"), nvarchar,
      varchar and char ("length"; Windows-1252), datetime, date, uniqueidentifier; values: null,
      numbers (money and decimal also as text), text, true/false,
      {"datetime": "YYYY-MM-DD HH:MM:SS.fff"}, "YYYY-MM-DD" for date, a GUID's text
  {"count": 3}              a statement that changed rows (the count is sent unless NOCOUNT is on)
  {"done": true}            a statement without rows or count (DDL, SET, ...)
  {"print": "text"}         PRINT: an informational message (class 0) and its statement's end
  {"info": {...}}           a message alone, attached to the next statement's end
  {"error": {"number": 2627, "class": 14, "state": 1, "message": "...", "line": 1,
             "proc": "", "aborts": true}}
      an error and the end of its statement. "aborts" (default: the connection's XACT_ABORT)
      ends the batch there and rolls back an open transaction, as SQL Server does.
  {"proc": "dbo.spName", "return": 0, "reply": [item, ...]}
                            EXEC of a stored procedure: its statements end with DONEINPROC (with
                            NOCOUNT ON only those with rows or an error), then RETURNSTATUS and
                            DONEPROC; an aborting error inside ends it with DONEPROC (error) and
                            no RETURNSTATUS
  {"drop": true}            closes the connection without a word (a dropped connection)
  {"lose_locks": true}      the session's application locks are gone, as after a driver's own
                            reconnect (nothing is sent)
  {"backend": true}         the backend's answer to this batch, in its place (it runs there); for
                            a batch of one EXEC statement inside a "proc" item (return status 0,
                            or 1 after an error)

Everything received is appended to the log (--log) as JSON lines: {"conn": n, "kind": "login" |
"batch" | "tm" | "attention", "text": ..., "transaction": the descriptor the request carried
(the session's, where it carried none), or 0}. A login's text holds
the user, application and database, and with "password" in the script whether the login gave
that password ("expected", "other" or "none"; a login without it is refused with error 18456); a
password itself is never logged.

Usage: tds_server.py --script FILE --log FILE --port-file FILE [--idle-timeout SECONDS]
                    [--stop-file FILE] [--implicit-transactions] [--tls-cert PEM --tls-key PEM]

With --tls-cert the PRELOGIN answer offers encryption (without it: not supported): a client that
asks for it gets TLS 1.2 for the whole session, one that has it off gets the login packet
encrypted only; the handshake travels in PRELOGIN packets. The log then has {"kind": "tls",
"text": "full TLSv1.2" | "login TLSv1.2"} after the prelogin.
The port (on 127.0.0.1, chosen by the system) is written to --port-file once the server listens.
The server stops on SIGTERM, once the --stop-file exists (for a starter that cannot signal it),
or by itself after --idle-timeout seconds without a connection.
"""

import argparse
import datetime
import decimal
import json
import os
import re
import signal
import socket
import socketserver
import ssl
import struct
import subprocess
import sys
import threading
import time
import uuid

# Packet types.
PT_BATCH, PT_RESPONSE, PT_ATTENTION, PT_LOGIN7, PT_TM, PT_PRELOGIN = 0x01, 0x04, 0x06, 0x10, 0x0E, 0x12

# Tokens.
TOK_COLMETADATA, TOK_ERROR, TOK_INFO, TOK_LOGINACK = 0x81, 0xAA, 0xAB, 0xAD
TOK_ROW, TOK_ENVCHANGE, TOK_DONE = 0xD1, 0xE3, 0xFD
TOK_RETURNSTATUS, TOK_DONEPROC, TOK_DONEINPROC = 0x79, 0xFE, 0xFF

# DONE status bits.
DONE_MORE, DONE_ERROR, DONE_INXACT, DONE_COUNT, DONE_ATTN = 0x01, 0x02, 0x04, 0x10, 0x20

# PRELOGIN ENCRYPTION values.
ENCRYPT_OFF, ENCRYPT_ON, ENCRYPT_NOT_SUP, ENCRYPT_REQ = 0, 1, 2, 3

# Transaction manager request types.
TM_BEGIN, TM_COMMIT, TM_ROLLBACK = 5, 7, 8

COLLATION = bytes([0x09, 0x04, 0xD0, 0x00, 0x34])  # Latin1_General_CI_AS
SERVER_NAME = "tds-script"


def b_varchar(text):
    data = text.encode("utf-16-le")
    return bytes([len(data) // 2]) + data


def us_varchar(text):
    data = text.encode("utf-16-le")
    return struct.pack("<H", len(data) // 2) + data


def done(status, count=0, token=TOK_DONE):
    return struct.pack("<BHHQ", token, status, 0, count)


def envchange(kind, new, old):
    body = bytes([kind]) + new + old
    return struct.pack("<BH", TOK_ENVCHANGE, len(body)) + body


def message(token, number, klass, state, text, line=1, proc=""):
    body = (struct.pack("<iBB", number, state, klass) + us_varchar(text) + b_varchar(SERVER_NAME)
            + b_varchar(proc) + struct.pack("<i", line))
    return struct.pack("<BH", token, len(body)) + body


# Column types: (TYPE_INFO bytes, value encoder), as TDS 7.4 puts them in COLMETADATA and ROW.
def _intn(size):
    fmt = {1: "<B", 2: "<h", 4: "<i", 8: "<q"}[size]

    def enc(v):
        if v is None:
            return b"\x00"
        return bytes([size]) + struct.pack(fmt, int(v))
    return bytes([0x26 if size != 1 else 0x68, size]), enc


def _float(v):
    return b"\x00" if v is None else b"\x08" + struct.pack("<d", float(v))


def _datetime(v):
    if v is None:
        return b"\x00"
    text = v["datetime"] if isinstance(v, dict) else v
    stamp = datetime.datetime.fromisoformat(text)
    days = (stamp.date() - datetime.date(1900, 1, 1)).days
    seconds = stamp.hour * 3600 + stamp.minute * 60 + stamp.second + stamp.microsecond / 1e6
    return b"\x08" + struct.pack("<iI", days, round(seconds * 300))


def _date(v):
    """DATENTYPE: three bytes, the days since 0001-01-01."""
    if v is None:
        return b"\x00"
    text = v["date"] if isinstance(v, dict) else v
    days = datetime.date.fromisoformat(text).toordinal() - 1
    return b"\x03" + days.to_bytes(3, "little")


def _money(v):
    """MONEYNTYPE (8 bytes): the value in ten-thousandths, the high half first."""
    if v is None:
        return b"\x00"
    units = int(decimal.Decimal(str(v)).scaleb(4).to_integral_value(decimal.ROUND_HALF_EVEN))
    return b"\x08" + struct.pack("<iI", units >> 32, units & 0xFFFFFFFF)


def _uniqueidentifier(v):
    """GUIDTYPE: 16 bytes, the first three groups little-endian."""
    return b"\x00" if v is None else b"\x10" + uuid.UUID(str(v)).bytes_le


def _decimal(precision, scale):
    """DECIMALNTYPE: its size by precision, then a sign byte (1: positive) and the scaled
    magnitude little-endian."""
    size = 5 if precision <= 9 else 9 if precision <= 19 else 13 if precision <= 28 else 17

    def enc(v):
        if v is None:
            return b"\x00"
        scaled = int(decimal.Decimal(str(v)).scaleb(scale).to_integral_value(
            decimal.ROUND_HALF_EVEN))
        return bytes([size, 1 if scaled >= 0 else 0]) + abs(scaled).to_bytes(size - 1, "little")
    return bytes([0x6A, size, precision, scale]), enc


def _nvarchar_short(v):
    if v is None:
        return b"\xff\xff"
    data = str(v).encode("utf-16-le")
    return struct.pack("<H", len(data)) + data


def _nvarchar_max(v):
    if v is None:
        return b"\xff" * 8
    data = str(v).encode("utf-16-le")
    out = struct.pack("<Q", len(data))
    if data:
        out += struct.pack("<I", len(data)) + data
    return out + struct.pack("<I", 0)


def _varchar(length, pad):
    """BIGVARCHARTYPE / BIGCHARTYPE in the collation's code page (Windows-1252); char is padded
    with blanks to its length."""
    def enc(v):
        if v is None:
            return b"\xff\xff"
        data = str(v).encode("cp1252")
        if pad:
            data = data.ljust(length, b" ")
        if len(data) > length:
            raise ValueError("a value longer than its column: %r" % v)
        return struct.pack("<H", len(data)) + data
    return bytes([0xAF if pad else 0xA7]) + struct.pack("<H", length) + COLLATION, enc


COLUMN_TYPES = {
    "int": _intn(4),
    "bigint": _intn(8),
    "smallint": _intn(2),
    "bit": _intn(1),
    "float": (bytes([0x6D, 8]), _float),
    "money": (bytes([0x6E, 8]), _money),
    "datetime": (bytes([0x6F, 8]), _datetime),
    "date": (bytes([0x28]), _date),
    "uniqueidentifier": (bytes([0x24, 16]), _uniqueidentifier),
    "nvarchar": (bytes([0xE7]) + struct.pack("<H", 8000) + COLLATION, _nvarchar_short),
    "nvarchar(max)": (bytes([0xE7]) + struct.pack("<H", 0xFFFF) + COLLATION, _nvarchar_max),
}


def column_type(column, rows, index):
    """The type of a column: a name of COLUMN_TYPES, or varchar / char with "length" (default
    8000 and 1), decimal with "precision" and "scale" (default 18, 0)."""
    kind = column.get("type", "nvarchar")
    if kind in ("varchar", "char"):
        return _varchar(column.get("length", 8000 if kind == "varchar" else 1), kind == "char")
    if kind == "decimal":
        return _decimal(column.get("precision", 18), column.get("scale", 0))
    if kind == "nvarchar" and any(isinstance(r[index], str) and len(r[index]) > 4000 for r in rows):
        kind = "nvarchar(max)"
    return COLUMN_TYPES[kind]


def result_set(columns, rows):
    types = [column_type(c, rows, i) for i, c in enumerate(columns)]
    out = struct.pack("<BH", TOK_COLMETADATA, len(columns))
    for column, (info, _) in zip(columns, types):
        out += struct.pack("<IH", 0, 0x0001) + info + b_varchar(column["name"])  # nullable
    for row in rows:
        out += bytes([TOK_ROW]) + b"".join(enc(v) for (_, enc), v in zip(types, row))
    return out


# The session's commit: one batch that reads @@TRANCOUNT and the update lock's mode, commits only
# at a count of 1 with the lock held, and rolls back whatever is open otherwise.
COMMIT_BATCH = re.compile(
    r"DECLARE @trancount int = @@TRANCOUNT, @lock nvarchar\(32\) = "
    r"(?:NULL|APPLOCK_MODE\('public', N'((?:[^']|'')*)', 'Session'\)); "
    r"IF @trancount = 1(?: AND @lock = N'Exclusive')? COMMIT TRANSACTION; "
    r"IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION; SELECT @trancount AS trancount, @lock AS lock_mode;")
APPLOCK_GET = re.compile(r"sp_getapplock @Resource = N'((?:[^']|'')*)'.*@LockOwner = 'Session'")
APPLOCK_RELEASE = re.compile(r"sp_releaseapplock @Resource = N'((?:[^']|'')*)'")

SET_STATEMENT = re.compile(r"^\s*SET\s+(\w+)\s+(ON|OFF|-?\d+)\s*;?\s*$", re.I)


# The statements that open a transaction in implicit transaction mode (SET IMPLICIT_TRANSACTIONS):
# ALTER TABLE, BEGIN TRANSACTION, CREATE, DELETE, DENY, DROP, FETCH, GRANT, INSERT, MERGE, OPEN,
# REVOKE, TRUNCATE TABLE, UPDATE, and SELECT from a table (not SELECT 1 or SELECT @@TRANCOUNT).
# EXEC opens none by itself. The batch is read as words outside literals and comments.
IMPLICIT_OPENERS = re.compile(
    r"\b(?:ALTER\s+TABLE|CREATE|DELETE|DENY|DROP|FETCH|GRANT|INSERT|MERGE|OPEN|REVOKE|"
    r"TRUNCATE\s+TABLE|UPDATE|BEGIN\s+TRAN(?:SACTION)?)\b|\bSELECT\b[^;]*?\bFROM\b", re.I | re.S)
LITERALS_AND_COMMENTS = re.compile(r"N?'(?:[^']|'')*'|--[^\n]*|/\*.*?\*/", re.S)


SINGLE_EXEC = re.compile(r"\s*EXEC(?:UTE)?\s+(?:@\w+\s*=\s*)?([\w.#\[\]]+)(?:\s[^;]*)?;?\s*", re.I | re.S)


def single_exec(text):
    """The procedure a batch of one EXEC statement runs, or None."""
    match = SINGLE_EXEC.fullmatch(LITERALS_AND_COMMENTS.sub("''", text))
    return match.group(1) if match else None


def touches_a_table(text):
    return IMPLICIT_OPENERS.search(LITERALS_AND_COMMENTS.sub(" ", text)) is not None


class Script:
    """The rules and the sequence, shared by every connection of the server."""

    def __init__(self, path):
        with open(path, encoding="utf-8") as f:
            script = json.load(f)
        self.rules = script.get("rules", [])
        self.sequence = script.get("sequence", [])
        self.backend = script.get("backend")
        self.password = script.get("password")
        self.next = 0
        self.lock = threading.Lock()

    def rule_for(self, text):
        """The reply of the first rule that matches, or None."""
        with self.lock:
            for rule in self.rules:
                if rule.get("used"):
                    continue
                if ("batch" in rule and rule["batch"] == text) or (
                        "regex" in rule and re.search(rule["regex"], text, re.S)):
                    if rule.get("once"):
                        rule["used"] = True
                    return rule["reply"]
            return None

    def next_in_sequence(self, text):
        """The reply of the next recorded batch, or None when nothing was recorded."""
        with self.lock:
            if not self.sequence:
                return None
            if self.next >= len(self.sequence):
                return [{"error": {"number": 50000, "class": 16, "message":
                                   "replay: no more batches were recorded; got: " + text}}]
            entry = self.sequence[self.next]
            if entry["batch"] != text:
                return [{"error": {"number": 50000, "class": 16, "message":
                                   "replay: expected batch " + entry["batch"] + " ; got: " + text}}]
            self.next += 1
            return entry["reply"]


class Backend:
    """A connection's backend process: one request line in, one reply line out."""

    def __init__(self, command):
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        encoding="utf-8")

    def ask(self, request):
        try:
            self.process.stdin.write(json.dumps(request) + "\n")
            self.process.stdin.flush()
            line = self.process.stdout.readline()
        except OSError:
            line = ""
        if not line:
            return [{"error": {"number": 50000, "class": 16,
                               "message": "tds_server: the backend ended"}}]
        return json.loads(line)

    def close(self):
        """Ends the input, so the backend ends too (rolling back what is open)."""
        try:
            self.process.stdin.close()
        except OSError:
            pass
        try:
            self.process.wait(30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


class Log:
    def __init__(self, path):
        self.file = open(path, "a", encoding="utf-8")
        self.lock = threading.Lock()

    def write(self, **entry):
        with self.lock:
            self.file.write(json.dumps(entry, ensure_ascii=False) + "\n")
            self.file.flush()


class Dropped(Exception):
    pass


class Connection(socketserver.BaseRequestHandler):
    counter = 0
    counter_lock = threading.Lock()

    def setup(self):
        with Connection.counter_lock:
            Connection.counter += 1
            self.id = Connection.counter
        self.transaction = 0      # descriptor of the open transaction, 0 for none
        self.trancount = 0        # @@TRANCOUNT: BEGIN TRANSACTION nests, as on SQL Server
        self.applocks = set()     # the session's application locks (sp_getapplock ... 'Session')
        self.descriptors = 0
        # A session begins in implicit transaction mode when the server says so (--implicit-
        # transactions), as with a server whose "user options" set IMPLICIT_TRANSACTIONS.
        self.options = {"nocount": False, "xact_abort": False,
                        "implicit_transactions": getattr(self.server, "implicit_transactions",
                                                         False)}
        self.packet_size = 4096
        self.database = ""
        self.backend = None
        self.tls = None           # the TLS layer once a handshake made one (ssl.SSLObject)
        self.tls_in = self.tls_out = None
        self.encryption = None    # "login" (the login packet only) or "full", once negotiated

    def finish(self):
        if self.backend is not None:
            self.backend.close()

    # -- packets ----------------------------------------------------------------------------

    def recv(self, n):
        """Up to n bytes from the client, through TLS where a handshake made it."""
        if self.tls is None:
            return self.request.recv(n)
        while True:
            try:
                return self.tls.read(n)
            except ssl.SSLWantReadError:
                data = self.request.recv(16384)
                if not data:
                    return b""
                self.tls_in.write(data)
            except ssl.SSLError:
                return b""

    def write(self, data):
        if self.tls is None:
            self.request.sendall(data)
            return
        self.tls.write(data)
        self.request.sendall(self.tls_out.read())

    def read_exact(self, n):
        data = b""
        while len(data) < n:
            chunk = self.recv(n - len(data))
            if not chunk:
                raise Dropped()
            data += chunk
        return data

    def read_message(self):
        """One request: its packet type and payload (packets joined until end of message)."""
        payload, kind = b"", None
        while True:
            header = self.read_exact(8)
            kind, status, length = header[0], header[1], struct.unpack(">H", header[2:4])[0]
            payload += self.read_exact(length - 8)
            if status & 0x01:
                return kind, payload

    def send(self, payload, kind=PT_RESPONSE):
        size = self.packet_size - 8
        chunks = [payload[i:i + size] for i in range(0, len(payload), size)] or [b""]
        for number, chunk in enumerate(chunks, 1):
            last = number == len(chunks)
            header = struct.pack(">BBHHBB", kind, 1 if last else 0, len(chunk) + 8, 0, number % 256, 0)
            self.write(header + chunk)

    # -- the conversation --------------------------------------------------------------------

    def handle(self):
        try:
            while True:
                kind, payload = self.read_message()
                if kind == PT_PRELOGIN:
                    reply, encryption = self.prelogin(payload)
                    self.send(reply)
                    if encryption:
                        self.handshake(encryption)
                elif kind == PT_LOGIN7:
                    reply = self.login(payload)
                    if self.encryption == "login":
                        self.tls = None  # the login's answer and all after it go in the clear
                    self.send(reply)
                elif kind == PT_BATCH:
                    descriptor, body = self.split_headers(payload)
                    text = body.decode("utf-16-le")
                    self.server.log.write(conn=self.id, kind="batch", text=text,
                                          transaction=descriptor)
                    self.send(self.stale(descriptor) or self.batch(text))
                elif kind == PT_TM:
                    descriptor, body = self.split_headers(payload)
                    self.send(self.stale(descriptor) or
                              self.transaction_request(body, descriptor))
                elif kind == PT_ATTENTION:
                    self.server.log.write(conn=self.id, kind="attention", text="",
                                          transaction=self.transaction)
                    self.send(done(DONE_ATTN))
                else:
                    raise Dropped()
        except (Dropped, ConnectionError):
            pass

    @staticmethod
    def split_headers(payload):
        """The transaction descriptor of a request's ALL_HEADERS (None without one), and the
        request after the headers."""
        total = struct.unpack("<I", payload[:4])[0]
        descriptor, at = None, 4
        while at + 6 <= total:
            length, kind = struct.unpack("<IH", payload[at:at + 6])
            if kind == 2 and length >= 18:
                descriptor = struct.unpack("<Q", payload[at + 6:at + 14])[0]
            at += max(length, 6)
        return descriptor, payload[total:]

    def stale(self, descriptor):
        """The error for a request whose transaction descriptor is not the session's current one
        (the client missed a begin or an end of a transaction), or None. SQL Server refuses such a
        request too; the number and text here are the stand-in's own."""
        if descriptor is None or descriptor == self.transaction:
            return None
        return self.render([{"error": {
            "number": 50000, "class": 16, "aborts": False,
            "message": "tds_server: the request carries transaction descriptor %d, the session's "
                       "current one is %d" % (descriptor, self.transaction)}}])

    @staticmethod
    def prelogin_encryption(payload):
        """The ENCRYPTION value of a client's PRELOGIN (ENCRYPT_NOT_SUP without one)."""
        at = 0
        while at + 5 <= len(payload) and payload[at] != 0xFF:
            token, offset, length = struct.unpack(">BHH", payload[at:at + 5])
            if token == 0x01 and length >= 1 and offset < len(payload):
                return payload[offset]
            at += 5
        return ENCRYPT_NOT_SUP

    def prelogin(self, payload=b""):
        """The PRELOGIN answer and the encryption it agrees on: None, "login" or "full". Without
        a certificate (--tls-cert) encryption is not supported; with one it is offered: both
        sides OFF encrypts the login only, ON or REQ on either side everything."""
        client = self.prelogin_encryption(payload)
        ours, encryption = ENCRYPT_NOT_SUP, None
        if getattr(self.server, "tls", None) and client != ENCRYPT_NOT_SUP:
            ours = ENCRYPT_ON if client in (ENCRYPT_ON, ENCRYPT_REQ) else ENCRYPT_OFF
            encryption = "full" if ours == ENCRYPT_ON else "login"
        # VERSION, ENCRYPTION, INSTOPT, THREADID, MARS (off).
        options = [(0x00, bytes([16, 0, 0x10, 0x00, 0, 0])), (0x01, bytes([ours])),
                   (0x02, b"\x00"), (0x03, b""), (0x04, b"\x00")]
        offset = len(options) * 5 + 1
        head, data = b"", b""
        for token, value in options:
            head += struct.pack(">BHH", token, offset + len(data), len(value))
            data += value
        return head + b"\xff" + data, encryption

    def handshake(self, encryption):
        """The TLS handshake, its records carried in PRELOGIN packets both ways; TLS then carries
        the login packet ("login") or the whole session ("full")."""
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.maximum_version = ssl.TLSVersion.TLSv1_2
        context.load_cert_chain(*self.server.tls)
        incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
        tls = context.wrap_bio(incoming, outgoing, server_side=True)
        while True:
            try:
                tls.do_handshake()
                finished = True
            except ssl.SSLWantReadError:
                finished = False
            except ssl.SSLError as e:
                self.server.log.write(conn=self.id, kind="tls", text="failed: " + str(e),
                                      transaction=0)
                raise Dropped()
            pending = outgoing.read()
            if pending:
                self.send(pending, PT_PRELOGIN)
            if finished:
                break
            header = self.read_exact(8)
            if header[0] != PT_PRELOGIN:
                raise Dropped()
            incoming.write(self.read_exact(struct.unpack(">H", header[2:4])[0] - 8))
        self.tls, self.tls_in, self.tls_out = tls, incoming, outgoing
        self.encryption = encryption
        self.server.log.write(conn=self.id, kind="tls", text=encryption + " " + tls.version(),
                              transaction=0)

    def login(self, payload):
        def raw(index):
            offset, length = struct.unpack("<HH", payload[36 + index * 4:40 + index * 4])
            return payload[offset:offset + 2 * length]

        def field(index):
            return raw(index).decode("utf-16-le")
        user, app, database = field(1), field(3), field(8)
        self.packet_size = max(512, min(32767, struct.unpack("<I", payload[8:12])[0] or 4096))
        logged = {"user": user, "app": app, "database": database}
        expected = self.server.script.password
        if expected is not None:
            # On the wire each byte has its nibbles swapped and is XORed with 0xA5.
            password = bytes(((b ^ 0xA5) << 4 & 0xF0) | ((b ^ 0xA5) >> 4) for b in raw(2))
            logged["password"] = ("none" if not password else
                                  "expected" if password.decode("utf-16-le") == expected else
                                  "other")
        self.server.log.write(conn=self.id, kind="login", text=json.dumps(logged), transaction=0)
        if logged.get("password", "expected") != "expected":
            # As SQL Server does: refused, without saying why.
            return message(TOK_ERROR, 18456, 14, 1, "Login failed for user '%s'." % user) + done(
                DONE_ERROR)
        database = database or "practice"
        self.database = database
        out = envchange(1, b_varchar(database), b_varchar("master"))
        out += message(TOK_INFO, 5701, 0, 2, "Changed database context to '%s'." % database)
        out += envchange(7, bytes([5]) + COLLATION, b"\x00")
        out += envchange(2, b_varchar("us_english"), b_varchar(""))
        out += message(TOK_INFO, 5703, 0, 1, "Changed language setting to us_english.")
        body = bytes([1]) + bytes([0x74, 0x00, 0x00, 0x04]) + b_varchar("Microsoft SQL Server")
        body += bytes([16, 0, 0x10, 0x00])
        out += struct.pack("<BH", TOK_LOGINACK, len(body)) + body
        out += envchange(4, b_varchar(str(self.packet_size)), b_varchar("4096"))
        return out + done(0)

    # -- batches -------------------------------------------------------------------------------

    def batch(self, text):
        script = self.server.script
        opened = []
        if (self.options["implicit_transactions"] and self.trancount == 0
                and touches_a_table(text)):
            # IMPLICIT_TRANSACTIONS ON: the first statement that touches a table (or BEGIN
            # TRANSACTION) opens a transaction, as an unseen BEGIN TRANSACTION before it.
            began, errors = self.begin()
            if errors:
                return self.render(errors)
            self.trancount = 1
            opened = [{"raw": began}]
        reply = script.rule_for(text)
        if reply is None:
            reply = self.builtin(text)
        if reply is None:
            reply = script.next_in_sequence(text)
        if reply is None and script.backend:
            reply = [{"backend": True}]
        if reply is None:
            reply = [{"error": {"number": 50000, "class": 16,
                                "message": "tds_server: no rule answers this batch: " + text}}]
        items = opened
        for item in reply:
            if "backend" not in item:
                items.append(item)
                continue
            answer = self.backend_ask({"batch": text})
            procedure = single_exec(text)
            if procedure:
                # The backend answers a procedure's statements flat; SQL Server ends them with
                # DONEINPROC, RETURNSTATUS and DONEPROC.
                failed = any("error" in i for i in answer)
                answer = [{"proc": procedure, "return": 1 if failed else 0, "reply": answer}]
            items += answer
        self.track_applocks(text, items)
        return self.render(items)

    def track_applocks(self, text, items):
        """Keeps the session's application locks as the answers to sp_getapplock grant them."""
        got, released = APPLOCK_GET.search(text), APPLOCK_RELEASE.search(text)
        if got:
            granted = [i for i in items if "rows" in i and i["rows"] and i["rows"][0]
                       and isinstance(i["rows"][0][0], int) and i["rows"][0][0] >= 0]
            if granted and not any("error" in i for i in items):
                self.applocks.add(got.group(1).replace("''", "'"))
        elif released:
            self.applocks.discard(released.group(1).replace("''", "'"))

    # -- transactions in T-SQL -----------------------------------------------------------------

    def t_begin(self):
        if self.trancount == 0:
            began, errors = self.begin()
            if errors:
                return errors
            self.trancount = 1
            return [{"raw": began}]
        self.trancount += 1
        return []

    def t_end(self, change):
        """Ends the open transaction: its ENVCHANGE, or the backend's errors (then rolled back)."""
        if not self.transaction:
            self.trancount = 0
            return []
        errors = self.backend_tm(change)
        out = envchange(9 if change == "commit" and not errors else 10, b"\x00",
                        self.descriptor_bytes())
        self.transaction = 0
        self.trancount = 0
        return [{"raw": out}] + errors

    def t_commit(self):
        if self.trancount == 0:
            return [{"error": {"number": 3902, "class": 16, "message":
                               "The COMMIT TRANSACTION request has no corresponding BEGIN "
                               "TRANSACTION."}}]
        if self.trancount > 1:
            self.trancount -= 1
            return []
        return self.t_end("commit")

    def t_rollback(self):
        return self.t_end("rollback")

    def commit_batch(self, match):
        count = self.trancount
        resource = match.group(1)
        mode = None
        if resource is not None:
            mode = "Exclusive" if resource.replace("''", "'") in self.applocks else "NoLock"
        if count == 1 and mode in (None, "Exclusive"):
            items = self.t_end("commit")
        else:
            items = self.t_end("rollback")
        if any("error" in i for i in items):
            return items
        return items + [{"columns": [{"name": "trancount", "type": "int"},
                                     {"name": "lock_mode", "type": "nvarchar"}],
                         "rows": [[count, mode]]}]

    def backend_ask(self, request):
        if self.backend is None:
            self.backend = Backend(self.server.script.backend)
        return self.backend.ask(request)

    def backend_tm(self, change):
        """Hands a change of the transaction on to the backend: its error items, if any."""
        if not self.server.script.backend:
            return []
        return self.backend_ask({"tm": change})

    def builtin(self, text):
        """Answers to the session's own batches: SET options, the transaction count."""
        statements = [s for s in text.split(";") if s.strip()]
        if statements and all(SET_STATEMENT.match(s) for s in statements):
            for s in statements:
                name, value = SET_STATEMENT.match(s).groups()
                if name.lower() in self.options:
                    self.options[name.lower()] = value.upper() == "ON"
            return [{"done": True} for _ in statements]
        if re.fullmatch(r"\s*SELECT\s+@@TRANCOUNT\s*;?\s*", text, re.I):
            return [{"columns": [{"name": "", "type": "int"}], "rows": [[self.trancount]]}]
        if re.fullmatch(r"\s*BEGIN\s+TRAN(SACTION)?\s*;?\s*", text, re.I):
            return self.t_begin() + [{"done": True}]
        if re.fullmatch(r"\s*COMMIT(\s+TRAN(SACTION)?)?\s*;?\s*", text, re.I):
            return self.t_commit() + [{"done": True}]
        if re.fullmatch(r"\s*(IF\s+@@TRANCOUNT\s*>\s*0\s+)?ROLLBACK(\s+TRAN(SACTION)?)?\s*;?\s*",
                        text, re.I):
            return self.t_rollback() + [{"done": True}]
        commit = COMMIT_BATCH.fullmatch(text)
        if commit:
            return self.commit_batch(commit)
        if re.fullmatch(r"\s*SELECT\s+DB_NAME\(\)\s*;?\s*", text, re.I):
            return [{"columns": [{"name": "", "type": "nvarchar"}], "rows": [[self.database]]}]
        return None

    def render(self, items):
        """The tokens of a reply: every statement's end carries MORE except the last."""
        parts = []
        pending, _ = self.emit(items, parts, b"", TOK_DONE)
        if pending or not parts:
            parts.append(pending + self.end_token(0, 0, TOK_DONE))
        return self.chain(parts)

    def end_token(self, status, count, token):
        return done(status | (DONE_INXACT if self.transaction else 0), count, token)

    def emit(self, items, parts, pending, token):
        """Appends the statements of `items` to `parts`, each ended by `token` (DONE in a batch,
        DONEINPROC in a procedure). Answers what is still pending (messages waiting for the next
        end) and whether an aborting error ended the batch."""
        in_proc = token == TOK_DONEINPROC

        def end(status, count=0, always=True):
            # With NOCOUNT ON a procedure's statements without rows send no DONEINPROC, as on
            # SQL Server: their messages go with the next end.
            nonlocal pending
            if in_proc and not always and self.options["nocount"]:
                return
            parts.append(pending + self.end_token(status, count, token))
            pending = b""

        counted = 0 if self.options["nocount"] else DONE_COUNT
        for item in items:
            if "drop" in item:
                if parts or pending:
                    self.send(self.chain(parts + [done(DONE_MORE)]) + pending)
                raise Dropped()
            if "raw" in item:
                pending += item["raw"]
            elif "lose_locks" in item:
                # The server ended the session and a driver connected again by itself: the new
                # session holds none of the old one's application locks.
                self.applocks.clear()
            elif "info" in item:
                pending += self.message(TOK_INFO, item["info"])
            elif "print" in item:
                pending += message(TOK_INFO, 0, 0, 1, item["print"])
                end(0, always=False)
            elif "rows" in item:
                pending += result_set(item["columns"], item["rows"])
                end(counted, len(item["rows"]))
            elif "count" in item:
                end(counted, item["count"], always=False)
            elif "done" in item:
                end(0, always=False)
            elif "proc" in item:
                # EXEC of a stored procedure: its statements end with DONEINPROC, then its
                # RETURNSTATUS and DONEPROC; an aborting error inside ends the procedure with
                # DONEPROC (error) and no return status, and the batch with it.
                pending, aborted = self.emit(item.get("reply", []), parts, pending,
                                             TOK_DONEINPROC)
                if not aborted:
                    pending += struct.pack("<Bi", TOK_RETURNSTATUS, item.get("return", 0))
                parts.append(pending + self.end_token(DONE_ERROR if aborted else 0, 0,
                                                      TOK_DONEPROC))
                pending = b""
                if aborted:
                    return b"", True
            elif "error" in item:
                error = item["error"]
                pending += self.message(TOK_ERROR, error)
                aborts = error.get("aborts", self.options["xact_abort"])
                if aborts and self.transaction:
                    pending += envchange(10, b"\x00", self.descriptor_bytes())
                    self.transaction = 0
                    self.trancount = 0
                    self.backend_tm("rollback")
                end(DONE_ERROR)
                if aborts:
                    return pending, True
        return pending, False

    @staticmethod
    def chain(parts):
        """The statements' ends joined, each but the last marked MORE."""
        out = b""
        for i, part in enumerate(parts):
            if i + 1 < len(parts):
                status_at = len(part) - 12
                status = struct.unpack("<H", part[status_at:status_at + 2])[0] | DONE_MORE
                part = part[:status_at] + struct.pack("<H", status) + part[status_at + 2:]
            out += part
        return out

    @staticmethod
    def message(token, m):
        default_class = 16 if token == TOK_ERROR else 0
        return message(token, m.get("number", 50000), m.get("class", default_class),
                       m.get("state", 1), m.get("message", ""), m.get("line", 1), m.get("proc", ""))

    # -- transactions ----------------------------------------------------------------------------

    def descriptor_bytes(self):
        return bytes([8]) + struct.pack("<Q", self.transaction)

    def begin(self):
        """The ENVCHANGE of a new transaction, and the backend's error items (then none began)."""
        errors = self.backend_tm("begin")
        if errors:
            return b"", errors
        self.descriptors += 1
        self.transaction = self.descriptors
        return envchange(8, self.descriptor_bytes(), b"\x00"), []

    def transaction_request(self, body, descriptor=None):
        request = struct.unpack("<H", body[:2])[0]
        if request == TM_BEGIN:
            name = "TM BEGIN"
        elif request in (TM_COMMIT, TM_ROLLBACK):
            name_len = body[2]
            chain = body[3 + 2 * name_len] if len(body) > 3 + 2 * name_len else 0
            name = ("TM COMMIT" if request == TM_COMMIT else "TM ROLLBACK") + ("+BEGIN" if chain else "")
        else:
            name = "TM %d" % request
        self.server.log.write(conn=self.id, kind="tm", text=name,
                              transaction=self.transaction if descriptor is None else descriptor)
        reply = self.server.script.rule_for(name)
        if reply is not None:
            return self.render(reply)
        out, errors = b"", []
        if request == TM_BEGIN:
            out, errors = self.begin()
        elif request in (TM_COMMIT, TM_ROLLBACK):
            if self.transaction:
                # A commit the backend refuses has rolled back there: it ends the transaction too.
                errors = self.backend_tm("commit" if request == TM_COMMIT else "rollback")
                out += envchange(9 if request == TM_COMMIT and not errors else 10, b"\x00",
                                 self.descriptor_bytes())
                self.transaction = 0
            if name.endswith("+BEGIN") and not errors:
                began, errors = self.begin()
                out += began
        self.trancount = 1 if self.transaction else 0
        if errors:
            return out + self.render(errors)
        return out + done(DONE_INXACT if self.transaction else 0)


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True
    last_connection = 0.0  # when the last connection came (time.monotonic)

    def process_request(self, request, client_address):
        self.last_connection = time.monotonic()
        super().process_request(request, client_address)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--script", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--idle-timeout", type=float, default=600.0)
    parser.add_argument("--stop-file", help="the server stops once this file exists")
    parser.add_argument("--tls-cert", help="a PEM certificate: encryption is offered")
    parser.add_argument("--tls-key", help="the certificate's PEM key")
    parser.add_argument("--implicit-transactions", action="store_true",
                        help="sessions begin with IMPLICIT_TRANSACTIONS ON")
    args = parser.parse_args()

    server = Server(("127.0.0.1", 0), Connection)
    server.script = Script(args.script)
    server.log = Log(args.log)
    server.implicit_transactions = args.implicit_transactions
    server.tls = (args.tls_cert, args.tls_key) if args.tls_cert else None
    server.last_connection = time.monotonic()
    # The main thread wakes often: SIGTERM may be taken by a connection's thread, and Python runs
    # the handler only when the main thread next runs (a long wait here delayed the stop).
    server.timeout = 0.2

    def handle_timeout():
        if time.monotonic() - server.last_connection > args.idle_timeout:
            sys.exit(0)
        if args.stop_file and os.path.exists(args.stop_file):
            sys.exit(0)
    server.handle_timeout = handle_timeout
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(tmp, args.port_file)  # the reader never sees half a number
    while True:
        server.handle_request()


if __name__ == "__main__":
    main()
