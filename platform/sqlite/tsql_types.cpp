// T-SQL data types (see tsql_types.h).
#include "platform/sqlite/tsql_types.h"

#include <string_view>

namespace dbu::platform::tsql {

namespace {

const TypeFacts* FactsOfText(const std::string& type) {
  return FactsOf(std::string_view(type).substr(0, type.find('(')));
}

}  // namespace

std::string ParseType(Cursor& c) {
  if (!IsName(c.Peek())) throw Unsupported("missing data type", c.Peek().line);
  std::string base = LCaseAscii(NameOf(c.Peek()));
  if ((base == "dbo" || base == "sys") && c.Has(2) && c.PeekOp(Op::Dot, 1)) {
    c.Skip(2);
    base = LCaseAscii(NameOf(c.Peek()));
  }
  const TypeFacts* info = FactsOf(base);
  if (info == nullptr) throw Unsupported("data type '" + NameOf(c.Peek()) + "'", c.Peek().line);
  if (!info->written_as.empty()) base = std::string(info->written_as);
  const uint32_t line = c.Take().line;
  if (!c.PeekOp(Op::LParen)) return base;
  const size_t close = c.MatchParen();
  if (info->max_args == 0) throw Unsupported("data type '" + base + "' with a size", line);
  std::string args;
  for (c.Skip(1); c.pos() < close;) {
    const Token& t = c.Take();
    if (t.kw == Kw::Max) {
      args += "max";
    } else if (t.kind == TokKind::Number || IsOp(t, Op::Comma)) {
      args += t.text;
    } else {
      throw Unsupported("data type size '" + std::string(t.text) + "'", t.line);
    }
  }
  c.Skip(1);
  return base + "(" + args + ")";
}

bool IsTextType(const std::string& type) {
  const TypeFacts* f = FactsOfText(type);
  return f != nullptr && f->text;
}

std::string CastTarget(const std::string& type) {
  const TypeFacts* f = FactsOfText(type);
  return f == nullptr ? "TEXT" : std::string(f->affinity);
}

}  // namespace dbu::platform::tsql
