// SQL Server's functions and comparison rules on SQLite (see sqlite_functions.h).
#include "platform/sqlite/sqlite_functions.h"

#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "component/runtime/unicode.h"
#include "platform/database/sql_type.h"
#include "platform/database/tsql_lexer.h"
#include "platform/os/clock.h"
#include "platform/sqlite/sqlite_catalogue.h"

namespace dbu::platform::sqlite {

namespace {

// The code point at s[i] (advancing i), through the run time's UTF-8 decoder; a byte that is no
// part of valid UTF-8 stands for itself, so matching never stops on a stray byte.
uint32_t Decode(std::string_view s, size_t& i) {
  if (const std::optional<char32_t> cp = rt::NextUtf8(s, i)) return *cp;
  return static_cast<unsigned char>(s[i++]);
}

// Lower-case partner of a code point; upper and lower forms have the same UTF-8 length.
uint32_t Fold(uint32_t cp) {
  // Outside ASCII only a few fixed code-point ranges are folded; every other code point is
  // returned as it is, so characters outside those ranges compare with their case.
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
  if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) return cp + 32;
  // In these ranges capitals and small letters alternate, so the parity test picks the capital and
  // +1 gives its partner.
  if (cp >= 0x100 && cp <= 0x137 && cp % 2 == 0) return cp + 1;
  if (cp >= 0x139 && cp <= 0x148 && cp % 2 == 1) return cp + 1;
  if (cp >= 0x14A && cp <= 0x177 && cp % 2 == 0) return cp + 1;
  if (cp == 0x178) return 0xFF;
  if (cp >= 0x179 && cp <= 0x17E && cp % 2 == 1) return cp + 1;
  return cp;
}

// The base letter of a folded Latin-1 letter, for ordering: 'ä' sorts with 'a', after it.
uint32_t Base(uint32_t cp) {
  // Called on folded code points only; the table is indexed by the offset from its first entry,
  // and anything outside its range keeps its own value.
  if (cp < 0xDF || cp > 0xFF) return cp;
  static constexpr char kBase[] = "saaaaaaaceeeeiiiidnooooo-ouuuuyty";  // '-': no base letter
  const char b = kBase[cp - 0xDF];
  return b == '-' ? cp : static_cast<unsigned char>(b);
}

// Strips trailing spaces only, not tabs or other blanks; comparison, LEN and the datetime parser
// all cut trailing blanks through this.
std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

size_t CharCount(std::string_view s) {
  size_t n = 0;
  // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so a two-byte character
  // counts once.
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// Byte offset of the n-th (0-based) character.
size_t ByteOfChar(std::string_view s, size_t n) {
  // Stops at the end when s has fewer than n characters, returning s.size().
  size_t i = 0;
  while (i < s.size() && n > 0) {
    Decode(s, i);
    --n;
  }
  return i;
}

std::string_view Text(sqlite3_value* v) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
  // sqlite3_value_bytes is called after sqlite3_value_text so the length is that of the UTF-8 text
  // just produced; a NULL value gives an empty view.
  return p ? std::string_view(p, static_cast<size_t>(sqlite3_value_bytes(v))) : std::string_view();
}

bool AnyNull(int argc, sqlite3_value** argv) {
  for (int k = 0; k < argc; ++k) {
    if (sqlite3_value_type(argv[k]) == SQLITE_NULL) return true;
  }
  return false;
}

void ResultText(sqlite3_context* ctx, const std::string& s) {
  sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

int CollateCi(void*, int la, const void* a, int lb, const void* b) {
  // SQLite passes the lengths and the strings are not NUL-terminated, so the views are built with
  // explicit sizes.
  return CompareCi(std::string_view(static_cast<const char*>(a), static_cast<size_t>(la)),
                   std::string_view(static_cast<const char*>(b), static_cast<size_t>(lb)));
}

// T-SQL LIKE: % _ [set] [^set] [a-z], optional escape character, case-insensitive.
bool LikeMatch(std::string_view p, size_t pi, std::string_view s, size_t si, uint32_t esc) {
  // Walks pattern and subject together one code point at a time, recursing only at a '%'.
  while (pi < p.size()) {
    size_t pn = pi;
    uint32_t pc = Decode(p, pn);
    // An escape character followed by something makes that next character a literal; as the
    // pattern's last character it falls through and is matched by the ordinary rules.
    if (esc != 0 && pc == esc && pn < p.size()) {
      uint32_t lit = Decode(p, pn);
      if (si >= s.size()) return false;
      size_t sn = si;
      if (Fold(Decode(s, sn)) != Fold(lit)) return false;
      pi = pn;
      si = sn;
      continue;
    }
    if (pc == '%') {
      while (pn < p.size() && p[pn] == '%') ++pn;
      // A run of '%' is one wildcard; one that ends the pattern matches whatever is left.
      if (pn == p.size()) return true;
      // Tries the rest of the pattern at every character boundary, k = s.size() included so '%'
      // can match nothing at the end: 'a%c' against 'abc' fails at 'b' and succeeds at 'c'.
      for (size_t k = si; k <= s.size();) {
        if (LikeMatch(p, pn, s, k, esc)) return true;
        if (k == s.size()) break;
        Decode(s, k);
      }
      return false;
    }
    // Pattern left but subject used up: no match, since a trailing '%' was handled above.
    if (si >= s.size()) return false;
    size_t sn = si;
    // The subject character is folded once here and compared with folded pattern characters, which
    // makes the match case-insensitive.
    const uint32_t sc = Fold(Decode(s, sn));
    if (pc == '_') {
      pi = pn;
      si = sn;
      continue;
    }
    if (pc == '[') {
      size_t q = pn;
      bool negate = false;
      if (q < p.size() && p[q] == '^') {
        negate = true;
        ++q;
      }
      bool found = false;
      bool closed = false;
      // A ']' right after '[' or '[^' is a member of the set, not its end.
      bool first = true;
      while (q < p.size()) {
        if (p[q] == ']' && !first) {
          closed = true;
          ++q;
          break;
        }
        first = false;
        uint32_t lo = Fold(Decode(p, q));
        uint32_t hi = lo;
        // A '-' followed by ']' is a literal member; otherwise lo-hi is a range of folded code
        // points, so '[a-c]' matches 'B'.
        if (q + 1 < p.size() && p[q] == '-' && p[q + 1] != ']') {
          ++q;
          hi = Fold(Decode(p, q));
        }
        if (sc >= lo && sc <= hi) found = true;
      }
      if (!closed) {  // a lone '[' matches itself
        // The '[' then matches only itself and what follows it is read as ordinary pattern.
        if (sc != '[') return false;
        pi = pn;
        si = sn;
        continue;
      }
      // With '^' the character must not be a member; without it, it must be.
      if (found == negate) return false;
      pi = q;
      si = sn;
      continue;
    }
    if (Fold(pc) != sc) return false;
    pi = pn;
    si = sn;
  }
  // Blanks after the matched text do not count (they do in the pattern).
  while (si < s.size() && s[si] == ' ') ++si;
  // So a subject 'abc  ' matches the pattern 'abc', while a pattern 'abc ' needs the blank in the
  // subject.
  return si == s.size();
}

void FnLike(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  // SQLite calls like(X, Y) for Y LIKE X, so argv[0] is the pattern and argv[1] the subject; an
  // ESCAPE clause arrives as argv[2].
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  uint32_t esc = 0;
  if (argc == 3) {
    std::string_view e = Text(argv[2]);
    size_t i = 0;
    // Only the escape's first character is used; an empty one, like esc 0, means no escape.
    if (!e.empty()) esc = Decode(e, i);
  }
  sqlite3_result_int(ctx, LikeMatch(Text(argv[0]), 0, Text(argv[1]), 0, esc));
}

// '+' of two values whose types were not known when the statement was translated: two texts are
// joined; a text beside a number is converted to the number's type (int for an integer, numeric
// for any other number), as SQL Server's type precedence has it, and refused when it is none.
bool TextToInteger(std::string_view s, int64_t* out) {
  // Copied for the NUL terminator strtoll needs; strtoll skips leading white space, trailing
  // spaces are skipped below and anything else fails: '12 ' gives 12, while '12x', '' and values
  // beyond int64 fail.
  const std::string text(s);
  char* end = nullptr;
  errno = 0;
  *out = std::strtoll(text.c_str(), &end, 10);
  if (end == text.c_str() || errno == ERANGE) return false;
  while (*end == ' ') ++end;
  return *end == '\0';
}

bool TextToReal(std::string_view s, double* out) {
  // Same rule as TextToInteger but with strtod, so forms such as '1e3' or '.5' are accepted as
  // well.
  const std::string text(s);
  char* end = nullptr;
  *out = std::strtod(text.c_str(), &end);
  if (end == text.c_str()) return false;
  while (*end == ' ') ++end;
  return *end == '\0';
}

// A date and time as the layer stores it, "YYYY-MM-DD HH:MM:SS.fff", as days since 1970-01-01.
bool StoredDateTime(std::string_view s, double* days) {
  static constexpr std::string_view kShape = "dddd-dd-dd dd:dd:dd.ddd";
  // Only the exact shape NormaliseDateTime writes passes; the fields' ranges are not checked again
  // here.
  if (s.size() != kShape.size()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (kShape[i] == 'd' ? (s[i] < '0' || s[i] > '9') : s[i] != kShape[i]) return false;
  }
  const auto num = [&](size_t at, size_t len) {
    int64_t v = 0;
    for (size_t i = at; i < at + len; ++i) v = v * 10 + (s[i] - '0');
    return v;
  };
  // Days from the civil date (proleptic Gregorian calendar).
  const int64_t m = num(5, 2), d = num(8, 2);
  // Counting the year from March puts a leap day at its end: January and February belong to the
  // previous year, and month 3 gives doy = (153 * 0 + 2) / 5 + d - 1 = d - 1.
  const int64_t y = num(0, 4) - (m <= 2 ? 1 : 0);
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // The time of day becomes milliseconds and is added as a fraction of a day: 12:00:00.000 adds
  // 0.5.
  const int64_t ms = ((num(11, 2) * 60 + num(14, 2)) * 60 + num(17, 2)) * 1000 + num(20, 3);
  *days = static_cast<double>(era * 146097 + doe - 719468) + static_cast<double>(ms) / 86400000.0;
  return true;
}

std::string StoredDateTimeOf(double days) {
  const int64_t total_ms = std::llround(days * 86400000.0);
  int64_t z = total_ms / 86400000, ms = total_ms % 86400000;
  // A negative remainder borrows a day: -0.25 days gives z = -1 and ms = 64800000, the previous
  // day at 18:00:00.000.
  if (ms < 0) {
    ms += 86400000;
    --z;
  }
  // Inverts StoredDateTime's day count, back to a year, month and day counted from March.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp + (mp < 10 ? 3 : -9);
  const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  char buf[160];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld.%03lld",
                static_cast<long long>(y), static_cast<long long>(m), static_cast<long long>(d),
                static_cast<long long>(ms / 3600000), static_cast<long long>(ms / 60000 % 60),
                static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
  return buf;
}

void FnAdd(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  const int ta = sqlite3_value_type(argv[0]);
  const int tb = sqlite3_value_type(argv[1]);
  // Any blob operand is refused with SQL Server's operand clash message.
  if (ta == SQLITE_BLOB || tb == SQLITE_BLOB) {
    const std::string message =
        std::string(kLayerError) + "Operand type clash: varbinary is incompatible with '+'.";
    return sqlite3_result_error(ctx, message.c_str(), -1);
  }
  if (ta == SQLITE_TEXT && tb == SQLITE_TEXT) {
    std::string joined(Text(argv[0]));
    joined.append(Text(argv[1]));
    return ResultText(ctx, joined);
  }
  // At most one text now: it takes the other operand's type, unless it is a date and time (the
  // layer stores datetime as text; a text of that form is taken for one), which comes before
  // every number: the number is days.
  const int number = ta == SQLITE_TEXT ? tb : ta;
  if (ta == SQLITE_TEXT || tb == SQLITE_TEXT) {
    const int text = ta == SQLITE_TEXT ? 0 : 1;
    const std::string_view value = Text(argv[text]);
    int64_t integer_value = 0;
    double days = 0;
    std::string normal;
    // An integer text is never read as a date, so an eight-digit text is added as a number, not as
    // a compact date; a text that is a date gets the other operand added as days: plus 1 is the
    // next day at the same time, plus 0.5 twelve hours later.
    if (!TextToInteger(value, &integer_value) && NormaliseDateTime(value, false, &normal) &&
        StoredDateTime(normal, &days)) {
      return ResultText(ctx, StoredDateTimeOf(days + sqlite3_value_double(argv[1 - text])));
    }
  }
  double real[2] = {0, 0};
  int64_t integer[2] = {0, 0};
  for (int k = 0; k < 2; ++k) {
    if (sqlite3_value_type(argv[k]) != SQLITE_TEXT) {
      integer[k] = sqlite3_value_int64(argv[k]);
      real[k] = sqlite3_value_double(argv[k]);
      continue;
    }
    const std::string_view text = Text(argv[k]);
    // number is the non-text operand's type (ta when neither is text): beside an integer the text
    // must be an integer, so '1.5' fails; beside a float it is read as a real.
    const bool ok =
        number == SQLITE_INTEGER ? TextToInteger(text, &integer[k]) : TextToReal(text, &real[k]);
    if (!ok) {
      const std::string message =
          std::string(kLayerError) +
          (number == SQLITE_INTEGER
               ? "Conversion failed when converting the varchar value '" + std::string(text) +
                     "' to data type int."
               : std::string("Error converting data type varchar to numeric."));
      return sqlite3_result_error(ctx, message.c_str(), -1);
    }
  }
  // Any float operand makes the sum a double; integer operands were read into real[] as well.
  if (ta == SQLITE_FLOAT || tb == SQLITE_FLOAT) {
    return sqlite3_result_double(ctx, real[0] + real[1]);
  }
  // Both operands are integers here, or one integer and a text converted to one.
  sqlite3_result_int64(ctx, integer[0] + integer[1]);
}

void FnGetDate(sqlite3_context* ctx, int, sqlite3_value**) {
  ResultText(ctx, Now());
}

void FnGetUtcDate(sqlite3_context* ctx, int, sqlite3_value**) {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  // Milliseconds come from the same clock reading as the seconds, so both describe one moment.
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  const std::tm tm = os::UtcTime(t);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  ResultText(ctx, buf);
}

void FnNewId(sqlite3_context* ctx, int, sqlite3_value**) {
  // Seeded once per thread from random_device mixed with the clock; thread_local keeps threads
  // from sharing the generator's state.
  thread_local std::mt19937_64 rng{
      std::random_device{}() ^
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
  uint64_t a = rng(), b = rng();
  a = (a & 0xFFFFFFFFFFFF0FFFULL) | 0x0000000000004000ULL;  // version 4
  b = (b & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;  // variant 1
  char buf[40];
  // a's 32, 16 and 16 bits, then b's top 16 and low 48 bits, make the 8-4-4-4-12 groups in
  // upper-case hex.
  std::snprintf(
      buf, sizeof buf, "%08llX-%04llX-%04llX-%04llX-%012llX",
      static_cast<unsigned long long>(a >> 32), static_cast<unsigned long long>((a >> 16) & 0xFFFF),
      static_cast<unsigned long long>(a & 0xFFFF), static_cast<unsigned long long>(b >> 48),
      static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFULL));
  ResultText(ctx, buf);
}

void FnCharIndex(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  // Both sides are folded so the search ignores case; an empty needle gives 0, and a start below 1
  // counts from the first character.
  const std::string needle = FoldCase(Text(argv[0]));
  const std::string hay = FoldCase(Text(argv[1]));
  int64_t start = argc == 3 ? sqlite3_value_int64(argv[2]) : 1;
  if (start < 1) start = 1;
  if (needle.empty()) return sqlite3_result_int(ctx, 0);
  // The start is a character position and so is the result: CHARINDEX('b', 'aBc') is 2; a start
  // past the end finds nothing and gives 0.
  const size_t from = ByteOfChar(hay, static_cast<size_t>(start - 1));
  const size_t at = hay.find(needle, from);
  if (at == std::string::npos) return sqlite3_result_int(ctx, 0);
  sqlite3_result_int64(ctx,
                       static_cast<int64_t>(CharCount(std::string_view(hay).substr(0, at)) + 1));
}

void FnLen(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  // Trailing spaces do not count, so LEN('ab  ') is 2; a number is measured as its text, so
  // LEN(123) is 3.
  sqlite3_result_int64(ctx, static_cast<int64_t>(CharCount(TrimRight(Text(argv[0])))));
}

// REPLACE follows the collation: the search is case-insensitive.
void FnReplace(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  const std::string_view src = Text(argv[0]);
  const std::string_view from = Text(argv[1]);
  const std::string_view to = Text(argv[2]);
  if (from.empty()) return ResultText(ctx, std::string(src));
  // Matches are found in folded copies and their offsets used on src, which relies on folding
  // keeping each character's byte length; matches do not overlap: REPLACE('aBab', 'ab', 'x') gives
  // 'xx'.
  const std::string fs = FoldCase(src);
  const std::string ff = FoldCase(from);
  std::string out;
  out.reserve(src.size());
  size_t pos = 0;
  while (true) {
    const size_t at = fs.find(ff, pos);
    if (at == std::string::npos) break;
    out.append(src.substr(pos, at - pos));
    out.append(to);
    pos = at + ff.size();
  }
  out.append(src.substr(pos));
  ResultText(ctx, out);
}

void FnLeftRight(sqlite3_context* ctx, int argc, sqlite3_value** argv, bool left) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  const std::string_view s = Text(argv[0]);
  const int64_t n = sqlite3_value_int64(argv[1]);
  // A negative length is an error; a length of at least the character count returns the whole
  // text.
  if (n < 0)
    return sqlite3_result_error(
        ctx, "Invalid length parameter passed to the LEFT or RIGHT function.", -1);
  const size_t count = CharCount(s);
  if (static_cast<size_t>(n) >= count) return ResultText(ctx, std::string(s));
  if (left) return ResultText(ctx, std::string(s.substr(0, ByteOfChar(s, static_cast<size_t>(n)))));
  // RIGHT starts at character count - n: RIGHT('abcd', 1) starts at byte 3 and gives 'd'.
  ResultText(ctx, std::string(s.substr(ByteOfChar(s, count - static_cast<size_t>(n)))));
}
void FnLeft(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  FnLeftRight(ctx, argc, argv, true);
}
void FnRight(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  FnLeftRight(ctx, argc, argv, false);
}

void FnDateCast(sqlite3_context* ctx, sqlite3_value** argv, bool date_only) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  std::string out;
  // Any form NormaliseDateTime accepts gives the layer's stored form; date_only drops the time.
  if (!NormaliseDateTime(Text(argv[0]), date_only, &out)) {
    return sqlite3_result_error(
        ctx, "Conversion failed when converting date and/or time from character string.", -1);
  }
  ResultText(ctx, out);
}
void FnDateTime(sqlite3_context* ctx, int, sqlite3_value** argv) {
  FnDateCast(ctx, argv, false);
}
void FnDate(sqlite3_context* ctx, int, sqlite3_value** argv) {
  FnDateCast(ctx, argv, true);
}

void FnDatePart(sqlite3_context* ctx, sqlite3_value** argv, int part) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  std::string out;
  if (!NormaliseDateTime(Text(argv[0]), false, &out)) {
    return sqlite3_result_error(
        ctx, "Conversion failed when converting date and/or time from character string.", -1);
  }
  // Start and length of year, month and day in the normalised text, indexed by part.
  const int offsets[3][2] = {{0, 4}, {5, 2}, {8, 2}};
  sqlite3_result_int(ctx, std::stoi(out.substr(static_cast<size_t>(offsets[part][0]),
                                               static_cast<size_t>(offsets[part][1]))));
}
void FnYear(sqlite3_context* ctx, int, sqlite3_value** argv) {
  FnDatePart(ctx, argv, 0);
}
void FnMonth(sqlite3_context* ctx, int, sqlite3_value** argv) {
  FnDatePart(ctx, argv, 1);
}
void FnDay(sqlite3_context* ctx, int, sqlite3_value** argv) {
  FnDatePart(ctx, argv, 2);
}

