#!/usr/bin/env python3
"""Tests of the scripted TDS server's own encoding, below what FreeTDS shows: the DONE chain of a
reply, the error that ends a batch, datetime and long text on the wire, attention, replay order,
the password check of a login, and the backend that follows the connection's transactions."""

import json
import os
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import types
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tds_server  # noqa: E402


def tokens(payload):
    """(token, status) of every DONE in a reply, in order."""
    out, i = [], 0
    while True:
        i = payload.find(bytes([tds_server.TOK_DONE]), i)
        if i < 0 or len(payload) - i < 13:
            return out
        out.append(struct.unpack("<H", payload[i + 1:i + 3])[0])
        i += 13


def connection(transaction=0, implicit=False, rules=(), **options):
    """A connection's state without a socket."""
    conn = tds_server.Connection.__new__(tds_server.Connection)
    conn.server = types.SimpleNamespace(
        script=tds_server.Script.__new__(tds_server.Script), implicit_transactions=implicit,
        log=types.SimpleNamespace(write=lambda **entry: None))
    conn.server.script.__dict__.update(rules=list(rules), sequence=[], backend=None,
                                       password=None, next=0, lock=threading.Lock())
    conn.setup()
    conn.options.update({"nocount": True, "xact_abort": True}, **options)
    conn.transaction = transaction
    return conn


def render(items, **options):
    return connection(**options).render(items)


class RenderTest(unittest.TestCase):
    def test_every_statement_but_the_last_says_more(self):
        payload = render([{"count": 1}, {"done": True}, {"count": 2}], nocount=False)
        self.assertEqual(tokens(payload), [0x11, 0x01, 0x10])

    def test_an_aborting_error_ends_the_batch_and_its_transaction(self):
        conn = connection(transaction=7)
        payload = conn.render(
            [{"count": 1}, {"error": {"number": 1222, "message": "x"}}, {"count": 1}])
        # The first statement ran in the transaction; the error's end carries no INXACT any more.
        self.assertEqual(tokens(payload), [0x05, 0x02])
        self.assertEqual(conn.transaction, 0)
        self.assertIn(bytes([tds_server.TOK_ENVCHANGE]), payload)

    def test_a_message_alone_joins_the_next_statement(self):
        payload = render([{"info": {"number": 5701, "message": "m"}}])
        self.assertEqual(payload[0], tds_server.TOK_INFO)
        self.assertEqual(tokens(payload), [0x00])


class ProcedureTest(unittest.TestCase):
    """EXEC of a procedure: DONEINPROC for its statements, RETURNSTATUS, DONEPROC."""

    def test_statements_return_status_and_end_of_the_procedure(self):
        conn = connection(nocount=True)
        rows = {"columns": [{"name": "n", "type": "int"}], "rows": [[1]]}
        payload = conn.render([
            {"proc": "dbo.spWork", "return": 3, "reply": [
                {"print": "eins"}, {"count": 2}, rows,
                {"error": {"number": 50000, "message": "zwei", "aborts": False}}]},
            {"count": 1}])
        info = tds_server.message(tds_server.TOK_INFO, 0, 0, 1, "eins")
        error = tds_server.message(tds_server.TOK_ERROR, 50000, 16, 1, "zwei")
        # NOCOUNT ON: the PRINT and the count end no statement of their own inside the procedure.
        expected = (info + tds_server.result_set(rows["columns"], rows["rows"])
                    + tds_server.done(0x01, 1, tds_server.TOK_DONEINPROC)
                    + error + tds_server.done(0x03, 0, tds_server.TOK_DONEINPROC)
                    + struct.pack("<Bi", tds_server.TOK_RETURNSTATUS, 3)
                    + tds_server.done(0x01, 0, tds_server.TOK_DONEPROC)
                    + tds_server.done(0x00, 1))
        self.assertEqual(payload, expected)

    def test_with_row_counts_every_statement_ends_and_an_abort_ends_the_procedure(self):
        conn = connection(nocount=False, transaction=4)
        payload = conn.render([
            {"proc": "dbo.spWork", "reply": [
                {"count": 2}, {"error": {"number": 1222, "message": "x", "aborts": True}},
                {"count": 5}]},
            {"count": 1}])
        error = tds_server.message(tds_server.TOK_ERROR, 1222, 16, 1, "x")
        rollback = tds_server.envchange(10, b"\x00", bytes([8]) + struct.pack("<Q", 4))
        expected = (tds_server.done(0x15, 2, tds_server.TOK_DONEINPROC)
                    + error + rollback + tds_server.done(0x03, 0, tds_server.TOK_DONEINPROC)
                    + tds_server.done(0x02, 0, tds_server.TOK_DONEPROC))
        self.assertEqual(payload, expected)
        self.assertEqual(conn.transaction, 0)


