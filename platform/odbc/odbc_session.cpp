// The ODBC session: handles, the batch loop, typed rows and diagnostics.
#include "platform/odbc/odbc_session.h"

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "platform/odbc/connection_string.h"
#include "platform/odbc/utf16.h"
#include "platform/os/char_set.h"
#include "platform/os/library.h"
#include "platform/os/odbc_api.h"

namespace dbu::platform {

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "unixODBC's SQLWCHAR must be UTF-16");

bool EnsureUtf8Locale() {
  return os::EnsureUtf8CharacterSet();
}

namespace {

// Owns one ODBC handle; freeing a statement also closes its cursor.
class Handle {
 public:
  Handle() = default;
  Handle(SQLSMALLINT type, SQLHANDLE h) : type_(type), h_(h) {}
  Handle(Handle&& o) noexcept : type_(o.type_), h_(o.h_) { o.h_ = SQL_NULL_HANDLE; }
  Handle& operator=(Handle&& o) noexcept {
    if (this != &o) {
      Reset();
      type_ = o.type_;
      h_ = o.h_;
      o.h_ = SQL_NULL_HANDLE;
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Reset(); }
  SQLHANDLE get() const { return h_; }
  SQLSMALLINT type() const { return type_; }

 private:
  void Reset() {
    if (h_ != SQL_NULL_HANDLE) SQLFreeHandle(type_, h_);
    h_ = SQL_NULL_HANDLE;
  }
  SQLSMALLINT type_ = 0;
  SQLHANDLE h_ = SQL_NULL_HANDLE;
};

bool Ok(SQLRETURN rc) {
  return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

std::vector<SQLWCHAR> Wide(const std::u16string& s) {
  std::vector<SQLWCHAR> w(s.begin(), s.end());
  w.push_back(0);
  return w;
}

std::string Narrow(const SQLWCHAR* p, size_t n) {
  return Utf16ToUtf8(std::u16string(p, p + n));
}

// A NUL-terminated name or message of at most `reported` units. The length a driver manager
// reports after converting from a narrow driver counts bytes, not UTF-16 units, so the terminator
// decides.
std::string NarrowZ(const std::vector<SQLWCHAR>& buf, SQLSMALLINT reported) {
  size_t n = std::min(static_cast<size_t>(reported < 0 ? 0 : reported), buf.size() - 1);
  size_t z = 0;
  while (z < n && buf[z] != 0) ++z;
  return Narrow(buf.data(), z);
}

using Diagnostic = OdbcMessage;

// Driver-specific diagnostic fields of the SQL Server drivers (FreeTDS has the line; Microsoft's
// driver has all three).
constexpr SQLSMALLINT kDiagSeverity = -1151;
constexpr SQLSMALLINT kDiagProcedure = -1153;
constexpr SQLSMALLINT kDiagLine = -1154;

// The diagnostic functions of whatever answers for a handle: the driver manager, or the driver
// itself where the driver manager no longer passes calls on (see DriverEntry).
using GetDiagRecFn = SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLWCHAR*, SQLINTEGER*,
                                   SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*);
using GetDiagFieldFn = SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLSMALLINT, SQLPOINTER,
                                     SQLSMALLINT, SQLSMALLINT*);
struct DiagApi {
  GetDiagRecFn rec = &SQLGetDiagRecW;
  GetDiagFieldFn field = &SQLGetDiagFieldW;
};

// Every diagnostic record on the handle (bounded: a driver could report without end).
std::vector<Diagnostic> Diagnostics(SQLSMALLINT type, SQLHANDLE h, const DiagApi& api = {}) {
  std::vector<Diagnostic> out;
  if (h == SQL_NULL_HANDLE) return out;
  for (SQLSMALLINT rec = 1; rec <= 64; ++rec) {
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    std::vector<SQLWCHAR> text(1024);
    SQLSMALLINT len = 0;
    SQLRETURN rc = api.rec(type, h, rec, state, &native, text.data(),
                           static_cast<SQLSMALLINT>(text.size()), &len);
    if (rc == SQL_SUCCESS_WITH_INFO && len >= static_cast<SQLSMALLINT>(text.size())) {
      text.resize(static_cast<size_t>(len) + 1);
      rc = api.rec(type, h, rec, state, &native, text.data(), static_cast<SQLSMALLINT>(text.size()),
                   &len);
    }
    if (!Ok(rc)) break;
    Diagnostic d;
    d.sqlstate = Narrow(state, 5);
    d.sqlstate.resize(std::strlen(d.sqlstate.c_str()));
    d.native = native;
    d.text = NarrowZ(text, len);
    while (!d.text.empty() && (d.text.back() == '\n' || d.text.back() == '\r')) d.text.pop_back();
    // Where the driver tells the severity, it decides; else SQLSTATE class 01 is a warning.
    SQLINTEGER severity = -1;
    if (type == SQL_HANDLE_STMT &&
        Ok(api.field(type, h, rec, kDiagSeverity, &severity, sizeof severity, nullptr)) &&
        severity >= 0) {
      d.error = severity > 10;
    } else {
      d.error = d.sqlstate.rfind("01", 0) != 0;
    }
    if (type == SQL_HANDLE_STMT) {
      // A 16-bit field in both drivers; the wider buffer keeps a 32-bit one harmless too.
      SQLUINTEGER line = 0;
      if (Ok(api.field(type, h, rec, kDiagLine, &line, sizeof line, nullptr))) {
        d.line = static_cast<int>(line & 0xFFFF);
      }
      SQLWCHAR proc[129] = {};
      SQLSMALLINT proc_len = 0;
      if (Ok(api.field(type, h, rec, kDiagProcedure, proc, sizeof proc, &proc_len))) {
        d.procedure = Narrow(
            proc, std::char_traits<char16_t>::length(reinterpret_cast<const char16_t*>(proc)));
      }
    }
    // Some drivers repeat a record word for word; once is enough for the reader.
    if (std::find(out.begin(), out.end(), d) == out.end()) out.push_back(std::move(d));
  }
  return out;
}

// One line for the user: every error of the batch, up to a reasonable count.
std::string Describe(const std::vector<Diagnostic>& diags) {
  constexpr size_t kShown = 20;
  std::string out;
  for (size_t i = 0; i < diags.size() && i < kShown; ++i) {
    const Diagnostic& d = diags[i];
    if (!out.empty()) out += "; ";
    out += d.text + " (SQLSTATE " + d.sqlstate + ", native " + std::to_string(d.native) + ")";
  }
  if (diags.size() > kShown) out += "; and " + std::to_string(diags.size() - kShown) + " more";
  return out;
}

bool Blank(const std::string& s) {
  return s.find_first_not_of(" \t\r\n\f\v") == std::string::npos;
}

// How a column is read.
enum class ColumnKind { Integer, Bit, Real, Text, Date, Time, Timestamp, Binary };

ColumnKind KindOf(SQLSMALLINT sql_type) {
  switch (sql_type) {
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
      return ColumnKind::Integer;
    case SQL_BIT:
      return ColumnKind::Bit;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_DECIMAL:
    case SQL_NUMERIC:
      return ColumnKind::Real;
    case SQL_TYPE_DATE:
    case SQL_DATE:
      return ColumnKind::Date;
    case SQL_TYPE_TIME:
    case SQL_TIME:
    case -154:  // SQL Server time(n)
      return ColumnKind::Time;
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP:
    case -155:  // SQL Server datetimeoffset
      return ColumnKind::Timestamp;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
      return ColumnKind::Binary;
    default:  // character types, GUIDs and whatever else the driver can render as text
      return ColumnKind::Text;
  }
}

std::string FormatDateTime(int year, int month, int day, int hour, int minute, int second,
                           unsigned long fraction_ns) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03lu", year, month, day, hour,
                minute, second, fraction_ns / 1000000UL);
  return buf;
}