void FnObjId(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  // The id is computed from the name alone; whether such an object exists is not looked up.
  sqlite3_result_int64(ctx, ObjectId(Text(argv[0])));
}

void FnTypeId(sqlite3_context* ctx, int, sqlite3_value** argv) {
  sqlite3_result_int(ctx, SystemTypeId(Text(argv[0])));
}
void FnMaxLength(sqlite3_context* ctx, int, sqlite3_value** argv) {
  sqlite3_result_int(ctx, MaxLength(Text(argv[0])));
}

Lookups* LookupsOf(sqlite3_context* ctx) {
  return static_cast<Lookups*>(sqlite3_user_data(ctx));
}

// The parts of a dotted name, brackets and quotes removed: "[dbo].[t]" -> {"dbo", "t"}.
std::vector<std::string> NameParts(std::string_view full) {
  // Starts with one empty part, so the result is never empty; dots inside [..] or "..." are kept,
  // and 'tempdb..#t' gives {"tempdb", "", "#t"}.
  std::vector<std::string> parts(1);
  char close = 0;
  for (char c : full) {
    if (close != 0) {
      if (c == close) {
        close = 0;
      } else {
        parts.back().push_back(c);
      }
    } else if (c == '[') {
      close = ']';
    } else if (c == '"') {
      close = '"';
    } else if (c == '.') {
      parts.emplace_back();
    } else {
      parts.back().push_back(c);
    }
  }
  return parts;
}

