#include "app/log_file.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace kvx {

namespace {
std::filesystem::path fsPath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
}  // namespace

LogFile::LogFile(std::string path, std::uintmax_t limit, int kept, Clock clock)
    : path_(std::move(path)), limit_(limit), kept_(kept), clock_(std::move(clock)) {
  open();
}

void LogFile::open() {
  std::error_code error;
  const auto existing = std::filesystem::file_size(fsPath(path_), error);
  size_ = error ? 0 : existing;
  errno = 0;
  out_.open(fsPath(path_), std::ios::binary | std::ios::app);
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
  const auto aside = fsPath(path_ + ".rotating");
  std::filesystem::remove(aside, error);
  std::filesystem::rename(fsPath(path_), aside, error);
  if (error) {
    nextRotation_ = clock_() + kRotationRetry;
    out_.clear();
    open();
    return;
  }
  std::error_code ignored;
  // Remove before renaming: renaming over an existing file fails on Windows.
  std::filesystem::remove(fsPath(path_ + "." + std::to_string(kept_)), ignored);
  for (int i = kept_ - 1; i >= 1; --i)
    std::filesystem::rename(fsPath(path_ + "." + std::to_string(i)),
                            fsPath(path_ + "." + std::to_string(i + 1)), ignored);
  if (kept_ > 0)
    std::filesystem::rename(aside, fsPath(path_ + ".1"), ignored);
  else
    std::filesystem::remove(aside, ignored);
  out_.clear();
  open();
}

void LogFile::write(const std::string& line) {
  const std::uintmax_t length = line.size() + 1;
  if (size_ > 0 && size_ + length > limit_) rotate();
  if (!out_.is_open()) return;
  out_.write(line.data(), static_cast<std::streamsize>(line.size()));
  out_.put('\n');
  out_.flush();
  if (!out_) {
    out_.clear();
    return;
  }
  size_ += length;
}

}  // namespace kvx
