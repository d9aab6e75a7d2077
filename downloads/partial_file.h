#pragma once
// The file of a download while it is written: beside the chosen path under a hidden
// temporary name (one rule for every kind of download), put in place of the chosen path
// only when complete. Free functions may be called from any thread; a PartialFile belongs
// to its thread.

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace kvx {

// A failure of the file system; the message names the path, never the content.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A fresh name for the file written beside `chosenPath` (UTF-8 both) until it is complete:
// hidden, within the file name limits of common file systems, random at its end.
std::string partialPathFor(const std::string& chosenPath);

// Deletes the file at `path` (UTF-8) if it is there; errors are ignored.
void removePartial(const std::string& path) noexcept;

// putInPlace() for paths in UTF-8.
void putInPlace(const std::string& temporary, const std::string& chosen);

// Opens a new file at `path` for binary writing. Never opens, and so never truncates, a
// file that is there already, nor follows a link planted at the name: nullptr with errno
// set (EEXIST) instead.
std::FILE* createNewFile(const std::filesystem::path& path);

// Puts the finished file `temporary` in place of `chosen`, replacing a file that is there.
// On Windows it tries again for a moment while another program holds `chosen` open (a
// viewer, an indexer, a virus scanner). Throws FileError, with both files left as they are.
void putInPlace(const std::filesystem::path& temporary, const std::filesystem::path& chosen);

// A file being written under partialPathFor(); commit() puts it in place of the chosen
// path. Until then the chosen path stays as it was, and a file that is not committed is
// deleted.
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

}  // namespace kvx
