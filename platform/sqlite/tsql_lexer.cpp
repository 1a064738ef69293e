// Tokenizer for the T-SQL the product writes (see tsql_lexer.h).
#include "platform/sqlite/tsql_lexer.h"

#include <cctype>
#include <stdexcept>

namespace dbu::platform::tsql {

namespace {

bool IsIdentStart(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '#' || c >= 0x80;
}
bool IsIdentChar(unsigned char c) {
  return IsIdentStart(c) || (c >= '0' && c <= '9') || c == '$' || c == '@';
}
bool IsDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}

std::string LineText(uint32_t line) {
  return "line " + std::to_string(line);
}

}  // namespace

bool IEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

std::vector<Token> Tokenize(std::string_view text) {
  std::vector<Token> out;
  out.reserve(text.size() / 4 + 4);
  const size_t n = text.size();
  size_t i = 0;
  uint32_t line = 1;
  size_t line_start = 0;
  auto push = [&](TokKind kind, size_t begin, size_t end, uint32_t tok_line) {
    Token t;
    t.kind = kind;
    t.text = text.substr(begin, end - begin);
    t.offset = static_cast<uint32_t>(begin);
    t.line = tok_line;
    out.push_back(t);
  };
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      ++line;
      ++i;
      line_start = i;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
      ++i;
      continue;
    }
    if (c == '-' && i + 1 < n && text[i + 1] == '-') {
      while (i < n && text[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      // T-SQL block comments nest.
      const uint32_t start_line = line;
      int depth = 0;
      while (i < n) {
        if (text[i] == '/' && i + 1 < n && text[i + 1] == '*') {
          ++depth;
          i += 2;
        } else if (text[i] == '*' && i + 1 < n && text[i + 1] == '/') {
          --depth;
          i += 2;
          if (depth == 0) break;
        } else {
          if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
          }
          ++i;
        }
      }
      if (depth != 0)
        throw std::invalid_argument("unterminated comment at " + LineText(start_line));
      continue;
    }
    const size_t begin = i;
    const uint32_t tok_line = line;
    if (c == '\'' || ((c == 'N' || c == 'n') && i + 1 < n && text[i + 1] == '\'')) {
      i += (c == '\'') ? 1 : 2;
      bool closed = false;
      while (i < n) {
        if (text[i] == '\'') {
          if (i + 1 < n && text[i + 1] == '\'') {
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        if (text[i] == '\n') {
          ++line;
          line_start = i + 1;
        }
        ++i;
      }
      if (!closed)
        throw std::invalid_argument("unterminated string literal at " + LineText(tok_line));
      push(TokKind::String, begin, i, tok_line);
      continue;
    }
    if (c == '[' || c == '"') {
      const char close = (c == '[') ? ']' : '"';
      ++i;
      bool closed = false;
      while (i < n) {
        if (text[i] == close) {
          if (i + 1 < n && text[i + 1] == close) {
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        if (text[i] == '\n') {
          ++line;
          line_start = i + 1;
        }
        ++i;
      }
      if (!closed) throw std::invalid_argument("unterminated quoted name at " + LineText(tok_line));
      push(TokKind::Quoted, begin, i, tok_line);
      continue;
    }
    if (c == '@') {
      const bool sys = i + 1 < n && text[i + 1] == '@';
      i += sys ? 2 : 1;
      while (i < n && IsIdentChar(static_cast<unsigned char>(text[i]))) ++i;
      push(sys ? TokKind::SysVar : TokKind::Variable, begin, i, tok_line);
      continue;
    }
    if (IsDigit(c) || (c == '.' && i + 1 < n && IsDigit(static_cast<unsigned char>(text[i + 1])))) {
      if (c == '0' && i + 1 < n && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        i += 2;
        while (i < n && std::isxdigit(static_cast<unsigned char>(text[i]))) ++i;
      } else {
        while (i < n && IsDigit(static_cast<unsigned char>(text[i]))) ++i;
        if (i < n && text[i] == '.') {
          ++i;
          while (i < n && IsDigit(static_cast<unsigned char>(text[i]))) ++i;
        }
        if (i + 1 < n && (text[i] == 'e' || text[i] == 'E') &&
            (IsDigit(static_cast<unsigned char>(text[i + 1])) ||
             ((text[i + 1] == '+' || text[i + 1] == '-') && i + 2 < n &&
              IsDigit(static_cast<unsigned char>(text[i + 2]))))) {
          i += 2;
          while (i < n && IsDigit(static_cast<unsigned char>(text[i]))) ++i;
        }
      }
      push(TokKind::Number, begin, i, tok_line);
      continue;
    }
    if (IsIdentStart(c)) {
      while (i < n && IsIdentChar(static_cast<unsigned char>(text[i]))) ++i;
      push(TokKind::Word, begin, i, tok_line);
      Token& t = out.back();
      if (IEquals(t.text, "GO")) {
        // A batch separator only when it stands alone on its line.
        bool alone = true;
        for (size_t k = line_start; k < begin && alone; ++k) {
          alone = text[k] == ' ' || text[k] == '\t';
        }
        for (size_t k = i; k < n && text[k] != '\n' && alone; ++k) {
          alone = text[k] == ' ' || text[k] == '\t' || text[k] == '\r';
        }
        t.go_line = alone;
      }
      continue;
    }
    // Operators: two-character ones first.
    if (i + 1 < n) {
      const std::string_view two = text.substr(i, 2);
      if (two == "<>" || two == "!=" || two == "<=" || two == ">=" || two == "!<" || two == "!>" ||
          two == "::" || two == "||") {
        i += 2;
        push(TokKind::Op, begin, i, tok_line);
        continue;
      }
    }
    if (std::string_view("(),.;=<>+-*/%~&|^!:").find(static_cast<char>(c)) !=
        std::string_view::npos) {
      ++i;
      push(TokKind::Op, begin, i, tok_line);
      continue;
    }
    throw std::invalid_argument(std::string("unexpected character '") + static_cast<char>(c) +
                                "' at " + LineText(tok_line));
  }
  Token end;
  end.kind = TokKind::End;
  end.offset = static_cast<uint32_t>(n);
  end.line = line;
  end.text = text.substr(n, 0);
  out.push_back(end);
  return out;
}

std::string NameOf(const Token& t) {
  if (t.kind != TokKind::Quoted) return std::string(t.text);
  const char close = t.text.front() == '[' ? ']' : '"';
  std::string out;
  out.reserve(t.text.size());
  for (size_t i = 1; i + 1 < t.text.size(); ++i) {
    out.push_back(t.text[i]);
    if (t.text[i] == close && i + 2 < t.text.size() && t.text[i + 1] == close) ++i;
  }
  return out;
}

std::string StringValue(const Token& t) {
  std::string_view s = t.text;
  if (!s.empty() && (s.front() == 'N' || s.front() == 'n')) s.remove_prefix(1);
  std::string out;
  out.reserve(s.size());
  for (size_t i = 1; i + 1 < s.size(); ++i) {
    out.push_back(s[i]);
    if (s[i] == '\'' && i + 2 < s.size() && s[i + 1] == '\'') ++i;
  }
  return out;
}

}  // namespace dbu::platform::tsql
