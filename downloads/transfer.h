#pragma once
// Pieces that the downloads share: the download id, size headers, header values, the
// destination file that replaces the chosen path only when complete, and the chunk loop.
// Free functions may be called from any thread; a PartialFile belongs to its thread.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/json.h"
#include "platform/http.h"
#include "platform/platform.h"

namespace kvx {

inline constexpr std::size_t kChunkSize = 65536;
inline constexpr long kWaitTimeoutSeconds = 300;
// The statuses that the panel shows, and the start of a failed link download's log line.
inline constexpr const char* kConnecting = "Connecting...";
inline constexpr const char* kDownloading = "Downloading...";
inline constexpr const char* kFailedStatus = "Failed";
inline constexpr const char* kDownloadFailed = "Download failed: ";
// Seconds for which a failed download stays on the panel.
inline constexpr double kFailedRemovalDelay = 2.5;

// A failure of the file system; the message names the path, never the content.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A transfer that failed after its cleanup; the message is its log line, which quotes no
// credential, query or user info.
class DownloadFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A random version-4 UUID in canonical lower-case form.
std::string newDownloadId();

// The path chosen in the save dialog of the current window, pre-filled with the bare
// file name made of `suggested` (`fallback` when nothing of it is left); no value when
// the user cancelled or gave an empty path. Worker threads only (the dialog waits for
// the user).
std::optional<std::string> askSavePath(WindowSystem& windows, const std::string& suggested,
                                       std::string_view fallback = "download.bin");

// True for null, false, a number 0, empty text, an empty list and an empty object.
bool isBlank(const Json& value);

// The text with every line break replaced by a space, for a log line.
std::string oneLine(std::string text);

// Bytes in MB of 1024 * 1024 bytes.
inline double toMb(std::int64_t bytes) { return static_cast<double>(bytes) / 1024.0 / 1024.0; }

// A whole decimal number with one optional sign and white space around it; no value for
// any other text or one that does not fit in 64 bits.
std::optional<std::int64_t> parseDecimal(std::string_view text);

// Throws HttpError of kind "status" unless the status lies in 200..299.
void requireSuccess(const HttpResponse& response);

// The UTF-8 text as ISO-8859-1 bytes. Throws std::invalid_argument naming the header
// (never quoting the value) for a character beyond U+00FF, for a control character other
// than tab, and for text that is not UTF-8.
std::string headerValue(std::string_view utf8, std::string_view headerName);

// Opens a new file at `path` for binary writing. Never opens, and so never truncates, a
// file that is there already, nor follows a link planted at the name: nullptr with errno
// set (EEXIST) instead.
std::FILE* createNewFile(const std::filesystem::path& path);

// Puts the finished file `temporary` in place of `chosen`, replacing a file that is there.
// On Windows it tries again for a moment while another program holds `chosen` open (a
// viewer, an indexer, a virus scanner). Throws FileError, with both files left as they are.
void putInPlace(const std::filesystem::path& temporary, const std::filesystem::path& chosen);

// A file being written beside the chosen path under a temporary name; commit() puts it
// in place of the chosen path. Until then the chosen path stays as it was, and a file
// that is not committed is deleted.
class PartialFile {
 public:
  // Creates the temporary file in the folder of `chosenPath` (UTF-8); throws FileError.
  explicit PartialFile(const std::string& chosenPath);
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;
  ~PartialFile();

  void write(const char* data, std::size_t size);  // throws FileError
  // Empties the file, so that the next write lands at byte 0. Throws FileError.
  void restart();
  void commit();            // throws FileError
  void close() noexcept;    // closes without putting it in place
  void discard() noexcept;  // closes and deletes unless committed

  const std::filesystem::path& temporaryPath() const { return temp_; }

 private:
  std::filesystem::path chosen_;
  std::filesystem::path temp_;
  std::FILE* file_ = nullptr;
  bool settled_ = false;
};

// Streams the body into `file` in chunks of kChunkSize and calls onChunk(received) after
// each chunk is written. Returns the count of bytes received.
template <typename OnChunk>
std::int64_t copyBody(HttpResponse& response, PartialFile& file, OnChunk&& onChunk) {
  auto buffer = std::make_unique_for_overwrite<char[]>(kChunkSize);
  std::int64_t received = 0;
  while (std::size_t n = response.read(buffer.get(), kChunkSize)) {
    file.write(buffer.get(), n);
    received += static_cast<std::int64_t>(n);
    onChunk(received);
  }
  return received;
}

}  // namespace kvx