class ImplicitTransactionTest(unittest.TestCase):
    """IMPLICIT_TRANSACTIONS ON: a transaction opens at the first statement that touches a
    table, and BEGIN TRANSACTION then counts two."""

    def trancount(self, conn):
        return conn.builtin("SELECT @@TRANCOUNT")[0]["rows"][0][0]

    def test_only_statements_that_touch_a_table_open_a_transaction(self):
        cases = [("SELECT 1", False), ("SELECT @@TRANCOUNT", False), ("PRINT 'update t'", False),
                 ("DECLARE @a int = 1; SET @a = 2", False), ("EXEC dbo.spWork", False),
                 ("-- DELETE FROM t\nSELECT GETDATE()", False), ("SELECT a FROM t", True),
                 ("UPDATE t SET a = 1", True), ("insert into t values (1)", True),
                 ("DELETE t", True), ("CREATE TABLE t (a int)", True),
                 ("ALTER TABLE t ADD b int", True), ("DROP VIEW v", True),
                 ("TRUNCATE TABLE t", True), ("BEGIN TRANSACTION;", True)]
        for text, opens in cases:
            with self.subTest(text):
                self.assertEqual(tds_server.touches_a_table(text), opens)

    def test_the_count_through_a_session(self):
        rules = [{"batch": "UPDATE t SET a = 1", "reply": [{"count": 1}]},
                 {"batch": "SELECT 1", "reply": [{"done": True}]}]
        conn = connection(implicit=True, rules=rules)
        conn.batch("SELECT 1")
        self.assertEqual((self.trancount(conn), conn.transaction), (0, 0))
        reply = conn.batch("UPDATE t SET a = 1")
        self.assertEqual(reply[:3], bytes([tds_server.TOK_ENVCHANGE, 11, 0]))
        self.assertEqual((self.trancount(conn), conn.transaction), (1, 1))
        conn.batch("COMMIT")
        self.assertEqual((self.trancount(conn), conn.transaction), (0, 0))
        # BEGIN TRANSACTION is preceded by the unseen one.
        conn.batch("BEGIN TRANSACTION;")
        self.assertEqual((self.trancount(conn), conn.transaction), (2, 2))
        conn.batch("IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION;")
        # Turned off, the session is in autocommit mode again.
        conn.batch("SET IMPLICIT_TRANSACTIONS OFF;")
        conn.batch("UPDATE t SET a = 1")
        conn.batch("BEGIN TRANSACTION;")
        self.assertEqual((self.trancount(conn), conn.transaction), (1, 3))

    def test_single_exec(self):
        cases = [("EXEC sys.sp_addextendedproperty @name = N'a;b', @value = 1",
                  "sys.sp_addextendedproperty"),
                 ("EXECUTE dbo.spX;", "dbo.spX"), ("EXEC @r = #spWork 1, 2", "#spWork"),
                 ("EXEC dbo.spX; SELECT 1", None), ("DECLARE @r int; EXEC @r = dbo.spX", None),
                 ("SELECT 1", None)]
        for text, procedure in cases:
            with self.subTest(text):
                self.assertEqual(tds_server.single_exec(text), procedure)

    def test_the_backends_answer_to_an_exec_comes_as_a_procedure(self):
        conn = connection(nocount=True)
        conn.server.script.backend = ["backend"]
        conn.backend_ask = lambda request: [{"print": "eins"}, {"done": True}]
        info = tds_server.message(tds_server.TOK_INFO, 0, 0, 1, "eins")
        self.assertEqual(conn.batch("EXEC sys.sp_addextendedproperty @name = N'x'"),
                         info + struct.pack("<Bi", tds_server.TOK_RETURNSTATUS, 0)
                         + tds_server.done(0, 0, tds_server.TOK_DONEPROC))
        self.assertEqual(conn.batch("PRINT 'eins'"), info + tds_server.done(0x01, 0)
                         + tds_server.done(0x00, 0))

    def test_off_by_default(self):
        conn = connection(rules=[{"batch": "UPDATE t SET a = 1", "reply": [{"count": 1}]}])
        conn.batch("UPDATE t SET a = 1")
        self.assertEqual((self.trancount(conn), conn.transaction), (0, 0))


