#include "app/log_file.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "base/utf8_path.h"

namespace kvx {

LogFile::LogFile(std::string path, std::uintmax_t limit, int kept, Clock clock)
    : path_(std::move(path)), limit_(limit), kept_(kept), clock_(std::move(clock)) {
  open();
}

void LogFile::open() {
  std::error_code error;
  const auto existing = std::filesystem::file_size(pathFromUtf8(path_), error);
  size_ = error ? 0 : existing;
  errno = 0;
  out_.open(pathFromUtf8(path_), std::ios::binary | std::ios::app);
  openError_.clear();
  if (!out_.is_open())
    openError_ = "Log file not written: " + path_ + ": " +
                 (errno ? std::generic_category().message(errno) : std::string("cannot open"));
}

void LogFile::rotate() {
  if (clock_() < nextRotation_) return;
  out_.close();
  std::error_code error;
  // The log itself is moved aside first: while another program holds it, it cannot be,
  // and then the kept logs stay as they are and this one grows until the next try.
  const auto aside = pathFromUtf8(path_ + ".rotating");
  std::filesystem::remove(aside, error);
  std::filesystem::rename(pathFromUtf8(path_), aside, error);
  if (error) {
    nextRotation_ = clock_() + kRotationRetry;
    rotationFailed_ = true;
    out_.clear();
    open();
    return;
  }
  rotationFailed_ = false;
  stopped_ = false;
  std::error_code ignored;
  // Remove before renaming: renaming over an existing file fails on Windows.
  std::filesystem::remove(pathFromUtf8(path_ + "." + std::to_string(kept_)), ignored);
  for (int i = kept_ - 1; i >= 1; --i)
    std::filesystem::rename(pathFromUtf8(path_ + "." + std::to_string(i)),
                            pathFromUtf8(path_ + "." + std::to_string(i + 1)), ignored);
  if (kept_ > 0)
    std::filesystem::rename(aside, pathFromUtf8(path_ + ".1"), ignored);
  else
    std::filesystem::remove(aside, ignored);
  out_.clear();
  open();
}

void LogFile::write(const std::string& line) {
  const std::uintmax_t length = line.size() + 1;
  if (size_ > 0 && size_ + length > limit_) rotate();
  if (!out_.is_open() || stopped_) return;
  if (rotationFailed_ && size_ + length > 2 * limit_) {
    stopped_ = true;
    append(kHeldLine + path_);
    return;
  }
  append(line);
}

void LogFile::append(const std::string& line) {
  out_.write(line.data(), static_cast<std::streamsize>(line.size()));
  out_.put('\n');
  out_.flush();
  if (!out_) {
    out_.clear();
    return;
  }
  size_ += line.size() + 1;
}

}  // namespace kvx
