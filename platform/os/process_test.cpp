/*
 * Tests os::Child end to end by starting the helper program named by OS_TEST_CHILD, with a mode
 * word as its first argument, and checking what comes back. The checks cover exact argument bytes,
 * both piped streams read whole, exit codes, stops, the environment, the working folder and output
 * to a file. StartChild pipes stdout and stderr, so most tests just call Wait and then compare
 * child.out and child.err. The several-children test drives ReadOutput itself and calls TryWait on
 * a child only once its readers have ended.
 */
#include "platform/os/process.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <fstream>
#include <sstream>

#include "platform/os/paths.h"
#include "platform/os/signals.h"
#include "testing/temp_dir.h"

namespace dbu::os {
namespace {

// Puts the name the child sees as argv[0] in front, so the mode word lands at index 1, where the
// child reads it. Both streams are piped, so Wait collects them into out and err.
Child StartChild(std::vector<std::string> args, StartOptions o = {}) {
  o.program = OS_TEST_CHILD;
  args.insert(args.begin(), "os_test_child");
  o.args = args;
  o.out.kind = Output::Pipe;
  o.err.kind = Output::Pipe;
  return Child::Start(o);
}

std::string Slurp(const std::string& path) {
  // Binary mode keeps the bytes unchanged, so the NUL separators that the args mode writes compare
  // exactly.
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Arguments holding a space, a tab or a quote, or empty ones, are quoted. Backslashes are doubled
// only before a quote, the closing one included: quoted "C:\my dir\" ends in two backslashes,
// while unquoted "C:\dir\" keeps its one.
TEST(CommandLineTest, QuotesEachArgumentAsTheCRuntimeReadsItBack) {
  const struct {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"prog", "plain"}, "prog plain"},
      {{"C:\\Program Files\\x.exe", "a b"}, "\"C:\\Program Files\\x.exe\" \"a b\""},
      {{"prog", ""}, "prog \"\""},
      {{"prog", "say \"hi\""}, "prog \"say \\\"hi\\\"\""},
      {{"prog", "C:\\dir\\"}, "prog C:\\dir\\"},
      {{"prog", "C:\\my dir\\"}, "prog \"C:\\my dir\\\\\""},
      {{"prog", "a\\\\\"b"}, "prog \"a\\\\\\\\\\\"b\""},
      {{"prog", "a\\\\b c"}, "prog \"a\\\\b c\""},
      {{"prog", "tab\there"}, "prog \"tab\there\""},
      {{"prog", "Müller"}, "prog Müller"},
  };
  for (const auto& c : cases) EXPECT_EQ(CommandLine(c.args), c.line) << c.args[1];
}

TEST(ProcessTest, AChildGetsItsArgumentsExactly) {
  const std::vector<std::string> args = {
      "plain",
      "with space",
      "",
      "say \"hi\"",
      "trailing\\",
      "blank and trailing\\",
      "two\\\\\"quote",
      "C:\\Program Files\\",
      "Kanzlei Müller & Söhne – ß",
      "tab\tand\nline",
      "\\\\server\\share",
      "*.db",
      "%PATH%",
      "$HOME",
      "a;b|c>d",
  };
  std::vector<std::string> with_mode = {"args"};
  with_mode.insert(with_mode.end(), args.begin(), args.end());
  Child child = StartChild(with_mode);
  const ExitStatus end = child.Wait();
  // The child echoes each argument after the mode followed by a NUL, so the expected output is the
  // list with a NUL after each item.
  std::string expected;
  for (const auto& a : args) expected += a + '\0';
  EXPECT_EQ(child.out, expected);
  EXPECT_EQ(child.err, "");
  EXPECT_EQ(end.code, 0);
  EXPECT_EQ(end.signal, 0);
}

TEST(ProcessTest, BothStreamsAreReadWholeThoughTheyFillTheirPipes) {
  // A million bytes on each stream is more than a pipe holds at once. If the streams were drained
  // one after the other, the child would block on the undrained pipe and Wait would never return.
  Child child = StartChild({"streams", "1000000"});
  const ExitStatus end = child.Wait();
  ASSERT_EQ(child.out.size(), 1000000u);
  ASSERT_EQ(child.err.size(), 1000000u);
  // Checks one byte per 1000-byte chunk: chunk k is letter k mod 26, lowercase on stdout and
  // uppercase on stderr. For example, i = 27000 is chunk 27, giving 'b' and 'B'; the stderr check
  // reads the chunk's last byte.
  for (size_t i = 0; i < 1000000; i += 1000) {
    ASSERT_EQ(child.out[i], static_cast<char>('a' + (i / 1000) % 26)) << i;
    ASSERT_EQ(child.err[i + 999], static_cast<char>('A' + (i / 1000) % 26)) << i;
  }
  EXPECT_EQ(end.ShellCode(), 0);
}

TEST(ProcessTest, TheExitCodeIsTheChilds) {
  for (int code : {0, 1, 3, 42, 130, 255}) {
    Child child = StartChild({"exit", std::to_string(code)});
    const ExitStatus end = child.Wait();
    EXPECT_EQ(end.code, code);
    EXPECT_EQ(end.signal, 0);
    EXPECT_EQ(end.ShellCode(), code);
    // Waiting reaps the child, after which Id reports 0.
    EXPECT_EQ(child.Id(), 0) << "waited for";
  }
}

TEST(ProcessTest, SeveralChildrenAtOnceEachWithItsOwnOutputAndEnd) {
  std::vector<Child> children;
  for (int i = 0; i < 4; ++i) {
    children.push_back(StartChild({"args", "child " + std::to_string(i)}));
  }
  children.push_back(StartChild({"streams", "300000"}));
  children.push_back(StartChild({"exit", "7"}));
  std::vector<Child*> all;
  for (auto& c : children) all.push_back(&c);
  std::vector<std::optional<ExitStatus>> ends(children.size());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // ReadOutput drains whichever pipes have data, waiting up to 250 ms. A child is waited for only
  // once Reading is false, so its output is complete before its end is recorded. The deadline caps
  // a hang at 60 seconds.
  for (bool running = true; running && std::chrono::steady_clock::now() < deadline;) {
    ReadOutput(all, std::chrono::milliseconds(250));
    running = false;
    for (size_t i = 0; i < children.size(); ++i) {
      if (!ends[i] && !children[i].Reading()) ends[i] = children[i].TryWait();
      running = running || !ends[i];
    }
  }
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(children[i].out, "child " + std::to_string(i) + '\0');
    ASSERT_TRUE(ends[i]);
    EXPECT_EQ(ends[i]->code, 0);
  }
  EXPECT_EQ(children[4].out.size(), 300000u);
  EXPECT_EQ(children[4].err.size(), 300000u);
  ASSERT_TRUE(ends[5]);
  EXPECT_EQ(ends[5]->code, 7);
  // The exit mode writes nothing, so its out stays empty although its pipe was read alongside the
  // others.
  EXPECT_EQ(children[5].out, "");
}

