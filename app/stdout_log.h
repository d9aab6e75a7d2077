#pragma once
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>

#include "app/log_file.h"
#include "platform/platform.h"

namespace kvx {

// Plain lines on standard output, flushed at once so that readers see them as they come,
// and the same lines in the log file once one is given, there after the time they were
// written (UTC, ISO 8601), so that a report shows when things happened.
// "2026-12-19T02:57:09.123Z".
std::string isoTime(std::chrono::system_clock::time_point when);

class StdoutLog : public Log {
 public:
  // `out` is standard output but in tests; it must stay open as long as this object.
  explicit StdoutLog(std::FILE* out = stdout) : out_(out) {}

  void line(const std::string& text) override;

  // Before the first line from another thread. A file that cannot be opened is said so in
  // one line on standard output.
  void alsoWriteTo(std::unique_ptr<LogFile> file);

 private:
  void tellFileProblemLocked();

  std::FILE* const out_;
  std::mutex mutex_;
  std::unique_ptr<LogFile> file_;
  bool fileProblemTold_ = false;
};

}  // namespace kvx