class PreloginTest(unittest.TestCase):
    """Encryption is offered only with a certificate; what the client asks decides how much."""

    @staticmethod
    def client_prelogin(encryption):
        return struct.pack(">BHHBHH", 0x00, 11, 6, 0x01, 17, 1) + b"\xff" + bytes(6) + bytes(
            [encryption])

    def test_the_answer_and_the_encryption_agreed(self):
        cases = [(None, tds_server.ENCRYPT_ON, tds_server.ENCRYPT_NOT_SUP, None),
                 (("c", "k"), tds_server.ENCRYPT_ON, tds_server.ENCRYPT_ON, "full"),
                 (("c", "k"), tds_server.ENCRYPT_REQ, tds_server.ENCRYPT_ON, "full"),
                 (("c", "k"), tds_server.ENCRYPT_OFF, tds_server.ENCRYPT_OFF, "login"),
                 (("c", "k"), tds_server.ENCRYPT_NOT_SUP, tds_server.ENCRYPT_NOT_SUP, None)]
        for certificate, client, answer, encryption in cases:
            with self.subTest(certificate=certificate, client=client):
                conn = connection()
                conn.server.tls = certificate
                self.assertEqual(conn.prelogin_encryption(self.client_prelogin(client)), client)
                reply, agreed = conn.prelogin(self.client_prelogin(client))
                self.assertEqual(conn.prelogin_encryption(reply), answer)
                self.assertEqual(agreed, encryption)


class ValueTest(unittest.TestCase):
    def encoded(self, column, value):
        info, enc = tds_server.column_type(column, [[value]], 0)
        return info, enc(value)

    def test_types_as_tds_7_4_defines_them(self):
        collation = tds_server.COLLATION
        cases = [
            ({"type": "smallint"}, -3, bytes([0x26, 2]), b"\x02\xfd\xff"),
            ({"type": "money"}, "12.25", bytes([0x6E, 8]),
             b"\x08" + struct.pack("<iI", 0, 122500)),
            ({"type": "money"}, -1, bytes([0x6E, 8]),
             b"\x08" + struct.pack("<iI", -1, 2 ** 32 - 10000)),
            ({"type": "money"}, "922337203685477.5807", bytes([0x6E, 8]),
             b"\x08" + struct.pack("<iI", 0x7FFFFFFF, 0xFFFFFFFF)),
            ({"type": "decimal", "precision": 10, "scale": 2}, "-1234.5",
             bytes([0x6A, 9, 10, 2]), bytes([9, 0]) + (123450).to_bytes(8, "little")),
            ({"type": "decimal", "precision": 5, "scale": 0}, 7, bytes([0x6A, 5, 5, 0]),
             bytes([5, 1, 7, 0, 0, 0])),
            ({"type": "date"}, "0001-01-02", bytes([0x28]), b"\x03\x01\x00\x00"),
            ({"type": "date"}, "2024-01-02", bytes([0x28]),
             b"\x03" + (738886).to_bytes(3, "little")),
            ({"type": "uniqueidentifier"}, "6F9619FF-8B86-D011-B42D-00C04FC964FF",
             bytes([0x24, 16]),
             b"\x10" + bytes.fromhex("FF19966F868B11D0B42D00C04FC964FF")),
            ({"type": "varchar", "length": 10}, "Größe", bytes([0xA7, 10, 0]) + collation,
             b"\x05\x00Gr\xf6\xdfe"),
            ({"type": "char", "length": 4}, "ab", bytes([0xAF, 4, 0]) + collation,
             b"\x04\x00ab  "),
            ({"type": "varchar"}, None, bytes([0xA7, 0x40, 0x1F]) + collation, b"\xff\xff"),
            ({"type": "date"}, None, bytes([0x28]), b"\x00"),
        ]
        for column, value, info, data in cases:
            with self.subTest(column=column, value=value):
                self.assertEqual(self.encoded(column, value), (info, data))

    def test_datetime_counts_days_from_1900_and_three_hundredths(self):
        encoded = tds_server._datetime({"datetime": "1900-01-02 00:00:01.000"})
        self.assertEqual(encoded, b"\x08" + struct.pack("<iI", 1, 300))

    def test_long_text_goes_as_max(self):
        column = tds_server.column_type({"name": "s", "type": "nvarchar"}, [["x" * 4001]], 0)
        self.assertEqual(column, tds_server.COLUMN_TYPES["nvarchar(max)"])


