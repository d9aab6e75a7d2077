/*
 * Writes a download under a temporary name in the folder of its chosen path and renames it into
 * place once it is complete. PartialFile owns the open stream and the temporary file: construction
 * creates it, write() and restart() work on the open stream, and commit() closes it before
 * putInPlace() renames it. The settled_ flag says whether the temporary file is still this
 * object's to delete, so discard(), which the destructor also calls, removes it unless the rename
 * succeeded. Staying in one folder lets the last step be a rename rather than a copy.
 */
#include "downloads/partial_file.h"

#include <algorithm>
#include <cerrno>
#include <random>
#include <system_error>
#include <utility>

#include "base/utf8_path.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "base/windows_api.h"
#else
#include <unistd.h>
#endif

namespace kvx {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
// Keeps the temporary name within the file name limit of common file systems.
constexpr std::size_t kMaxNameStem = 64;

std::string randomHex(std::size_t bytes) {
  std::random_device device;
  std::string out;
  // Each device word yields up to four bytes, lowest byte first: 0x1a2b3c4d becomes "4d3c2b1a".
  while (out.size() < bytes * 2) {
    auto word = device();
    for (int i = 0; i < 4 && out.size() < bytes * 2; ++i, word >>= 8) {
      out.push_back(kHexDigits[(word >> 4) & 0xF]);
      out.push_back(kHexDigits[word & 0xF]);
    }
  }
  return out;
}

std::string systemMessage(int error) {
  return std::error_code(error, std::generic_category()).message();
}

#ifdef _WIN32
// Scanners, indexers and previews hold a file they look at for a moment only.
constexpr auto kInUseRetryTime = std::chrono::seconds(1);
// With a limit of one second this allows about twenty attempts.
constexpr auto kInUseRetryPause = std::chrono::milliseconds(50);

// A sharing error, or access denied where the target is not a read-only file or a
// folder: another program has the file open.
bool heldByAnotherProgram(DWORD error, const std::filesystem::path& target) {
  if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) return true;
  if (error != ERROR_ACCESS_DENIED) return false;
  // Access denied has several causes. A read-only target or a folder will not change by waiting,
  // so those fail at once; attributes that cannot be read count as held and are retried.
  const DWORD attributes = GetFileAttributesW(target.c_str());
  return attributes == INVALID_FILE_ATTRIBUTES ||
         (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) == 0;
}
#endif

}  // namespace

std::string partialPathFor(const std::string& chosenPath) {
  const auto chosen = pathFromUtf8(chosenPath);
  auto name = utf8FromPath(chosen.filename());
  std::size_t cut = std::min(name.size(), kMaxNameStem);
  // Backs up over UTF-8 continuation bytes so the cut never splits a character: if a three-byte
  // character starts at byte 63, the cut moves from 64 to 63 and drops it whole.
  while (cut > 0 && cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
    --cut;
  name.resize(cut);
  return utf8FromPath(chosen.parent_path() /
                      pathFromUtf8("." + name + ".kvx-partial-" + randomHex(8)));
}

void removePartial(const std::string& path) noexcept {
  std::error_code ignored;
  std::filesystem::remove(pathFromUtf8(path), ignored);
}

std::FILE* createNewFile(const std::filesystem::path& path) {
#ifdef _WIN32
  // msvcrt, which MinGW links, ignores fopen's "x" and truncates the file that is there.
  int descriptor = -1;
  if (_wsopen_s(&descriptor, path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _SH_DENYNO,
                _S_IREAD | _S_IWRITE) != 0)
    return nullptr;
  std::FILE* file = _fdopen(descriptor, "wb");
  if (!file) {
    // _close() may overwrite errno, which the caller reads to word its error.
    const int error = errno;
    _close(descriptor);
    errno = error;
  }
  return file;
#else
  return std::fopen(path.c_str(), "wbx");
#endif
}

PartialFile::PartialFile(const std::string& chosenPath)
    : chosen_(pathFromUtf8(chosenPath)), temp_(pathFromUtf8(partialPathFor(chosenPath))) {
  file_ = createNewFile(temp_);
  if (!file_) {
    int error = errno;
    settled_ = true;
    throw FileError("cannot create a file in the folder of " + chosenPath + ": " +
                    systemMessage(error));
  }
  // Without a buffer, a full disk shows in the write() that hits it, and no held-back bytes can
  // land after restart() has emptied the file.
  std::setvbuf(file_, nullptr, _IONBF, 0);
}

PartialFile::~PartialFile() { discard(); }

void PartialFile::write(const char* data, std::size_t size) {
  if (!file_) throw FileError("the file is closed");
  if (std::fwrite(data, 1, size, file_) != size)
    throw FileError("cannot write " + utf8FromPath(temp_) + ": " + systemMessage(errno));
}

void PartialFile::restart() {
  if (!file_) throw FileError("the file is closed");
  // Truncating does not move the position; without the rewind the next write would land at the old
  // offset and leave a gap of zeros before it.
  std::rewind(file_);
#ifdef _WIN32
  const bool emptied = _chsize_s(_fileno(file_), 0) == 0;
#else
  const bool emptied = ::ftruncate(::fileno(file_), 0) == 0;
#endif
  if (!emptied)
    throw FileError("cannot empty " + utf8FromPath(temp_) + ": " + systemMessage(errno));
}

void putInPlace(const std::filesystem::path& temporary, const std::filesystem::path& chosen) {
#ifdef _WIN32
  const auto deadline = std::chrono::steady_clock::now() + kInUseRetryTime;
  while (!MoveFileExW(temporary.c_str(), chosen.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    const DWORD error = GetLastError();
    const bool inUse = heldByAnotherProgram(error, chosen);
    if (inUse && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(kInUseRetryPause);
      continue;
    }
    throw FileError("cannot put the file at " + utf8FromPath(chosen) + ": " +
                    (inUse ? std::string("the file is in use by another program")
                           : std::system_category().message(static_cast<int>(error))));
  }
#else
  std::error_code error;
  std::filesystem::rename(temporary, chosen, error);
  if (error)
    throw FileError("cannot put the file at " + utf8FromPath(chosen) + ": " + error.message());
#endif
}

void putInPlace(const std::string& temporary, const std::string& chosen) {
  putInPlace(pathFromUtf8(temporary), pathFromUtf8(chosen));
}

void PartialFile::commit() {
  if (!file_) throw FileError("the file is closed");
  // Cleared before closing, because fclose() ends the stream even when it fails and close() must
  // not close it again. A failure here leaves settled_ false, so the temporary file is still
  // deleted later.
  auto* file = std::exchange(file_, nullptr);
  if (std::fclose(file) != 0)
    throw FileError("cannot write " + utf8FromPath(temp_) + ": " + systemMessage(errno));
  try {
    putInPlace(temp_, chosen_);
  } catch (const FileError&) {
    discard();
    throw;
  }
  // From here on the temporary name no longer belongs to this object, and discard() leaves it
  // alone.
  settled_ = true;
}

void PartialFile::close() noexcept {
  if (file_) std::fclose(std::exchange(file_, nullptr));
}

void PartialFile::discard() noexcept {
  close();
  if (settled_) return;
  settled_ = true;
  std::error_code ignored;
  std::filesystem::remove(temp_, ignored);
}

}  // namespace kvx
