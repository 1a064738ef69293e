// Drawing a block of lines in place.
#include "platform/console/live_block.h"

#include <algorithm>

#include "platform/os/terminal.h"

namespace dbu::platform::console {

int LiveBlock::Columns() const {
  const int columns = os::TerminalColumns(fd_);
  return columns > 0 ? columns : 80;
}

void LiveBlock::Clear() {
  if (drawn_.empty()) return;
  const int columns = Columns();
  int rows = 0;
  for (size_t len : drawn_) rows += std::max(1, static_cast<int>((len + columns - 1) / columns));
  out_ << "\r\x1b[" << rows << "A\x1b[J";
  drawn_.clear();
}

void LiveBlock::Draw(const std::vector<std::string>& lines,
                     const std::vector<std::string>& styles) {
  Clear();
  lines_ = lines;
  styles_ = styles;
  for (size_t i = 0; i < lines.size(); ++i) {
    const bool styled = i < styles.size() && !styles[i].empty();
    out_ << (styled ? styles[i] : "") << lines[i] << (styled ? "\x1b[0m\n" : "\n");
    size_t width = 0;
    for (unsigned char c : lines[i]) width += (c & 0xC0) != 0x80;
    drawn_.push_back(width);
  }
  out_.flush();
}

void LiveBlock::Print(const std::string& line, std::ostream* to) {
  const bool drawn = !drawn_.empty();
  Clear();
  out_.flush();
  std::ostream& where = to != nullptr ? *to : out_;
  where << line << "\n";
  where.flush();
  if (drawn) Draw(lines_, styles_);
}

}  // namespace dbu::platform::console
