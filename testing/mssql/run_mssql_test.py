"""./run test --mssql: its arguments, a server that cannot be reached, and the probe that records
the driver and the server, against the scripted TDS server through unixODBC and FreeTDS. The suites
themselves are not run here (DBU_MSSQL_SKIP_BUILD and an empty build folder)."""
import glob
import json
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
RUN = os.path.join(ROOT, "run")
PROBE = os.path.join(HERE, "mssql_probe.py")
TDS_SERVER = os.path.join(ROOT, "testing", "tds", "tds_server.py")
DRIVERS = glob.glob("/usr/lib/*/odbc/libtdsodbc.so") + glob.glob("/usr/lib/odbc/libtdsodbc.so")
PASSWORD = "Geheim;42!"
USAGE = ("usage: ./run test [--sanitize | --mssql CONNECTION_STRING] | build | demo [ARGS] | "
         "fuzz | bench | format [--check] | package | windows [--test]\n"
         "  test: install what is missing, build and run every test; demo: a demo update\n")


def connection(port):
    return ("Driver=%s;Server=127.0.0.1;Port=%d;TDS_Version=7.4;Uid=dbupdate;Pwd={%s};"
            % (DRIVERS[0], port, PASSWORD))


def shown(port):
    return ("Driver=%s;Server=127.0.0.1;Port=%d;TDS_Version=7.4;Uid=dbupdate;Pwd=***;"
            % (DRIVERS[0], port))


class RunTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.evidence = os.path.join(self.dir.name, "evidence")
        self.build = os.path.join(self.dir.name, "build")
        os.mkdir(self.build)

    def run_script(self, args, env=None, watch=None):
        """./run with `args`; `watch`, while it runs, is called again and again with the command
        lines on the machine until the run ends."""
        e = {k: v for k, v in os.environ.items() if k != "DBUPDATE_TEST_MSSQL"}
        e.update({"DBU_MSSQL_EVIDENCE": self.evidence, "DBU_BUILD_DIR": self.build,
                  "DBU_MSSQL_SKIP_BUILD": "1", "DBU_MSSQL_LOGIN_TIMEOUT": "3"})
        e.update(env or {})
        p = subprocess.Popen([RUN] + args, env=e, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True)
        if watch:
            while p.poll() is None:
                cmdlines = []
                for path in glob.glob("/proc/[0-9]*/cmdline"):
                    try:
                        with open(path, "rb") as f:
                            cmdlines.append(f.read().replace(b"\0", b" ").decode(errors="replace"))
                    except OSError:
                        pass
                watch(cmdlines)
                time.sleep(0.05)
        out, err = p.communicate(timeout=120)
        return p.returncode, out, err

    def evidence_files(self):
        files = {}
        for name in sorted(os.listdir(self.evidence)):
            with open(os.path.join(self.evidence, name), encoding="utf-8") as f:
                files[name] = f.read()
        return files

    def test_arguments(self):
        cases = [
            ("no string", ["test", "--mssql"]),
            ("empty string", ["test", "--mssql", ""]),
            ("two strings", ["test", "--mssql", "Driver=x", "Driver=y"]),
        ]
        for name, args in cases:
            with self.subTest(name):
                code, out, err = self.run_script(args)
                self.assertEqual(code, 2)
                self.assertEqual(out, "")
                self.assertEqual(err, "run: --mssql needs the connection string of an empty "
                                      "scratch database\n" + USAGE)
                self.assertFalse(os.path.exists(self.evidence))
        code, out, err = self.run_script(["test", "--mssql-from-environment"])
        self.assertEqual((code, out, err),
                         (2, "", "run: DBUPDATE_TEST_MSSQL holds no connection string\n"))

    @unittest.skipUnless(DRIVERS, "FreeTDS's ODBC driver (tdsodbc) is not installed")
    def test_a_server_that_does_not_answer_fails_before_the_build(self):
        # A listener that takes the connection and never answers: the login times out.
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(4)
        self.addCleanup(listener.close)
        port = listener.getsockname()[1]
        # The caller's own command line holds the string until run starts itself anew with the
        # string in the environment only; from the login on, no command line holds it.
        invocation = "%s test --mssql %s " % (RUN, connection(port))  # after env and bash
        seen, probing = [], []

        def watch(cmdlines):
            login = any("mssql_probe.py" in c for c in cmdlines)
            if login:
                probing.append(True)
            for c in cmdlines:
                if PASSWORD in c and (login or not c.endswith(invocation)):
                    seen.append(c)

        code, out, err = self.run_script(["test", "--mssql", connection(port)], watch=watch)
        self.assertEqual(seen, [], "the password stood on a command line")
        self.assertNotEqual(probing, [], "the watch saw no login")
        self.assertEqual(code, 1)
        self.assertEqual(out, "run: SQL Server suites; evidence in %s\n" % self.evidence)
        lines = err.splitlines()
        self.assertEqual(len(lines), 2, err)
        self.assertTrue(lines[0].startswith("run: mssql_probe: cannot reach SQL Server at %s: "
                                            "[FreeTDS][SQL Server]" % shown(port)), lines[0])
        self.assertEqual(lines[1], "run: FAILED: no connection to SQL Server; evidence in %s"
                         % self.evidence)
        files = self.evidence_files()
        self.assertEqual(sorted(files), ["probe-error.txt", "run.txt", "server.txt"])
        self.assertEqual(files["probe-error.txt"], lines[0][len("run: "):] + "\n")
        self.assertEqual(files["server.txt"], "")
        self.assertEqual(files["run.txt"].splitlines()[-1],
                         "Result: FAILED (no connection to SQL Server)")
        for name, text in files.items():
            self.assertNotIn(PASSWORD, text, name)

    @unittest.skipUnless(DRIVERS, "FreeTDS's ODBC driver (tdsodbc) is not installed")
    def test_the_server_is_recorded_and_no_tests_is_no_pass(self):
        version = ("Microsoft SQL Server 2019 (RTM-CU22) - 15.0.4322.2 (X64) \n"
                   "\tJul 27 2023 18:11:00 \n\tDeveloper Edition (64-bit) on Linux")

        def scalar(kind, value):
            return [{"columns": [{"name": "", "type": kind}], "rows": [[value]]}]

        script = {"password": PASSWORD,
                  "rules": [{"batch": "SELECT @@VERSION", "reply": scalar("nvarchar", version)},
                            {"batch": "SELECT DB_NAME()", "reply": scalar("nvarchar", "dbu_test")}]}
        script_path = os.path.join(self.dir.name, "script.json")
        with open(script_path, "w") as f:
            json.dump(script, f)
        port_file = os.path.join(self.dir.name, "port")
        server = subprocess.Popen([sys.executable, TDS_SERVER, "--script", script_path, "--log",
                                   os.path.join(self.dir.name, "log"), "--port-file", port_file,
                                   "--idle-timeout", "60"])
        self.addCleanup(server.wait, 10)
        self.addCleanup(server.terminate)
        for _ in range(500):
            if os.path.exists(port_file):
                break
            time.sleep(0.01)
        with open(port_file) as f:
            port = int(f.read())

        code, out, err = self.run_script(["test", "--mssql", connection(port)])
        files = self.evidence_files()
        server_txt = files["server.txt"].splitlines()
        self.assertEqual(server_txt[0], "Connection: " + shown(port))
        self.assertTrue(server_txt[1].startswith("Driver: libtdsodbc"), server_txt[1])
        self.assertEqual(server_txt[4], "Database: dbu_test")
        self.assertEqual(files["server.txt"].split("SELECT @@VERSION: ", 1)[1], version + "\n")
        # The build folder holds no tests: a run in which nothing ran has not passed.
        self.assertEqual(code, 1)
        self.assertIn("run: FAILED: 0 tests, 0 skipped, see %s\n" % self.evidence, err)
        self.assertEqual(files["run.txt"].splitlines()[-2:], ["Tests: 0, skipped: 0",
                                                                "Result: FAILED"])
        for name, text in files.items():
            self.assertNotIn(PASSWORD, text, name)


if __name__ == "__main__":
    unittest.main()