// The driver's own SQLMoreResults and diagnostics, for the one case where unixODBC stops passing
// calls on: when SQLExecDirect answers SQL_ERROR (the batch's first result is an error), the
// driver manager puts the statement back to "allocated" and answers SQLMoreResults itself with
// SQL_NO_DATA, although the driver still holds the rest of the batch. Freeing the statement then
// makes the driver cancel the rest (an attention), so later statements' messages are lost. With
// SET NOCOUNT ON a failing statement is nearly always the first result. The driver manager hands
// out the driver's statement handle (SQL_DRIVER_HSTMT); the functions come from the driver's
// library, already loaded, found by the file name the driver reports (SQL_DRIVER_NAME).
struct DriverEntry {
  SQLRETURN (*more_results)(SQLHSTMT) = nullptr;
  DiagApi diag;
  explicit operator bool() const { return more_results != nullptr; }
};

// Whether `path` is the file `file` in some folder (or `file` itself).
bool IsFile(const std::string& path, const std::string& file) {
  if (path.size() < file.size() ||
      path.compare(path.size() - file.size(), file.size(), file) != 0) {
    return false;
  }
  if (path.size() == file.size()) return true;
  const char before = path[path.size() - file.size() - 1];
  return before == '/' || before == '\\';
}

DriverEntry ResolveDriverEntry(SQLHDBC dbc) {
  DriverEntry entry;
  char name[512] = {};
  SQLSMALLINT len = 0;
  if (!Ok(SQLGetInfo(dbc, SQL_DRIVER_NAME, name, sizeof name, &len))) name[0] = 0;
  const std::string path = LoadedDriverLibrary(name);
  if (path.empty()) {
    // Said once per process: the rest of a batch whose first statement fails is then cancelled,
    // and only the first error is known.
    static std::once_flag told;
    std::call_once(told, [&] {
      std::fprintf(stderr,
                   "dbupdate: note: the ODBC driver's library (\"%s\") is not found among the "
                   "loaded libraries; when the first statement of a batch fails, later messages of "
                   "that batch are not reported\n",
                   name);
    });
    return entry;
  }
  // Only what the driver manager loaded; its own reference keeps the library in place while the
  // connection lives.
  auto more = reinterpret_cast<SQLRETURN (*)(SQLHSTMT)>(os::LoadedSymbol(path, "SQLMoreResults"));
  auto rec = reinterpret_cast<GetDiagRecFn>(os::LoadedSymbol(path, "SQLGetDiagRecW"));
  auto field = reinterpret_cast<GetDiagFieldFn>(os::LoadedSymbol(path, "SQLGetDiagFieldW"));
  // The driver manager's own functions would answer as before; they must be the driver's.
  if (more == nullptr || rec == nullptr || field == nullptr ||
      reinterpret_cast<void*>(more) == os::DriverManagerMoreResults())
    return {};
  entry.more_results = more;
  entry.diag.rec = rec;
  entry.diag.field = field;
  return entry;
}