// OBJECT_ID('[dbo].[name]' [, 'type']): the id when the object exists, else NULL.
void FnObjectId(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  const std::vector<std::string> parts = NameParts(Text(argv[0]));
  const std::string& name = parts.back();
  // A name starting with '#' or qualified by tempdb is looked up among the temporary tables.
  const bool temp =
      (!name.empty() && name.front() == '#') ||
      (parts.size() > 1 && dbu::platform::tsql::EqualsNoCaseAscii(parts.front(), "tempdb"));
  const std::optional<std::string> type = LookupsOf(ctx)->TypeOf(name, temp);
  if (!type) return sqlite3_result_null(ctx);
  if (argc == 2 && sqlite3_value_type(argv[1]) != SQLITE_NULL) {
    // The optional type filter is compared case-insensitively after trailing blanks are cut, so 'u
    // ' accepts a type 'U'.
    std::string want(TrimRight(Text(argv[1])));
    if (!dbu::platform::tsql::EqualsNoCaseAscii(want, *type)) return sqlite3_result_null(ctx);
  }
  // Temporary names get one '#' prefix either way, so '#t' and 'tempdb..t' give the same id.
  sqlite3_result_int64(ctx, ObjectId(temp ? "#" + name.substr(name.front() == '#' ? 1 : 0) : name));
}

