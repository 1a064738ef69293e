/*
 * Starts and tracks child processes on Windows. Child::Start gathers the child's standard handles
 * in a Handles set and limits inheritance to exactly those. It creates the process suspended, puts
 * it in a job that kills everything in it on close, then resumes it. Each piped stream gets a
 * Reader thread that appends into pending under the shared g_mutex and notifies g_changed.
 * ReadOutput waits on that, moves pending text into Child::out or err, and destroys ended readers,
 * which is what turns Reading false; TryWait then reaps the process and maps exit code 128 + stop
 * back to a signal.
 */
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <cwchar>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "platform/os/signals.h"

namespace dbu::os {
namespace {

// The readers of every child's pipes report here; ReadOutput waits on it.
std::mutex g_mutex;
// One mutex and one condition serve all children, so a single ReadOutput call can wait on any mix
// of them.
std::condition_variable g_changed;

// One piped stream: a thread reads it into `pending` until its end.
struct Reader {
  HANDLE pipe = nullptr;
  std::thread thread;
  std::string pending;  // under g_mutex
  bool ended = false;   // under g_mutex

  explicit Reader(HANDLE ours) : pipe(ours) {
    // The thread captures this, so the Reader must not move. It lives behind a unique_ptr in
    // State.
    thread = std::thread([this] {
      char buf[8192];
      // ReadFile fails once every write end of the pipe is closed, which ends the loop. A
      // zero-byte read is skipped rather than taken as the end.
      for (DWORD n = 0; ReadFile(pipe, buf, sizeof buf, &n, nullptr);) {
        if (n == 0) continue;
        const std::lock_guard lock(g_mutex);
        pending.append(buf, n);
        g_changed.notify_all();
      }
      const std::lock_guard lock(g_mutex);
      ended = true;
      g_changed.notify_all();
    });
  }
  ~Reader() {
    // Joining first means the thread's ReadFile never uses a closed handle. ReadOutput destroys a
    // reader only after it has ended, so the join there returns promptly.
    if (thread.joinable()) thread.join();
    CloseHandle(pipe);
  }
};

[[noreturn]] void Fail(const char* what) {
  // Reads the last Win32 error, so nothing that could overwrite that error may run between the
  // failing call and this one.
  throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

std::wstring Wide(const std::string& utf8) {
  // Two passes: the first reports the wide length, the second converts into a buffer of that size.
  // Empty input skips both calls.
  if (utf8.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

std::string Narrow(const wchar_t* wide, size_t size) {
  // The same two-pass conversion in the other direction, taking an explicit length.
  if (size == 0) return {};
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(size), utf8.data(), n, nullptr, nullptr);
  return utf8;
}

// The handles the child gets, inheritable copies closed once it has started.
struct Handles {
  // All of these are closed when Start returns or throws. After CreateProcessW the child holds its
  // own, and a pipe's write end left open here would keep its reader from ever seeing the end.
  std::vector<HANDLE> owned;
  ~Handles() {
    for (HANDLE h : owned) CloseHandle(h);
  }
  HANDLE Keep(HANDLE h) {
    owned.push_back(h);
    return h;
  }
  // An inheritable copy of one of ours (nullptr when there is none to copy).
  HANDLE Copy(HANDLE h) {
    HANDLE copy = nullptr;
    // A missing standard handle or a failed duplicate gives nullptr. Start leaves it out of the
    // inherited list, so the child gets no such stream.
    if (h == nullptr || h == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
      return nullptr;
    }
    return Keep(copy);
  }
  HANDLE Open(const std::wstring& path, DWORD access, DWORD disposition) {
    // Inheritable from creation, and shared for read, write and delete, so others can keep using
    // the file while the child writes.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE h =
        CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    &sa, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) Fail("CreateFileW");
    return Keep(h);
  }
};

// The child's end of one output stream; `reader` gets our end of a pipe.
HANDLE Direct(Handles& handles, const Output& o, DWORD standard, HANDLE& ours) {
  switch (o.kind) {
    case Output::Inherit:
      return handles.Copy(GetStdHandle(standard));
    case Output::Null:
      return handles.Open(L"NUL", GENERIC_WRITE, OPEN_EXISTING);
    case Output::File:
      // With only FILE_APPEND_DATA every write goes to the end. Otherwise CREATE_ALWAYS truncates
      // an existing file.
      return handles.Open(PathFromUtf8(o.path).wstring(),
                          o.append ? FILE_APPEND_DATA | SYNCHRONIZE : GENERIC_WRITE,
                          o.append ? OPEN_ALWAYS : CREATE_ALWAYS);
    case Output::Handle:
      // o.fd is a C runtime descriptor. Its OS handle is duplicated, so the caller's descriptor
      // stays open and stays the caller's.
      return handles.Copy(reinterpret_cast<HANDLE>(_get_osfhandle(o.fd)));
    case Output::Pipe: {
      SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
      HANDLE read = nullptr, write = nullptr;
      if (!CreatePipe(&read, &write, &sa, 0)) Fail("CreatePipe");
      // Only the write end goes to the child. Our read end stays non-inheritable, so the pipe ends
      // once the child's side closes.
      SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
      ours = read;
      return handles.Keep(write);
    }
  }
  return nullptr;
}

// The environment block: "NAME=value" each, ended by an empty one, sorted by name as Windows
// keeps it.
std::wstring EnvironmentBlock(const std::vector<std::string>& env) {
  std::vector<std::wstring> vars;
  for (const auto& e : env) vars.push_back(Wide(e));
  // Sorted case-insensitively by name alone. The '=' is searched from index 1, so a name that
  // itself begins with '=' keeps that sign.
  std::sort(vars.begin(), vars.end(), [](const std::wstring& a, const std::wstring& b) {
    const std::wstring na = a.substr(0, a.find(L'=', 1)), nb = b.substr(0, b.find(L'=', 1));
    return _wcsicmp(na.c_str(), nb.c_str()) < 0;
  });
  std::wstring block;
  for (const auto& v : vars) {
    block += v;
    block += L'\0';
  }
  // An empty list still needs two NULs, one for an empty first string and one ending the block:
  // {"A=1"} gives A=1\0\0, and {} gives \0\0.
  if (vars.empty()) block += L'\0';
  block += L'\0';
  return block;
}

// The program's file: as given when it names a folder, else looked up as CreateProcess would.
std::wstring ProgramFile(const std::string& program) {
  std::wstring wide = Wide(program);
  // A name with a separator or a drive colon is used as given. A bare name is searched for, with
  // .exe added when it has no extension.
  if (wide.find_first_of(L"\\/:") != std::wstring::npos) return wide;
  wchar_t found[MAX_PATH * 4];
  const DWORD n = SearchPathW(nullptr, wide.c_str(), L".exe", MAX_PATH * 4, found, nullptr);
  // Zero means not found. A result at least the buffer size is the size needed, so a path too long
  // is treated as failure too.
  if (n == 0 || n >= MAX_PATH * 4) Fail("SearchPathW");
  return std::wstring(found, n);
}

}  // namespace

// Kept behind a pointer, so a moved-from Child has s_ null, and each method checks for that.
struct Child::State {
  HANDLE process = nullptr;
  HANDLE job = nullptr;
  // 0 means not started or already reaped; Id, TryWait, Stop and the destructor go by it.
  DWORD pid = 0;
  // Set from own_group; only then does Stop try Ctrl-Break before ending the job.
  bool group = false;
  int ended_by = 0;  // the stop we ended it with
  std::unique_ptr<Reader> out, err;

