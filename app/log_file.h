#pragma once
// The log file: every log line also lands in a file, which is rotated once it would grow
// past a size limit, keeping a fixed number of older files beside it (kvx.log.1 is the
// newest of them). Plain C++, so that the core and the Windows build share it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>

namespace kvx {

inline constexpr const char* kLogFileName = "kvx.log";
inline constexpr std::uintmax_t kLogFileLimit = 1024 * 1024;
inline constexpr int kLogFilesKept = 3;

class LogFile {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // A log file that cannot be renamed (another program holds it open, as log viewers and
  // virus scanners do on Windows) is written on past its limit and rotated again after
  // this pause, not at every line. It is written on up to twice the limit only: the line
  // that would pass that is replaced by one saying so (kHeldLine and the path), and the
  // lines after it are left out until a rotation succeeds.
  static constexpr std::chrono::seconds kRotationRetry{60};
  static constexpr const char* kHeldLine =
      "Log file full, lines left out until it can be rotated: ";

  // `path` is UTF-8. The folder must exist; a file that cannot be opened or written makes
  // the writes do nothing, since the log must never stop the program (openError() says
  // why). `clock` is for tests.
  explicit LogFile(std::string path, std::uintmax_t limit = kLogFileLimit, int kept = kLogFilesKept,
                   Clock clock = std::chrono::steady_clock::now);

  // Appends one line. Not thread-safe: the caller serialises.
  void write(const std::string& line);

  // Why the file could not be opened for writing; empty while it is open.
  const std::string& openError() const { return openError_; }

 private:
  void open();
  void rotate();
  void append(const std::string& line);

  std::string path_;
  std::uintmax_t limit_;
  int kept_;
  Clock clock_;
  std::uintmax_t size_ = 0;
  std::ofstream out_;
  std::string openError_;
  std::chrono::steady_clock::time_point nextRotation_{};
  bool rotationFailed_ = false;  // the last rotation failed
  bool stopped_ = false;         // the line saying so is written
};

}  // namespace kvx