// OBJECTPROPERTY(id, 'IsView' | 'IsUserTable' | 'IsProcedure' | 'IsTable').
void FnObjectProperty(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  const int64_t id = sqlite3_value_int64(argv[0]);
  // Properties are compared in lower case; an unknown id or property gives NULL, and IsTable
  // answers like IsUserTable.
  const std::string prop = dbu::platform::tsql::LCaseAscii(Text(argv[1]));
  const std::optional<std::string> found = LookupsOf(ctx)->TypeOfId(id);
  if (!found) return sqlite3_result_null(ctx);
  const std::string& type = *found;
  if (prop == "isview") return sqlite3_result_int(ctx, type == "V");
  if (prop == "isusertable" || prop == "istable") return sqlite3_result_int(ctx, type == "U");
  if (prop == "isprocedure") return sqlite3_result_int(ctx, type == "P");
  if (prop == "isforeignkey") return sqlite3_result_int(ctx, type == "F");
  if (prop == "isprimarykey") return sqlite3_result_int(ctx, type == "PK");
  sqlite3_result_null(ctx);
}

int Parse(std::string_view s, size_t at, size_t len) {
  // Returns -1 when the field runs past the end or holds a non-digit; real fields are never
  // negative, so callers test for that.
  if (at + len > s.size()) return -1;
  int v = 0;
  for (size_t k = at; k < at + len; ++k) {
    if (s[k] < '0' || s[k] > '9') return -1;
    v = v * 10 + (s[k] - '0');
  }
  return v;
}

}  // namespace

