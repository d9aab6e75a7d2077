#include "app/stdout_log.h"

#include <cstdio>

namespace kvx {

void StdoutLog::line(const std::string& text) {
  std::lock_guard lock(mutex_);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  if (file_) file_->write(text);
}

void StdoutLog::alsoWriteTo(std::unique_ptr<LogFile> file) {
  std::lock_guard lock(mutex_);
  file_ = std::move(file);
}

}  // namespace kvx
