// The console's status objects (MMCInterface implementations), combinable with TeeConsole:
// - TerminalConsole: the two status lines, an overall bar over all pending builds and the build's
//   own bar, redrawn in place; log entries scroll above them. Honours NO_COLOR and the width.
// - PlainConsole: plain lines for pipes and files (main lines, details, log entries).
// - JsonEventsConsole: JSON Lines, one object per event, then one result object.
// - LogFileConsole: a timestamped line per log entry, plus start, end and failure lines.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "component/services/mmc_interface.h"
#include "platform/console/progress.h"

namespace dbu::platform::console {

class TeeConsole : public MMCInterface {
 public:
  void Add(std::shared_ptr<MMCInterface> sink) { sinks_.push_back(std::move(sink)); }
  void gSetStatusbar(int32_t eEvent, const rt::Variant& vParam) override {
    for (auto& s : sinks_) s->gSetStatusbar(eEvent, vParam);
  }

 private:
  std::vector<std::shared_ptr<MMCInterface>> sinks_;
};

class TerminalConsole : public MMCInterface {
 public:
  // `fd` is the terminal's file descriptor (for its width); output goes to `out`.
  TerminalConsole(std::ostream& out, int fd, int64_t builds_total, bool color);
  void gSetStatusbar(int32_t eEvent, const rt::Variant& vParam) override;
  // Leaves the last block on screen and moves below it.
  void Finish();
  const ProgressState& state() const { return state_; }

 private:
  int Width() const;
  void Clear();
  void Draw();
  std::ostream& out_;
  int fd_;
  bool color_;
  ProgressState state_;
  int drawn_ = 0;
};

class PlainConsole : public MMCInterface {
 public:
  explicit PlainConsole(std::ostream& out) : out_(out) {}
  void gSetStatusbar(int32_t eEvent, const rt::Variant& vParam) override;

 private:
  std::ostream& out_;
};

// One JSON object per event: {"code":N,"param":P}; P a number, a string, null for Empty and
// Null, or an array of strings for a log entry.
class JsonEventsConsole : public MMCInterface {
 public:
  explicit JsonEventsConsole(std::ostream& out) : out_(out) {}
  void gSetStatusbar(int32_t eEvent, const rt::Variant& vParam) override;
  // The last object: {"result":"ok","version":V} or with "error":{number, source lines,
  // description}.
  void WriteResult(bool ok, int32_t version, int32_t number = 0, const std::string& source = {},
                   const std::string& description = {});

 private:
  std::ostream& out_;
};

class LogFileConsole : public MMCInterface {
 public:
  // Appends to `path`; raises RuntimeError 75 naming the path when it cannot be opened.
  explicit LogFileConsole(const std::string& path);
  ~LogFileConsole() override;
  void gSetStatusbar(int32_t eEvent, const rt::Variant& vParam) override;
  void Line(const std::string& text);  // a timestamped line of the host (start, end, failure)
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
};

// The error's source split into its lines (CR LF separated).
std::vector<std::string> SourceLines(const std::string& source);

}  // namespace dbu::platform::console