// ---- catalogue lookups ----

void Lookups::Reset() {
  // Finalized and nulled, so a later lookup prepares its statement again.
  for (sqlite3_stmt*& st : statements_) {
    sqlite3_finalize(st);
    st = nullptr;
  }
}

sqlite3_stmt* Lookups::Prepared(Which which) {
  // Each statement is prepared on first use and then kept; SQLITE_PREPARE_PERSISTENT tells SQLite
  // it will be reused many times.
  if (statements_[which] != nullptr) return statements_[which];
  std::string sql;
  switch (which) {
    case kByName:
      sql = ObjectTypeByNameSql(db_);
      break;
    case kTemp:
      sql = "SELECT 'U' FROM temp.sqlite_schema WHERE type = 'table' AND name = ?1 COLLATE NOCASE";
      break;
    case kById:
      sql = ObjectTypeByIdSql(db_);
      break;
    case kTaken:
      sql = NameTakenSql(db_);
      break;
    case kCount:
      return nullptr;
  }
  if (sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                         &statements_[which], nullptr) != SQLITE_OK) {
    // A failed prepare leaves nullptr, so the lookup reports nothing and the next call tries
    // again.
    sqlite3_finalize(statements_[which]);
    statements_[which] = nullptr;
  }
  return statements_[which];
}