def login_payload(user, password, database):
    """A LOGIN7 body with the fields the server reads; the password obfuscated as on the wire."""
    fields = ["host", user, password, "app", "server", "", "lib", "", database]
    offset, offsets, data = 36 + 4 * len(fields), b"", b""
    for index, text in enumerate(fields):
        encoded = text.encode("utf-16-le")
        if index == 2:
            encoded = bytes((((b << 4) & 0xF0) | (b >> 4)) ^ 0xA5 for b in encoded)
        offsets += struct.pack("<HH", offset + len(data), len(text))
        data += encoded
    header = struct.pack("<IIII", 0, 0x74000004, 4096, 0) + bytes(20)
    return header + offsets + data


class LoginTest(unittest.TestCase):
    def login(self, password, expected):
        logged = []
        conn = connection()
        conn.server = types.SimpleNamespace(
            script=types.SimpleNamespace(backend=None, password=expected),
            log=types.SimpleNamespace(write=lambda **entry: logged.append(entry)))
        reply = conn.login(login_payload("dbupdate", password, "Praxis"))
        entry = json.loads(logged[0]["text"])
        if entry.get("password", "expected") == "expected":
            self.assertIn(bytes([tds_server.TOK_LOGINACK]), reply)
            self.assertEqual(conn.builtin("SELECT DB_NAME()"), [
                {"columns": [{"name": "", "type": "nvarchar"}], "rows": [["Praxis"]]}])
        else:
            self.assertEqual(reply[0], tds_server.TOK_ERROR)
            self.assertIn("Login failed for user 'dbupdate'.".encode("utf-16-le"), reply)
            self.assertEqual(tokens(reply), [tds_server.DONE_ERROR])
        return entry

    def test_says_whether_the_password_was_the_expected_one_never_which(self):
        self.assertEqual(self.login("Geheim!42", "Geheim!42"),
                         {"user": "dbupdate", "app": "app", "database": "Praxis",
                          "password": "expected"})
        self.assertEqual(self.login("geheim!42", "Geheim!42")["password"], "other")
        self.assertEqual(self.login("", "Geheim!42")["password"], "none")
        self.assertNotIn("password", self.login("Geheim!42", None))