TEST(ProcessTest, AStoppedChildEndsByTheStop) {
  for (int stop : {kStopTerminate, kStopKill}) {
    Child child = StartChild({"sleep", "60"});
    EXPECT_FALSE(child.TryWait());
    EXPECT_NE(child.Id(), 0);
    // Kill is Stop(kStopKill). Either way the test expects code -1 with the stop as the signal, so
    // ShellCode is 128 + stop, e.g. 143 for kStopTerminate.
    if (stop == kStopKill) {
      child.Kill();
    } else {
      child.Stop(stop);
    }
    const ExitStatus end = child.Wait();
    EXPECT_EQ(end.code, -1);
    EXPECT_EQ(end.signal, stop);
    EXPECT_EQ(end.ShellCode(), 128 + stop);
  }
}

TEST(ProcessTest, EnvironmentFolderAndFiles) {
  const testing::TempDir dir;
  const std::string folder = dir.Str() + "/Ordner ä";
  std::filesystem::create_directory(PathFromUtf8(folder));
  // The added variable is the only difference between the two children. The second gets no
  // environment option and inherits ours, which lacks it.
  std::vector<std::string> env = Environment();
  ASSERT_FALSE(env.empty());
  env.push_back("DBU_OS_TEST=a value");

  Child with = StartChild({"env", "DBU_OS_TEST"}, {.environment = env});
  with.Wait();
  EXPECT_EQ(with.out, "a value");
  Child without = StartChild({"env", "DBU_OS_TEST"});
  without.Wait();
  EXPECT_EQ(without.out, "<unset>");

  Child there = StartChild({"cwd"}, {.cwd = folder});
  there.Wait();
  // Compared as folders rather than as strings, since the same folder can be spelled in more than
  // one way.
  EXPECT_TRUE(std::filesystem::equivalent(PathFromUtf8(there.out), PathFromUtf8(folder)))
      << there.out;

  const std::string file = folder + "/out.txt";
  StartOptions o = {.program = OS_TEST_CHILD, .args = {"os_test_child", "args", "one"}};
  o.out = {.kind = Output::File, .path = file};
  // Discarding stderr keeps the file's content to what stdout wrote.
  o.err = {.kind = Output::Null};
  Child::Start(o).Wait();
  o.args.back() = "two";
  // Appending keeps the first run's "one\0". The third run, without append, truncates the file,
  // leaving only "two\0".
  o.out.append = true;
  Child::Start(o).Wait();
  EXPECT_EQ(Slurp(file), std::string("one\0two\0", 8));
  o.out.append = false;
  Child::Start(o).Wait();
  EXPECT_EQ(Slurp(file), std::string("two\0", 4));
}