  ~State() {
    if (process != nullptr) CloseHandle(process);
    if (job != nullptr) CloseHandle(job);  // kills whatever still runs in it
  }
};

Child::Child() : s_(std::make_unique<State>()) {}
Child::Child(Child&&) noexcept = default;
Child& Child::operator=(Child&&) noexcept = default;

Child::~Child() {
  // A child still running when its Child is destroyed is killed and reaped. Wait also drains its
  // readers, so their threads join.
  if (!s_) return;
  if (s_->pid != 0) {
    Kill();
    Wait();
  }
}

Child Child::Start(const StartOptions& o) {
  Child child;
  State& s = *child.s_;
  Handles handles;
  // no_input gives the NUL device; otherwise our own stdin is duplicated as inheritable.
  HANDLE in = o.no_input ? handles.Open(L"NUL", GENERIC_READ, OPEN_EXISTING)
                         : handles.Copy(GetStdHandle(STD_INPUT_HANDLE));
  HANDLE out_read = nullptr, err_read = nullptr;
  HANDLE out = nullptr, err = nullptr;
  try {
    out = Direct(handles, o.out, STD_OUTPUT_HANDLE, out_read);
    err = Direct(handles, o.err, STD_ERROR_HANDLE, err_read);
  } catch (...) {
    // A pipe made for out when err then fails has its read end in no Reader and not in handles, so
    // it is closed here by hand.
    if (out_read != nullptr) CloseHandle(out_read);
    throw;
  }
  // Our ends are read from now on, whatever happens to the start.
  if (out_read != nullptr) s.out = std::make_unique<Reader>(out_read);
  if (err_read != nullptr) s.err = std::make_unique<Reader>(err_read);

  // Exactly these handles reach the child: never the pipes of another child started meanwhile,
  // which would keep them open past that child's end.
  std::vector<HANDLE> inherited;
  for (HANDLE h : {in, out, err}) {
    if (h != nullptr) inherited.push_back(h);
  }
  SIZE_T size = 0;
  // This first call only reports the size needed for one attribute, so its result is ignored.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) {
    Fail("InitializeProcThreadAttributeList");
  }
  // Deletes the list on every exit from here on, each Fail included.
  struct Release {
    LPPROC_THREAD_ATTRIBUTE_LIST list;
    ~Release() { DeleteProcThreadAttributeList(list); }
  } release{attributes};
  // Skipped when nothing is inherited; CreateProcessW then gets inheritance turned off altogether.
  if (!inherited.empty() &&
      !UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                 inherited.size() * sizeof(HANDLE), nullptr, nullptr)) {
    Fail("UpdateProcThreadAttribute");
  }
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = in;
  si.StartupInfo.hStdOutput = out;
  si.StartupInfo.hStdError = err;
  si.lpAttributeList = attributes;