class ServerProcess(unittest.TestCase):
    """Starts the server on a script; stops it with the test."""

    def start(self, script, *flags):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        script_path = os.path.join(self.dir.name, "script.json")
        with open(script_path, "w") as f:
            json.dump(script, f)
        self.log = os.path.join(self.dir.name, "log")
        port_file = os.path.join(self.dir.name, "port")
        self.server = subprocess.Popen([sys.executable, tds_server.__file__, "--script",
                                        script_path, "--log", self.log, "--port-file", port_file,
                                        "--idle-timeout", "60", *flags])
        self.addCleanup(self.stop)
        for _ in range(500):
            if os.path.exists(port_file):
                break
            time.sleep(0.01)
        with open(port_file) as f:
            self.port = int(f.read())

    def stop(self):
        self.server.terminate()
        self.server.wait(10)

    def request(self, sock, kind, payload):
        sock.sendall(struct.pack(">BBHHBB", kind, 1, len(payload) + 8, 0, 1, 0) + payload)
        header = sock.recv(8)
        return sock.recv(struct.unpack(">H", header[2:4])[0] - 8)

    @staticmethod
    def headers(descriptor):
        return struct.pack("<IIHQI", 22, 18, 2, descriptor, 1)

    def batch(self, text, descriptor=0):
        return self.headers(descriptor) + text.encode("utf-16-le")

    def tm(self, request, descriptor=0):
        """A transaction manager request without a name (BEGIN: isolation level and name length;
        COMMIT, ROLLBACK: name length and no new transaction after)."""
        return self.headers(descriptor) + struct.pack("<H", request) + b"\x00\x00"


class ServerTest(ServerProcess):
    """The process: it listens, answers attention, keeps a replay in order, stops on SIGTERM."""

    def setUp(self):
        self.start({"sequence": [{"batch": "SELECT 1", "reply": [{"done": True}]}]})

    def test_attention_and_replay(self):
        with socket.create_connection(("127.0.0.1", self.port), timeout=10) as sock:
            reply = self.request(sock, tds_server.PT_ATTENTION, b"")
            self.assertEqual(tokens(reply), [tds_server.DONE_ATTN])
            # Out of order: the replay names what it expected.
            reply = self.request(sock, tds_server.PT_BATCH, self.batch("SELECT 2"))
            self.assertEqual(reply[0], tds_server.TOK_ERROR)
            self.assertIn("expected batch SELECT 1".encode("utf-16-le"), reply)
            reply = self.request(sock, tds_server.PT_BATCH, self.batch("SELECT 1"))
            self.assertEqual(tokens(reply), [0x00])
        with open(self.log) as f:
            kinds = [json.loads(line)["kind"] for line in f]
        self.assertEqual(kinds, ["attention", "batch", "batch"])


FAKE_BACKEND = """
import json, sys
with open(sys.argv[1], "a") as log:
    for line in sys.stdin:
        log.write(line)
        log.flush()
        request = json.loads(line)
        if "batch" in request:
            reply = [{"columns": [{"name": "n", "type": "int"}],
                      "rows": [[len(request["batch"])]]}]
        else:
            reply = []
        print(json.dumps(reply), flush=True)
"""


class BackendTest(ServerProcess):
    """Batches no rule answers go to the connection's backend, with every change of its
    transaction, the rollback of an aborting error included."""

    def test_the_backend_answers_and_follows_the_transaction(self):
        self.dir_for_backend = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir_for_backend.cleanup)
        program = os.path.join(self.dir_for_backend.name, "backend.py")
        requests = os.path.join(self.dir_for_backend.name, "requests")
        with open(program, "w") as f:
            f.write(FAKE_BACKEND)
        error = {"number": 1222, "message": "Lock request time out period exceeded.",
                 "aborts": True}
        self.start({"backend": [sys.executable, program, requests],
                    "rules": [{"batch": "UPDATE t SET a = 1",
                               "reply": [{"backend": True}, {"error": error}]}]})
        with socket.create_connection(("127.0.0.1", self.port), timeout=10) as sock:
            reply = self.request(sock, tds_server.PT_TM, self.tm(tds_server.TM_BEGIN))
            self.assertEqual(reply[:5], bytes([tds_server.TOK_ENVCHANGE, 11, 0, 8, 8]))
            reply = self.request(sock, tds_server.PT_BATCH, self.batch("SELECT 42", 1))
            self.assertEqual(reply[0], tds_server.TOK_COLMETADATA)
            reply = self.request(sock, tds_server.PT_BATCH, self.batch("UPDATE t SET a = 1", 1))
            self.assertEqual(tokens(reply)[-1], tds_server.DONE_ERROR)
            # The error ended the transaction: the commit has nothing to hand on.
            reply = self.request(sock, tds_server.PT_TM, self.tm(tds_server.TM_COMMIT))
            self.assertEqual(tokens(reply), [0x00])
        expected = [{"tm": "begin"}, {"batch": "SELECT 42"}, {"batch": "UPDATE t SET a = 1"},
                    {"tm": "rollback"}]
        for _ in range(500):  # the backend's log is complete when the connection has ended
            with open(requests) as f:
                seen = [json.loads(line) for line in f]
            if len(seen) >= len(expected):
                break
            time.sleep(0.01)
        self.assertEqual(seen, expected)