// A statement on the connection and every message met while draining its batch.
class Batch {
 public:
  Batch(SQLHANDLE dbc, const DriverEntry& driver) : dbc_(dbc), driver_(driver) {
    SQLHANDLE h = SQL_NULL_HANDLE;
    if (!Ok(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h))) {
      auto d = Diagnostics(SQL_HANDLE_DBC, dbc);
      throw SessionError(kErrStatementRefused,
                         "cannot allocate an ODBC statement: " +
                             (d.empty() ? std::string("no diagnostics") : Describe(d)),
                         d.empty() ? "" : d.front().sqlstate, d.empty() ? 0 : d.front().native);
    }
    stmt_ = Handle(SQL_HANDLE_STMT, h);
  }

  // Runs the batch to its end; answers the first result set with columns when `want_rows`.
  // Errors stay in messages(); the caller decides what to raise.
  ResultSet Run(const std::vector<SQLWCHAR>& text, bool want_rows, size_t max_rows) {
    ResultSet result;
    bool have_set = !want_rows;
    SQLRETURN rc = SQLExecDirectW(h(), const_cast<SQLWCHAR*>(text.data()),
                                  static_cast<SQLINTEGER>(text.size() - 1));
    if (rc == SQL_ERROR) {
      Collect(rc, Diagnostics(SQL_HANDLE_STMT, h()));
      DrainInDriver();
      return result;
    }
    std::vector<Diagnostic> last_failure;
    // Bounded: a driver that never ends its results must not hang the update.
    for (int results = 0; results < 1000000; ++results) {
      if (rc == SQL_ERROR) {
        auto d = Diagnostics(SQL_HANDLE_STMT, h());
        // A repeated driver-side failure (no server message number) means nothing advances.
        bool stuck = d == last_failure && std::all_of(d.begin(), d.end(), [](const Diagnostic& x) {
                       return x.native == 0;
                     });
        last_failure = d;
        Collect(rc, std::move(d));
        if (stuck) break;
      } else if (Ok(rc)) {
        last_failure.clear();
        if (rc == SQL_SUCCESS_WITH_INFO) Collect(rc, Diagnostics(SQL_HANDLE_STMT, h()));
        if (!have_set) have_set = ReadResultSet(result, max_rows);
      } else if (rc == SQL_NO_DATA) {
        last_failure.clear();  // a batch with no results at all, or nothing more
      } else if (rc == SQL_INVALID_HANDLE) {
        messages_.push_back({true, "HY000", 0, "invalid ODBC statement handle", 0, {}});
        break;
      } else {
        messages_.push_back(
            {true, "HY000", 0, "unexpected ODBC return code " + std::to_string(rc), 0, {}});
        break;
      }
      rc = SQLMoreResults(h());
      if (rc == SQL_NO_DATA) break;
    }
    return result;
  }

  const std::vector<Diagnostic>& messages() const { return messages_; }

 private:
  SQLHSTMT h() const { return stmt_.get(); }

  // Keeps a call's messages in order. A call that failed fails for the reasons it gives, even
  // where the driver files them as warnings (FreeTDS: "Unexpected EOF from the server", 01000).
  void Collect(SQLRETURN rc, std::vector<Diagnostic> d) {
    const bool any_error =
        std::any_of(d.begin(), d.end(), [](const Diagnostic& x) { return x.error; });
    if (rc == SQL_ERROR && !any_error) {
      for (auto& x : d) x.error = true;
      if (d.empty()) {
        // The end of a procedure that an error stopped (DONEPROC with its error bit) comes as a
        // failed result without records of its own: its error is among the messages already.
        const bool reported = std::any_of(messages_.begin(), messages_.end(),
                                          [](const Diagnostic& x) { return x.error; });
        if (reported) return;
        d.push_back({true, "HY000", 0, "the driver reported an error without diagnostics", 0, {}});
      }
    }
    messages_.insert(messages_.end(), std::make_move_iterator(d.begin()),
                     std::make_move_iterator(d.end()));
  }

  // The rest of a batch whose first result was an error, read from the driver itself (see
  // DriverEntry). Without the driver's functions the rest is cancelled when the statement is
  // freed, and only the first result's messages are known.
  void DrainInDriver() {
    if (!driver_) return;
    SQLHSTMT drv = h();
    if (!Ok(SQLGetInfo(dbc_, SQL_DRIVER_HSTMT, &drv, sizeof drv, nullptr)) || drv == nullptr) {
      return;
    }
    for (int results = 0; results < 1000000; ++results) {
      SQLRETURN rc = driver_.more_results(drv);
      if (rc == SQL_NO_DATA) return;
      if (rc == SQL_ERROR || rc == SQL_SUCCESS_WITH_INFO) {
        auto d = Diagnostics(SQL_HANDLE_STMT, drv, driver_.diag);
        // The connection is gone: every further call would say so again.
        const bool lost =
            rc == SQL_ERROR &&
            std::all_of(d.begin(), d.end(), [](const Diagnostic& x) { return x.native == 0; });
        Collect(rc, std::move(d));
        if (lost) return;
      } else if (!Ok(rc)) {
        return;
      }
    }
  }

  // Reads the current result if it has columns; answers whether it did.
  bool ReadResultSet(ResultSet& out, size_t max_rows) {
    SQLSMALLINT ncols = 0;
    if (!Ok(SQLNumResultCols(h(), &ncols)) || ncols <= 0) return false;
    std::vector<ColumnKind> kinds;
    for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(ncols); ++c) {
      std::vector<SQLWCHAR> name(256);
      SQLSMALLINT name_len = 0, type = 0, digits = 0, nullable = 0;
      SQLULEN size = 0;
      SQLRETURN rc = SQLDescribeColW(h(), c, name.data(), static_cast<SQLSMALLINT>(name.size()),
                                     &name_len, &type, &size, &digits, &nullable);
      if (Ok(rc) && name_len >= static_cast<SQLSMALLINT>(name.size())) {
        name.resize(static_cast<size_t>(name_len) + 1);
        rc = SQLDescribeColW(h(), c, name.data(), static_cast<SQLSMALLINT>(name.size()), &name_len,
                             &type, &size, &digits, &nullable);
      }
      if (!Ok(rc)) {
        Fail();
        return true;
      }
      out.columns.push_back(NarrowZ(name, name_len));
      kinds.push_back(KindOf(type));
    }
    while (out.rows.size() < max_rows) {
      SQLRETURN rc = SQLFetch(h());
      if (rc == SQL_NO_DATA) break;
      if (!Ok(rc)) {
        Fail();
        break;
      }
      std::vector<SqlValue> row;
      row.reserve(kinds.size());
      for (size_t c = 0; c < kinds.size(); ++c) {
        SqlValue v;
        if (!Get(static_cast<SQLUSMALLINT>(c + 1), kinds[c], v)) {
          Fail();
          return true;
        }
        row.push_back(std::move(v));
      }
      out.rows.push_back(std::move(row));
    }
    return true;
  }

  void Fail() { Collect(SQL_ERROR, Diagnostics(SQL_HANDLE_STMT, h())); }

  template <typename T>
  bool Fixed(SQLUSMALLINT col, SQLSMALLINT ctype, T& value, bool& null) {
    SQLLEN ind = 0;
    if (!Ok(SQLGetData(h(), col, ctype, &value, sizeof value, &ind))) return false;
    null = ind == SQL_NULL_DATA;
    return true;
  }

  // Character or binary data in pieces, as long as it is.
  template <typename Unit>
  bool Long(SQLUSMALLINT col, SQLSMALLINT ctype, std::vector<Unit>& acc, bool& null) {
    constexpr size_t kUnits = 8192;
    const size_t terminator = ctype == SQL_C_BINARY ? 0 : 1;
    std::vector<Unit> buf(kUnits);
    null = false;
    for (;;) {
      SQLLEN ind = 0;
      SQLRETURN rc =
          SQLGetData(h(), col, ctype, buf.data(), static_cast<SQLLEN>(kUnits * sizeof(Unit)), &ind);
      if (rc == SQL_NO_DATA) return true;
      if (!Ok(rc)) return false;
      if (ind == SQL_NULL_DATA) {
        null = true;
        return true;
      }
      const size_t room = kUnits - terminator;
      const bool truncated =
          rc == SQL_SUCCESS_WITH_INFO &&
          (ind == SQL_NO_TOTAL || static_cast<size_t>(ind) / sizeof(Unit) > room);
      const size_t n = truncated ? room : static_cast<size_t>(ind) / sizeof(Unit);
      acc.insert(acc.end(), buf.data(), buf.data() + n);
      if (!truncated) return true;
    }
  }

  bool Get(SQLUSMALLINT col, ColumnKind kind, SqlValue& v) {
    bool null = false;
    switch (kind) {
      case ColumnKind::Integer: {
        SQLBIGINT x = 0;
        if (!Fixed(col, SQL_C_SBIGINT, x, null)) return false;
        if (!null) v = SqlValue::Int(x);
        return true;
      }
      case ColumnKind::Bit: {
        unsigned char x = 0;
        if (!Fixed(col, SQL_C_BIT, x, null)) return false;
        if (!null) v = SqlValue::Int(x != 0 ? 1 : 0);
        return true;
      }
      case ColumnKind::Real: {
        double x = 0;
        if (!Fixed(col, SQL_C_DOUBLE, x, null)) return false;
        if (!null) v = SqlValue::Real(x);
        return true;
      }
      case ColumnKind::Date:
      case ColumnKind::Timestamp: {
        SQL_TIMESTAMP_STRUCT t{};
        if (!Fixed(col, SQL_C_TYPE_TIMESTAMP, t, null)) return false;
        if (!null) {
          v = SqlValue::Date(
              FormatDateTime(t.year, t.month, t.day, t.hour, t.minute, t.second, t.fraction));
        }
        return true;
      }
      case ColumnKind::Time: {
        // A time of day alone sits on day zero of the date scale, as a Date value does.
        SQL_TIME_STRUCT t{};
        if (!Fixed(col, SQL_C_TYPE_TIME, t, null)) return false;
        if (!null) v = SqlValue::Date(FormatDateTime(1899, 12, 30, t.hour, t.minute, t.second, 0));
        return true;
      }
      case ColumnKind::Binary: {
        std::vector<char> bytes;
        if (!Long(col, SQL_C_BINARY, bytes, null)) return false;
        if (!null) {
          v.kind = SqlValue::Kind::Blob;
          v.s.assign(bytes.begin(), bytes.end());
        }
        return true;
      }
      case ColumnKind::Text: {
        std::vector<SQLWCHAR> units;
        if (!Long(col, SQL_C_WCHAR, units, null)) return false;
        if (!null) v = SqlValue::Text(Narrow(units.data(), units.size()));
        return true;
      }
    }
    return false;
  }

  SQLHDBC dbc_;
  const DriverEntry& driver_;
  Handle stmt_;
  std::vector<Diagnostic> messages_;
};

