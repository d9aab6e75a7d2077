#include "app/stdout_log.h"

#include <cstdio>

namespace kvx {

namespace {
void writeLine(std::FILE* out, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), out);
  std::fputc('\n', out);
  std::fflush(out);
}
}  // namespace

void StdoutLog::line(const std::string& text) {
  std::lock_guard lock(mutex_);
  writeLine(out_, text);
  if (!file_) return;
  file_->write(text);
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
