#pragma once
// The log file: every log line also lands in a file, which is rotated once it would grow
// past a size limit, keeping a fixed number of older files beside it (kvx.log.1 is the
// newest of them). Plain C++, so that the core and the Windows build share it.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

namespace kvx {

inline constexpr const char* kLogFileName = "kvx.log";
inline constexpr std::uintmax_t kLogFileLimit = 1024 * 1024;
inline constexpr int kLogFilesKept = 3;

class LogFile {
 public:
  // `path` is UTF-8. The folder must exist; a file that cannot be opened or written makes
  // the writes do nothing, since the log must never stop the program.
  explicit LogFile(std::string path, std::uintmax_t limit = kLogFileLimit,
                   int kept = kLogFilesKept);

  // Appends one line. Not thread-safe: the caller serialises.
  void write(const std::string& line);

 private:
  void open();
  void rotate();

  std::string path_;
  std::uintmax_t limit_;
  int kept_;
  std::uintmax_t size_ = 0;
  std::ofstream out_;
};

}  // namespace kvx