[[noreturn]] void ConnectFailed(const std::string& connection_string, const std::string& what,
                                const std::vector<Diagnostic>& d) {
  // Drivers may quote the connection string back; no password leaves this session.
  std::string text =
      ScrubSecrets("cannot connect to " + DescribeConnectionTarget(connection_string) +
                       " over ODBC: " + (d.empty() ? what : Describe(d)),
                   connection_string);
  throw SessionError(kErrStatementRefused, text, d.empty() ? "" : d.front().sqlstate,
                     d.empty() ? 0 : d.front().native);
}

// The line `line` (1-based) of the batch, trimmed and cut to a readable length.
std::string LineOf(const std::string& tsql, int line) {
  size_t begin = 0;
  for (int i = 1; i < line && begin != std::string::npos; ++i) {
    begin = tsql.find('\n', begin);
    if (begin != std::string::npos) ++begin;
  }
  if (begin == std::string::npos || begin >= tsql.size()) return {};
  std::string text = tsql.substr(begin, tsql.find('\n', begin) - begin);
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  text = text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
  constexpr size_t kShown = 200;
  if (text.size() > kShown) {
    size_t cut = kShown;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // UTF-8
    text = text.substr(0, cut) + "...";
  }
  return text;
}

// Error 1222: a statement waited longer than the session's lock timeout. The server names where
// (procedure and line); the line of the batch shows what waited. XACT_ABORT has ended the batch,
// and the transaction with it.
std::string LockTimeoutText(const Diagnostic& d, const std::string& tsql,
                            std::chrono::seconds timeout, bool in_transaction) {
  std::string where = "a statement";
  if (d.line > 0 && !d.procedure.empty()) {
    where = "the statement at line " + std::to_string(d.line) + " of procedure " + d.procedure;
  } else if (d.line > 0) {
    where = "the statement at line " + std::to_string(d.line) + " of the batch";
    const std::string statement = LineOf(tsql, d.line);
    if (!statement.empty()) where += " (" + statement + ")";
  }
  return "lock timeout: " + where + " waited longer than " + std::to_string(timeout.count()) +
         " s for a lock held by another session and was stopped; " +
         (in_transaction ? "the transaction was rolled back"
                         : "the rest of the batch did not run") +
         ": " + d.text + " (SQLSTATE " + d.sqlstate + ", native " + std::to_string(d.native) + ")";
}

