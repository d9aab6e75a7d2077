/*
 * Writes log lines to a C stream and, once a file is attached, to that file behind a time stamp.
 * One mutex covers both outputs, so lines from several threads do not mix. The file's open state
 * is checked after a write to it.
 */
#include "app/stdout_log.h"

#include <cstdio>
#include <ctime>

namespace kvx {

namespace {
void writeLine(std::FILE* out, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), out);
  std::fputc('\n', out);
  std::fflush(out);
}
}  // namespace

std::string isoTime(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  // Rounds down, not toward zero, so the milliseconds stay within 0 to 999 even before 1970: -0.5
  // s becomes second -1 and 500 ms.
  const auto seconds = floor<std::chrono::seconds>(when);
  const auto millis = duration_cast<milliseconds>(when - seconds).count();
  const std::time_t t = system_clock::to_time_t(seconds);
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &t);
#else
  gmtime_r(&t, &utc);
#endif
  char text[32];
  const auto length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  std::snprintf(text + length, sizeof text - length, ".%03dZ", static_cast<int>(millis));
  return text;
}

void StdoutLog::line(const std::string& text) {
  // Taken before the lock, so a wait for another thread does not shift the stamp.
  const auto now = std::chrono::system_clock::now();
  std::lock_guard lock(mutex_);
  writeLine(out_, text);
  if (!file_) return;
  file_->write(isoTime(now) + " " + text);
  tellFileProblemLocked();
}

void StdoutLog::alsoWriteTo(std::unique_ptr<LogFile> file) {
  std::lock_guard lock(mutex_);
  file_ = std::move(file);
  fileProblemTold_ = false;
  if (file_) tellFileProblemLocked();
}

void StdoutLog::tellFileProblemLocked() {
  // Once per spell without a file: the lines go on reaching standard output meanwhile.
  if (file_->openError().empty()) {
    fileProblemTold_ = false;
  } else if (!fileProblemTold_) {
    fileProblemTold_ = true;
    writeLine(out_, file_->openError());
  }
}

}  // namespace kvx