std::optional<std::string> Lookups::ArgumentOf(const sqlite3_stmt* st) const {
  // Gives the argument last bound only when st is one of these lookup statements.
  for (const sqlite3_stmt* own : statements_) {
    if (own != nullptr && own == st) return argument_;
  }
  return std::nullopt;
}

std::optional<std::string> Lookups::One(Which which, const std::string& arg) {
  sqlite3_stmt* st = Prepared(which);
  if (st == nullptr) return std::nullopt;
  argument_ = arg;
  // argument_ is set before the step, so it is current while the statement runs.
  sqlite3_bind_text(st, 1, arg.data(), static_cast<int>(arg.size()), SQLITE_TRANSIENT);
  std::optional<std::string> out;
  if (sqlite3_step(st) == SQLITE_ROW) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    out = p ? p : "";
  }
  // Reset and cleared after every use so the kept statement is ready again and holds nothing over;
  // an error from the step reads the same as no row.
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  return out;
}

std::optional<std::string> Lookups::TypeOf(std::string_view name, bool temp) {
  return One(temp ? kTemp : kByName, std::string(name));
}

std::optional<std::string> Lookups::TypeOfId(int64_t id) {
  return One(kById, std::to_string(id));
}

std::optional<bool> Lookups::NameTaken(std::string_view name) {
  sqlite3_stmt* st = Prepared(kTaken);
  if (st == nullptr) return std::nullopt;
  argument_ = std::string(name);
  sqlite3_bind_text(st, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
  const int rc = sqlite3_step(st);
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  // Unlike One, an error here is told apart from no row: nullopt, not false.
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return std::nullopt;
  return rc == SQLITE_ROW;
}

int64_t ObjectId(std::string_view name) {
  // Hashes the bytes with ASCII letters lower-cased, so names differing only in ASCII case get the
  // same id.
  uint32_t h = 2166136261u;
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 'A' && u <= 'Z') u = static_cast<unsigned char>(u + 32);
    h = (h ^ u) * 16777619u;
  }
  // Kept to 31 bits so the id is positive, and 0 becomes 1 so no object gets id 0.
  h &= 0x7FFFFFFFu;
  return h == 0 ? 1 : h;
}