// A process that ends itself as a stop or a kill would: its parent sees the same code on every
// system (POSIX: the signal; Windows: 128 + the stop).
TEST(SignalsTest, AProcessEndsAsTheStopWould) {
  const struct {
    std::vector<std::string> args;
    int shell_code;
    std::string err;
  } cases[] = {
      {{"end-by", "15"}, 128 + kStopTerminate, "ending\n"},
      {{"end-by", "2"}, 128 + kStopInterrupt, "ending\n"},
      {{"end-by", "1"}, 128 + kStopHangup, "ending\n"},
      {{"die"}, 128 + kStopKill, ""},
  };
  // end-by writes "ending" before ending as that stop would; die ends at once without writing, so
  // its err is empty.
  for (const auto& c : cases) {
    Child child = StartChild(c.args);
    EXPECT_EQ(child.Wait().ShellCode(), c.shell_code) << c.args[0];
    EXPECT_EQ(child.err, c.err);
  }
}

// A stop passed on to a child in a group of its own reaches its stop handler (POSIX: the
// signal to its process group; Windows: Ctrl-Break to its console process group).
TEST(SignalsTest, AStopPassedOnReachesTheChildsHandler) {
#ifdef _WIN32
  // Ctrl-Break travels through the console the parent and the child share.
  if (GetConsoleWindow() == nullptr) GTEST_SKIP() << "no console: a stop cannot be passed on";
  if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr) {
    GTEST_SKIP() << "wine passes no Ctrl-Break to a console process group";
  }
#endif
  for (int stop : {kStopInterrupt, kStopTerminate}) {
    // The loop waits for "ready", which the child writes only after installing its handler, so the
    // stop cannot arrive before the handler is there.
    Child child = StartChild({"wait-stop"}, {.own_group = true});
    Child* self = &child;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (child.out != "ready" && child.Reading() && std::chrono::steady_clock::now() < deadline) {
      ReadOutput(std::span<Child* const>(&self, 1), std::chrono::milliseconds(100));
    }
    ASSERT_EQ(child.out, "ready");
    child.Stop(stop);
    const ExitStatus end = child.Wait();
#ifdef _WIN32
    const int expected = kStopInterrupt;  // Ctrl-Break, the one stop Windows passes on
#else
    const int expected = stop;
#endif
    // wait-stop exits with 100 + the stop its handler saw, e.g. 102 for an interrupt.
    EXPECT_EQ(end.ShellCode(), 100 + expected) << stop;
  }
}

TEST(SignalsTest, AFileIsRemovedByItsUtf8Name) {
  const testing::TempDir dir;
  // The non-ASCII name checks that RemoveFileNow reads its argument as UTF-8.
  const std::string file = dir.Str() + "/Kanzlei Müller.db-wal";
  std::ofstream(PathFromUtf8(file)) << "x";
  Child child = StartChild({"remove", file});
  EXPECT_EQ(child.Wait().code, 0);
  EXPECT_FALSE(std::filesystem::exists(PathFromUtf8(file)));
}

TEST(ProcessTest, AProgramThatCannotStartIsAnError) {
  try {
    // A program that does not exist makes Start throw std::system_error with a nonzero code
    // instead of returning a Child.
    Child::Start({.program = OS_TEST_CHILD "-missing", .args = {"x"}});
    FAIL() << "started";
  } catch (const std::system_error& e) {
    EXPECT_NE(e.code().value(), 0);
  }
}

}  // namespace
}  // namespace dbu::os