constexpr int32_t kLockTimeoutError = 1222;
constexpr int32_t kDeadlockError = 1205;

// Whether the messages say the connection itself failed: SQLSTATE class 08 (communication link
// failure), or FreeTDS's own read, write and end-of-stream errors (20004, 20006, 20017), which
// it files under 01000 or HY000.
bool ConnectionLost(const std::vector<Diagnostic>& messages) {
  return std::any_of(messages.begin(), messages.end(), [](const Diagnostic& d) {
    return d.error && (d.sqlstate.rfind("08", 0) == 0 || d.native == 20004 || d.native == 20006 ||
                       d.native == 20017);
  });
}

}  // namespace

struct OdbcSession::Impl {
  Handle env;
  Handle dbc;
  bool connected = false;
  bool in_transaction = false;
  std::string lock_resource;  // the update lock a commit requires, empty for none
  std::string display;
  OdbcOptions options;
  DriverEntry driver;
  std::vector<OdbcMessage> last;

  ~Impl() {
    if (!connected) return;
    // The driver manager refuses to disconnect in the middle of a transaction (25000), which
    // would leave the connection open; end it first.
    if (in_transaction) RollbackQuietly();
    SQLDisconnect(dbc.get());
  }

  // Rolls back whatever is open; failures are left alone: the server rolls back with a lost
  // connection, and an error that aborted a batch (XACT_ABORT) has rolled back already.
  void RollbackQuietly() noexcept {
    try {
      Run(OdbcSession::RollbackSql(), false, 0);
    } catch (...) {
    }
  }

