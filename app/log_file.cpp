#include "app/log_file.h"

#include <filesystem>
#include <system_error>

namespace kvx {

namespace {
std::filesystem::path fsPath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
}  // namespace

LogFile::LogFile(std::string path, std::uintmax_t limit, int kept)
    : path_(std::move(path)), limit_(limit), kept_(kept) {
  open();
}

void LogFile::open() {
  std::error_code error;
  const auto existing = std::filesystem::file_size(fsPath(path_), error);
  size_ = error ? 0 : existing;
  out_.open(fsPath(path_), std::ios::binary | std::ios::app);
}

void LogFile::rotate() {
  out_.close();
  std::error_code ignored;
  // Remove before renaming: renaming over an existing file fails on Windows.
  std::filesystem::remove(fsPath(path_ + "." + std::to_string(kept_)), ignored);
  for (int i = kept_ - 1; i >= 1; --i)
    std::filesystem::rename(fsPath(path_ + "." + std::to_string(i)),
                            fsPath(path_ + "." + std::to_string(i + 1)), ignored);
  if (kept_ > 0)
    std::filesystem::rename(fsPath(path_), fsPath(path_ + ".1"), ignored);
  else
    std::filesystem::remove(fsPath(path_), ignored);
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