std::string FoldCase(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // ASCII is folded in place; for other characters the original bytes are copied whenever
    // folding leaves the code point as it is.
    if (c < 0x80) {
      out.push_back(static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c));
      ++i;
      continue;
    }
    const size_t start = i;
    const uint32_t cp = Decode(s, i);
    const uint32_t f = Fold(cp);
    if (f == cp) {
      out.append(s.substr(start, i - start));
    } else {
      rt::AppendUtf8(out, f);
    }
  }
  return out;
}

namespace {

// One pass of the collation: `base` compares base letters only (primary strength). `wide` is set
// when a character beyond ASCII was compared (only then can a second pass differ).
int ComparePass(std::string_view a, std::string_view b, bool base, bool* wide) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[j]);
    // Pure ASCII pairs compare by lower-cased byte and return the difference, not just its sign.
    if (ca < 0x80 && cb < 0x80) {
      const int fa = (ca >= 'A' && ca <= 'Z') ? ca + 32 : ca;
      const int fb = (cb >= 'A' && cb <= 'Z') ? cb + 32 : cb;
      if (fa != fb) return fa - fb;
      ++i;
      ++j;
      continue;
    }
    *wide = true;
    uint32_t x = Fold(Decode(a, i));
    uint32_t y = Fold(Decode(b, j));
    if (base) {
      x = Base(x);
      y = Base(y);
    }
    // Code points beyond ASCII compare by value; with base set, accented forms compare as their
    // base letters.
    if (x != y) return x < y ? -1 : 1;
  }
  // A string that is a prefix of the other sorts first.
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

}  // namespace

int CompareCi(std::string_view a, std::string_view b) {
  // Trailing blanks are cut first, so 'a' and 'a  ' are equal.
  a = TrimRight(a);
  b = TrimRight(b);
  if (a == b) return 0;  // the common case in key lookups and joins
  bool wide = false;
  const int primary = ComparePass(a, b, true, &wide);
  // The exact second pass only breaks ties of the first and only after a non-ASCII character: 'ä'
  // and 'a' tie on base letters, then 'ä' sorts after 'a'; 'ABC' and 'abc' stop at 0 after one
  // pass.
  if (primary != 0 || !wide) return primary;
  return ComparePass(a, b, false, &wide);
}

std::string Now() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  const std::tm tm = os::LocalTime(t);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  return buf;
}

bool NormaliseDateTime(std::string_view in, bool date_only, std::string* out) {
  while (!in.empty() && in.front() == ' ') in.remove_prefix(1);
  in = TrimRight(in);
  int y = -1, mo = -1, d = -1;
  size_t i = 0;
  // Three date shapes: dashes with the year first, dots with the day first, and eight digits with
  // the year first; anything else leaves y at -1 and fails below.
  if (in.size() >= 10 && in[4] == '-' && in[7] == '-') {
    y = Parse(in, 0, 4), mo = Parse(in, 5, 2), d = Parse(in, 8, 2);
    i = 10;
  } else if (in.size() >= 10 && in[2] == '.' && in[5] == '.') {
    d = Parse(in, 0, 2), mo = Parse(in, 3, 2), y = Parse(in, 6, 4);
    i = 10;
  } else if (in.size() >= 8 && Parse(in, 0, 8) >= 0) {
    y = Parse(in, 0, 4), mo = Parse(in, 4, 2), d = Parse(in, 6, 2);
    i = 8;
  }
  // Years before 1753 are refused; Parse's -1 for a bad field fails these tests too.
  if (y < 1753 || mo < 1 || mo > 12 || d < 1 || d > 31) return false;
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // The table allows day 29 in February; outside leap years it is refused here.
  if (d > kDays[mo - 1] || (mo == 2 && d == 29 && !leap)) return false;
  int h = 0, mi = 0, s = 0, ms = 0;
  if (i < in.size()) {
    // The time follows a single ' ' or 'T': HH:MM is required, :SS and a fraction are optional.
    if (in[i] != ' ' && in[i] != 'T') return false;
    ++i;
    h = Parse(in, i, 2);
    if (h < 0 || i + 2 >= in.size() || in[i + 2] != ':') return false;
    mi = Parse(in, i + 3, 2);
    i += 5;
    if (i < in.size() && in[i] == ':') {
      s = Parse(in, i + 1, 2);
      i += 3;
      if (i < in.size() && in[i] == '.') {
        ++i;
        int digits = 0;
        ms = 0;
        while (i < in.size() && in[i] >= '0' && in[i] <= '9') {
          if (digits < 3) ms = ms * 10 + (in[i] - '0');
          ++digits;
          ++i;
        }
        if (digits == 0) return false;
        // Only the first three fraction digits are kept and shorter fractions are scaled up, so
        // '.5' is 500 ms and '.12345' is 123.
        for (int k = digits; k < 3; ++k) ms *= 10;
      }
    }
    // Anything left over, or an hour, minute or second out of range, fails.
    if (i != in.size() || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59) return false;
  }
  char buf[96];
  if (date_only) {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, mo, d);
  } else {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", y, mo, d, h, mi, s, ms);
  }
  *out = buf;
  return true;
}