  ResultSet Run(const std::string& tsql, bool want_rows, size_t max_rows) {
    if (Blank(tsql)) {
      throw SessionError(kErrNoCommand, "Command text was not set for the command object.");
    }
    std::vector<SQLWCHAR> text;
    try {
      text = Wide(Utf8ToUtf16(tsql));
    } catch (const InvalidUtf8& e) {
      throw SessionError(kErrStatementRefused, std::string("SQL text not sent: ") + e.what());
    }
    Batch batch(dbc.get(), driver);
    ResultSet result = batch.Run(text, want_rows, max_rows);
    last = batch.messages();
    std::vector<Diagnostic> errors;
    std::copy_if(last.begin(), last.end(), std::back_inserter(errors),
                 [](const Diagnostic& d) { return d.error; });
    if (errors.empty()) return result;
    std::string description;
    auto timeout = std::find_if(errors.begin(), errors.end(),
                                [](const Diagnostic& d) { return d.native == kLockTimeoutError; });
    if (timeout != errors.end()) {
      description = LockTimeoutText(*timeout, tsql, options.lock_timeout, in_transaction);
      const Diagnostic first = *timeout;
      errors.erase(timeout);
      if (!errors.empty()) description += "; " + Describe(errors);
      throw SessionError(kErrStatementRefused, description, first.sqlstate, first.native);
    }
    // Neither can be helped by the statements; the update is safe to run again, it continues
    // from the last build the database records. (No retry here: the user decides.)
    const bool deadlock = std::any_of(errors.begin(), errors.end(), [](const Diagnostic& d) {
      return d.native == kDeadlockError;
    });
    if (deadlock) {
      description =
          "deadlock: the server chose this session's work as the victim and " +
          std::string(in_transaction ? "rolled the transaction back" : "stopped the batch") +
          "; run update again: ";
    } else if (ConnectionLost(errors)) {
      description =
          "the connection to the server was lost" +
          std::string(in_transaction ? " (the server rolls back the open transaction)" : "") +
          "; run update again: ";
    }
    throw SessionError(kErrStatementRefused, description + Describe(errors),
                       errors.front().sqlstate, errors.front().native);
  }

  // The connection's diagnostics as the error of `what` (`then` is appended).
  SessionError DbcError(const std::string& what, const std::string& then = "") {
    auto d = Diagnostics(SQL_HANDLE_DBC, dbc.get());
    return SessionError(
        kErrStatementRefused,
        what + ": " + (d.empty() ? std::string("the driver gave no reason") : Describe(d)) + then,
        d.empty() ? "" : d.front().sqlstate, d.empty() ? 0 : d.front().native);
  }
};  // namespace