  const std::wstring program = ProgramFile(o.program);
  std::wstring line =
      Wide(CommandLine(o.args.empty() ? std::vector<std::string>{o.program} : o.args));
  // CreateProcessW may write into its command line, so it gets a writable, terminated buffer.
  line.push_back(L'\0');
  std::wstring env;
  // Without the option env stays empty and a null block is passed, so the child inherits our
  // environment.
  if (o.environment) env = EnvironmentBlock(*o.environment);
  const std::wstring cwd = o.cwd.empty() ? std::wstring() : PathFromUtf8(o.cwd).wstring();

  s.job = CreateJobObjectW(nullptr, nullptr);
  if (s.job == nullptr) Fail("CreateJobObjectW");
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  // Closing the job, in State's destructor or when this process ends, kills each process still in
  // it.
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(s.job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    Fail("SetInformationJobObject");
  }
  // Suspended so it joins the job before running. The new group is what lets Stop send Ctrl-Break
  // to it alone.
  const DWORD flags = CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED |
                      (o.own_group ? CREATE_NEW_PROCESS_GROUP : 0);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, !inherited.empty(), flags,
                      o.environment ? env.data() : nullptr, cwd.empty() ? nullptr : cwd.c_str(),
                      &si.StartupInfo, &pi)) {
    Fail("CreateProcessW");
  }
  s.process = pi.hProcess;
  s.pid = pi.dwProcessId;
  s.group = o.own_group;
  // In its job before it runs a single instruction, so whatever it starts is in it too.
  if (!AssignProcessToJobObject(s.job, pi.hProcess)) {
    // The error is saved before the cleanup calls and restored for Fail. The suspended child is
    // ended rather than left running outside any job.
    const DWORD error = GetLastError();
    TerminateProcess(pi.hProcess, 128 + kStopKill);
    CloseHandle(pi.hThread);
    SetLastError(error);
    Fail("AssignProcessToJobObject");
  }
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);
  return child;
}