class DescriptorTest(ServerProcess):
    """Every request must carry the session's current transaction descriptor."""

    def test_a_stale_descriptor_is_refused_and_not_run(self):
        self.start({"rules": [{"batch": "UPDATE t SET a = 1", "reply": [{"count": 1}]}]})
        with socket.create_connection(("127.0.0.1", self.port), timeout=10) as sock:
            # A descriptor where none is open.
            reply = self.request(sock, tds_server.PT_BATCH, self.batch("UPDATE t SET a = 1", 5))
            self.assertEqual(reply[0], tds_server.TOK_ERROR)
            self.assertIn("descriptor 5, the session's current one is 0".encode("utf-16-le"),
                          reply)
            self.assertEqual(tokens(reply), [tds_server.DONE_ERROR])
            reply = self.request(sock, tds_server.PT_BATCH, self.batch("BEGIN TRANSACTION;"))
            self.assertEqual(reply[:5], bytes([tds_server.TOK_ENVCHANGE, 11, 0, 8, 8]))
            # None where one is open, for a batch and for a transaction manager request.
            reply = self.request(sock, tds_server.PT_BATCH, self.batch("UPDATE t SET a = 1"))
            self.assertIn("descriptor 0, the session's current one is 1".encode("utf-16-le"),
                          reply)
            reply = self.request(sock, tds_server.PT_TM, self.tm(tds_server.TM_COMMIT))
            self.assertIn("descriptor 0, the session's current one is 1".encode("utf-16-le"),
                          reply)
            # The current one is taken.
            reply = self.request(sock, tds_server.PT_BATCH, self.batch("UPDATE t SET a = 1", 1))
            self.assertEqual(tokens(reply), [tds_server.DONE_INXACT | tds_server.DONE_COUNT])
            reply = self.request(sock, tds_server.PT_TM, self.tm(tds_server.TM_COMMIT, 1))
            self.assertEqual(reply[0], tds_server.TOK_ENVCHANGE)
        with open(self.log) as f:
            logged = [(e["kind"], e["text"], e["transaction"]) for e in map(json.loads, f)]
        self.assertEqual(logged, [("batch", "UPDATE t SET a = 1", 5),
                                  ("batch", "BEGIN TRANSACTION;", 0),
                                  ("batch", "UPDATE t SET a = 1", 0),
                                  ("batch", "UPDATE t SET a = 1", 1),
                                  ("tm", "TM COMMIT", 1)])


class ImplicitServerTest(ServerProcess):
    def test_the_flag_starts_sessions_in_implicit_mode(self):
        self.start({"rules": [{"batch": "UPDATE t SET a = 1", "reply": [{"count": 1}]}]},
                   "--implicit-transactions")
        with socket.create_connection(("127.0.0.1", self.port), timeout=10) as sock:
            reply = self.request(sock, tds_server.PT_BATCH, self.batch("UPDATE t SET a = 1"))
            self.assertEqual(reply[:5], bytes([tds_server.TOK_ENVCHANGE, 11, 0, 8, 8]))
            self.assertEqual(tokens(reply), [tds_server.DONE_INXACT | tds_server.DONE_COUNT])


if __name__ == "__main__":
    unittest.main()