std::string LoadedDriverLibrary(const std::string& reported_file) {
  const std::vector<std::string> loaded = os::LoadedLibraries();
  if (!reported_file.empty()) {
    for (const std::string& path : loaded) {
      if (IsFile(path, reported_file)) return path;
    }
  }
  // The file name a driver reports need not be the one it was loaded by (a link, a DSN's
  // path): then the one loaded object that has the functions of a driver of its own, which
  // export SQLMoreResults and SQLGetDiagRecW but not as the driver manager's.
  std::vector<std::pair<std::string, void*>> found;  // path, its SQLMoreResults
  for (const std::string& path : loaded) {
    void* more = os::LoadedSymbol(path, "SQLMoreResults");
    const bool diag = os::LoadedSymbol(path, "SQLGetDiagRecW") != nullptr;
    if (more == nullptr || !diag || more == os::DriverManagerMoreResults()) continue;
    const bool again =
        std::any_of(found.begin(), found.end(), [&](const auto& f) { return f.second == more; });
    if (!again) found.emplace_back(path, more);  // else the same library under another name
  }
  return found.size() == 1 ? found.front().first : std::string();
}

// Connects the session's handle with `effective` (`given` names the target in errors).
void OdbcSession::Connect(const std::string& given, const std::string& effective) {
  SQLHDBC dbc = impl_->dbc.get();
  std::vector<SQLWCHAR> text;
  try {
    text = Wide(Utf8ToUtf16(effective));
  } catch (const InvalidUtf8& e) {
    ConnectFailed(given, std::string("the connection string is not valid: ") + e.what(), {});
  }
  SQLWCHAR out[1024];
  SQLSMALLINT out_len = 0;
  SQLRETURN rc =
      SQLDriverConnectW(dbc, nullptr, text.data(), static_cast<SQLSMALLINT>(text.size() - 1), out,
                        static_cast<SQLSMALLINT>(std::size(out)), &out_len, SQL_DRIVER_NOPROMPT);
  // The buffer may hold the completed connection string, password included: wipe it.
  std::fill(std::begin(out), std::end(out), SQLWCHAR{0});
  std::fill(text.begin(), text.end(), SQLWCHAR{0});
  if (!Ok(rc)) {
    ConnectFailed(given, "the driver gave no reason", Diagnostics(SQL_HANDLE_DBC, dbc));
  }
  impl_->connected = true;
}

OdbcSession::OdbcSession(const std::string& connection_string, OdbcOptions options)
    : impl_(std::make_unique<Impl>()) {
  EnsureUtf8Locale();
  impl_->display = MaskConnectionString(connection_string);
  impl_->options = options;
  SQLHANDLE env = SQL_NULL_HANDLE;
  if (!Ok(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) {
    ConnectFailed(connection_string, "the ODBC driver manager could not allocate an environment",
                  {});
  }
  impl_->env = Handle(SQL_HANDLE_ENV, env);
  if (!Ok(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3),
                        0))) {
    ConnectFailed(connection_string, "ODBC 3 is not available", Diagnostics(SQL_HANDLE_ENV, env));
  }
  SQLHANDLE dbc = SQL_NULL_HANDLE;
  if (!Ok(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
    ConnectFailed(connection_string, "the ODBC driver manager could not allocate a connection",
                  Diagnostics(SQL_HANDLE_ENV, env));
  }
  impl_->dbc = Handle(SQL_HANDLE_DBC, dbc);

  // Microsoft's driver re-establishes a broken idle connection by itself; the new session would
  // hold none of this one's locks. It must not, named in the string or found behind a DSN.
  auto without_reconnect = [&](const std::string& cs) {
    try {
      return WithoutDriverReconnect(cs);
    } catch (const std::invalid_argument& e) {
      ConnectFailed(connection_string, e.what(), {});
    }
  };
  std::string effective = connection_string;
  if (IsMicrosoftDriver(DriverOf(connection_string))) effective = without_reconnect(effective);
  Connect(connection_string, effective);
  char driver_file[512] = {};
  if (effective == connection_string &&
      Ok(SQLGetInfo(dbc, SQL_DRIVER_NAME, driver_file, sizeof driver_file, nullptr)) &&
      IsMicrosoftDriver(driver_file)) {
    effective = without_reconnect(effective);
    if (effective != connection_string) {
      SQLDisconnect(dbc);
      impl_->connected = false;
      Connect(connection_string, effective);
    }
  }
  impl_->driver = ResolveDriverEntry(dbc);
  try {
    impl_->Run(
        "SET XACT_ABORT ON; SET NOCOUNT ON; SET IMPLICIT_TRANSACTIONS OFF; SET LOCK_TIMEOUT " +
            std::to_string(std::chrono::milliseconds(options.lock_timeout).count()) + ";",
        false, 0);
  } catch (const SessionError& e) {
    throw SessionError(
        e.number,
        ScrubSecrets("cannot set up the session on " + DescribeConnectionTarget(connection_string) +
                         ": " + e.what(),
                     connection_string),
        e.sqlstate, e.native);
  }
}

OdbcSession::~OdbcSession() = default;

void OdbcSession::Execute(const std::string& tsql) {
  impl_->Run(tsql, false, 0);
}

ResultSet OdbcSession::Query(const std::string& tsql, size_t max_rows) {
  return impl_->Run(tsql, true, max_rows);
}