int SystemTypeId(std::string_view t) {
  // Any length from '(' on is cut and the name lower-cased, so 'VARCHAR(10)' looks up 'varchar';
  // an unknown type gives 0.
  const TypeFacts* f = FactsOf(dbu::platform::tsql::LCaseAscii(t.substr(0, t.find('('))));
  return f == nullptr ? 0 : f->system_type_id;
}

int MaxLength(std::string_view t) {
  const SqlType type = SqlType::Parse(t);
  // A (max) type gives -1; a character type gives bytes per character times its length, e.g. 2
  // bytes and length 10 give 20, a missing length counting as 1; other types give their fixed size
  // and unknown ones 0.
  if (type.max) return -1;
  const TypeFacts* f = FactsOf(dbu::platform::tsql::LCaseAscii(type.base));
  if (f == nullptr) return 0;
  if (f->char_bytes > 0)
    return f->char_bytes * (type.length == 0 ? 1 : static_cast<int>(type.length));
  return f->fixed_bytes;
}

int RegisterFunctions(sqlite3* db, Lookups* lookups) {
  struct Fn {
    const char* name;
    int args;
    void (*fn)(sqlite3_context*, int, sqlite3_value**);
    bool deterministic;
  };
  static const Fn kFns[] = {
      {"like", 2, FnLike, true},
      {"dbu_add", 2, FnAdd, true},
      {"like", 3, FnLike, true},
      {"getdate", 0, FnGetDate, false},
      {"getutcdate", 0, FnGetUtcDate, false},
      {"newid", 0, FnNewId, false},
      {"charindex", 2, FnCharIndex, true},
      {"charindex", 3, FnCharIndex, true},
      {"len", 1, FnLen, true},
      {"replace", 3, FnReplace, true},
      {"dbu_left", 2, FnLeft, true},
      {"dbu_right", 2, FnRight, true},
      {"dbu_datetime", 1, FnDateTime, true},
      {"dbu_date", 1, FnDate, true},
      {"year", 1, FnYear, true},
      {"month", 1, FnMonth, true},
      {"day", 1, FnDay, true},
      {"dbu_objid", 1, FnObjId, true},
      {"dbu_type_id", 1, FnTypeId, true},
      {"dbu_max_length", 1, FnMaxLength, true},
      // The catalogue does not change while a statement runs: a lookup with constant arguments
      // is made once per statement, not once per row.
      {"object_id", 1, FnObjectId, true},
      {"object_id", 2, FnObjectId, true},
      {"objectproperty", 2, FnObjectProperty, true},
  };
  // The collation is made first and the loop stops at the first failure, returning its code;
  // SQLITE_OK when all were made.
  int rc = sqlite3_create_collation(db, "dbu_ci", SQLITE_UTF8, nullptr, CollateCi);
  for (const auto& f : kFns) {
    if (rc != SQLITE_OK) break;
    // Only functions marked deterministic may be evaluated once for constant arguments; the clock
    // and random ones are left unmarked.
    const int flags = SQLITE_UTF8 | (f.deterministic ? SQLITE_DETERMINISTIC : 0);
    // Every function gets lookups as its user data; a name with two argument counts is registered
    // twice, and like with 2 and 3 arguments replaces SQLite's own, which the LIKE operator calls.
    rc = sqlite3_create_function(db, f.name, f.args, flags, lookups, f.fn, nullptr, nullptr);
  }
  return rc;
}

}  // namespace dbu::platform::sqlite