long Child::Id() const {
  return s_ ? static_cast<long>(s_->pid) : 0;
}

bool Child::Reading() const {
  // True while either Reader exists; ReadOutput destroys each once its stream has ended.
  return s_ && (s_->out || s_->err);
}

std::optional<ExitStatus> Child::TryWait() {
  // Zero timeout: never blocks. Reaping closes the handle and sets pid to 0, so a second call
  // returns nullopt.
  if (!s_ || s_->pid == 0 || WaitForSingleObject(s_->process, 0) != WAIT_OBJECT_0) {
    return std::nullopt;
  }
  DWORD code = 0;
  GetExitCodeProcess(s_->process, &code);
  CloseHandle(s_->process);
  s_->process = nullptr;
  s_->pid = 0;
  ExitStatus e;
  // Exit code 128 + the stop we sent is reported as that signal, e.g. 137 after Kill. The same
  // code from a child not stopped by us stays a code.
  if (s_->ended_by != 0 && code == static_cast<DWORD>(128 + s_->ended_by)) {
    e.signal = s_->ended_by;
  } else {
    e.code = static_cast<int>(code);
  }
  return e;
}

ExitStatus Child::Wait() {
  // Drains the pipes first, since a child blocked on a full pipe would never end while we waited
  // for it.
  while (Reading()) {
    Child* self = this;
    ReadOutput(std::span<Child* const>(&self, 1), std::chrono::milliseconds(1000));
  }
  if (!s_ || s_->pid == 0) return {};
  WaitForSingleObject(s_->process, INFINITE);
  // Cannot be nullopt: the process has ended and pid is still nonzero.
  return *TryWait();
}

void Child::Stop(int stop) {
  if (!s_ || s_->pid == 0) return;
  // Only a console process group of its own can be asked; any other child is ended, as the
  // signal's default would.
  if (s_->group && stop != kStopKill && GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, s_->pid)) return;
  // Recorded so TryWait can turn the exit code back into this stop. The whole job ends, the
  // child's own children too.
  s_->ended_by = stop;
  TerminateJobObject(s_->job, static_cast<UINT>(128 + stop));
}

void Child::Kill() {
  Stop(kStopKill);
}

// Waits until any listed child's reader has text or has ended, or until the timeout. Then it moves
// every reader's pending text, not only the one that woke it.
void ReadOutput(std::span<Child* const> children, std::chrono::milliseconds timeout) {
  std::vector<std::unique_ptr<Reader>> ended;
  {
    std::unique_lock lock(g_mutex);
    auto ready = [&] {
      for (Child* child : children) {
        for (Reader* r : {child->s_->out.get(), child->s_->err.get()}) {
          if (r != nullptr && (!r->pending.empty() || r->ended)) return true;
        }
      }
      return false;
    };
    g_changed.wait_for(lock, timeout, ready);
    for (Child* child : children) {
      for (auto [reader, into] :
           {std::pair{&child->s_->out, &child->out}, std::pair{&child->s_->err, &child->err}}) {
        if (!*reader) continue;
        into->append((*reader)->pending);
        (*reader)->pending.clear();
        // An ended reader is moved out of its Child; once both are gone, Reading is false.
        if ((*reader)->ended) ended.push_back(std::move(*reader));
      }
    }
  }
  // Joined outside the lock: a reader's thread ends without it.
  ended.clear();
}

std::vector<std::string> Environment() {
  std::vector<std::string> env;
  wchar_t* block = GetEnvironmentStringsW();
  if (block == nullptr) return env;
  // The block holds NUL-ended strings and ends with an empty one.
  for (const wchar_t* e = block; *e != L'\0'; e += std::wcslen(e) + 1) {
    env.push_back(Narrow(e, std::wcslen(e)));
  }
  FreeEnvironmentStringsW(block);
  return env;
}

long ThisProcessId() {
  return static_cast<long>(GetCurrentProcessId());
}

std::string ThisProgram() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A result equal to the buffer size means the name was cut short. The buffer doubles and the
    // call repeats, e.g. 260 then 520.
    if (n < path.size()) {
      path.resize(n);
      return Utf8FromPath(std::filesystem::path(path));
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace dbu::os