std::string OdbcSession::BeginSql() {
  return "BEGIN TRANSACTION;";
}

std::string OdbcSession::CommitSql(const std::string& lock_resource) {
  std::string lock = "NULL";
  std::string held;
  if (!lock_resource.empty()) {
    std::string quoted = "N'";
    for (char c : lock_resource) {
      quoted += c;
      if (c == '\'') quoted += '\'';
    }
    lock = "APPLOCK_MODE('public', " + quoted + "', 'Session')";
    held = " AND @lock = N'Exclusive'";
  }
  // One batch: the count and the lock are read, and the transaction ended, with nothing between.
  return "DECLARE @trancount int = @@TRANCOUNT, @lock nvarchar(32) = " + lock +
         "; IF @trancount = 1" + held +
         " COMMIT TRANSACTION; IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION; SELECT @trancount AS "
         "trancount, @lock AS lock_mode;";
}

std::string OdbcSession::RollbackSql() {
  return "IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION;";
}

void OdbcSession::SetUpdateLock(const std::string& resource) {
  impl_->lock_resource = resource;
}

void OdbcSession::BeginTransaction() {
  if (impl_->in_transaction) {
    throw SessionError(kErrStatementRefused,
                       "cannot begin a transaction: one is open already (transactions do not "
                       "nest)");
  }
  try {
    impl_->Run(BeginSql(), false, 0);
  } catch (const SessionError& e) {
    throw SessionError(e.number, std::string("cannot begin a transaction: ") + e.what(), e.sqlstate,
                       e.native);
  }
  impl_->in_transaction = true;
}

void OdbcSession::CommitTransaction() {
  if (!impl_->in_transaction) {
    throw SessionError(kErrStatementRefused, "cannot commit: no transaction is open");
  }
  impl_->in_transaction = false;
  ResultSet answer;
  try {
    answer = impl_->Run(CommitSql(impl_->lock_resource), true, 1);
  } catch (const SessionError& e) {
    std::vector<Diagnostic> errors;
    std::copy_if(impl_->last.begin(), impl_->last.end(), std::back_inserter(errors),
                 [](const Diagnostic& d) { return d.error; });
    if (ConnectionLost(errors)) {
      throw SessionError(e.number,
                         "the connection to the server was lost while committing; whether the "
                         "transaction was committed is unknown; run update again, it continues "
                         "from the version the database records: " +
                             Describe(errors),
                         e.sqlstate, e.native);
    }
    // XACT_ABORT: the error ended the batch and rolled the transaction back; whatever is still
    // open is rolled back here.
    impl_->RollbackQuietly();
    throw SessionError(e.number,
                       "the server refused the commit: " + std::string(e.what()) +
                           "; the transaction was rolled back",
                       e.sqlstate, e.native);
  }
  const bool readable = !answer.rows.empty() && answer.rows[0].size() == 2 &&
                        answer.rows[0][0].kind == SqlValue::Kind::Integer;
  if (!readable || answer.rows[0][0].i != 1) {
    impl_->RollbackQuietly();
    throw SessionError(
        kErrStatementRefused,
        "cannot commit: the server reports @@TRANCOUNT " +
            (readable ? std::to_string(answer.rows[0][0].i) : std::string("(none)")) +
            " where this session opened one transaction (a batch began or ended a transaction of "
            "its own); the transaction was rolled back");
  }
  if (!impl_->lock_resource.empty()) {
    const SqlValue& mode = answer.rows[0][1];
    if (mode.kind != SqlValue::Kind::Text || mode.s != "Exclusive") {
      impl_->RollbackQuietly();
      throw SessionError(
          kErrStatementRefused,
          "cannot commit: this session no longer holds the update lock \"" + impl_->lock_resource +
              "\" (the server reports " +
              (mode.kind == SqlValue::Kind::Text ? mode.s : std::string("no mode")) +
              "; the connection was probably reset), so another update may be running; the "
              "transaction was rolled back");
    }
  }
}

void OdbcSession::RollbackTransaction() noexcept {
  if (!impl_->in_transaction) return;
  impl_->in_transaction = false;
  impl_->RollbackQuietly();
}

const std::vector<OdbcMessage>& OdbcSession::LastMessages() const {
  return impl_->last;
}

std::string OdbcSession::DbmsName() const {
  SQLWCHAR buf[256] = {};
  SQLSMALLINT len = 0;
  if (!Ok(SQLGetInfoW(impl_->dbc.get(), SQL_DBMS_NAME, buf, sizeof buf, &len))) return "";
  return Narrow(buf, std::min<size_t>(static_cast<size_t>(len) / sizeof(SQLWCHAR), 255));
}

const std::string& OdbcSession::Display() const {
  return impl_->display;
}

const OdbcOptions& OdbcSession::Options() const {
  return impl_->options;
}

}  // namespace dbu::platform
