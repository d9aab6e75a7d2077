/*
 * Supplies the steps around a download's HTTP exchange: an id, a save path, checks on status and
 * size text, header bytes, and the destination file. A PartialFile opens a randomly named
 * temporary beside the chosen path, takes write() calls, can start over through restart(), and
 * ends in commit() or discard(). commit() closes the file first and then has putInPlace() move it
 * over the target. The destructor calls discard(), so a transfer abandoned by an exception leaves
 * no temporary behind. Two members carry the state: file_ is non-null while writing is possible,
 * and settled_ says that nothing remains to be deleted.
 */
#include "downloads/transfer.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <random>
#include <system_error>
#include <utility>

#include "downloads/file_names.h"
#include "downloads/form_body.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <chrono>
#include <thread>
#else
#include <unistd.h>
#endif

namespace kvx {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
// Keeps the temporary name within the file name limit of common file systems.
constexpr std::size_t kMaxNameStem = 64;

// Each device word supplies up to four bytes, lowest first, as two digits each. The inner loop
// tests the length as well, so a count that is not a multiple of four stops in mid-word; 8 bytes
// give 16 digits from two words.
std::string randomHex(std::size_t bytes) {
  std::random_device device;
  std::string out;
  while (out.size() < bytes * 2) {
    auto word = device();
    for (int i = 0; i < 4 && out.size() < bytes * 2; ++i, word >>= 8) {
      out.push_back(kHexDigits[(word >> 4) & 0xF]);
      out.push_back(kHexDigits[word & 0xF]);
    }
  }
  return out;
}

// Going through u8string makes the path read the bytes as UTF-8 on each platform; a plain
// std::string would be taken in the native narrow encoding, which on Windows is a code page.
std::filesystem::path pathFromUtf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string utf8FromPath(const std::filesystem::path& path) {
  auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

// For errno values only; Windows error codes number differently and need system_category, as in
// putInPlace().
std::string systemMessage(int error) {
  return std::error_code(error, std::generic_category()).message();
}

#ifdef _WIN32
// Scanners, indexers and previews hold a file they look at for a moment only.
constexpr auto kInUseRetryTime = std::chrono::seconds(1);
constexpr auto kInUseRetryPause = std::chrono::milliseconds(50);

// A sharing error, or access denied where the target is not a read-only file or a
// folder: another program has the file open.
bool heldByAnotherProgram(DWORD error, const std::filesystem::path& target) {
  if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) return true;
  if (error != ERROR_ACCESS_DENIED) return false;
  const DWORD attributes = GetFileAttributesW(target.c_str());
  // Attributes that cannot be read count as held too, since they rule nothing out; the caller's
  // deadline bounds the retries.
  return attributes == INVALID_FILE_ATTRIBUTES ||
         (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) == 0;
}
#endif

}  // namespace

std::optional<std::string> askSavePath(WindowSystem& windows, const std::string& suggested,
                                       std::string_view fallback) {
  auto path = windows.currentWindow()->saveDialog(dialogFileName(suggested, fallback));
  if (path && path->empty()) return std::nullopt;
  return path;
}

bool isBlank(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string:
      return value.get_ref<const std::string&>().empty();
    case Json::value_t::boolean:
      return !value.get<bool>();
    case Json::value_t::array:
    case Json::value_t::object:
      return value.empty();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      // Comparing as double is enough for 64-bit integers: large ones may be rounded, but no
      // nonzero integer becomes 0.
      return value.get<double>() == 0.0;
    default:
      return true;
  }
}

std::string oneLine(std::string text) {
  for (auto& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

std::string newDownloadId() {
  std::random_device device;
  unsigned char bytes[16];
  for (int i = 0; i < 16; i += 4) {
    auto word = device();
    for (int k = 0; k < 4; ++k) bytes[i + k] = static_cast<unsigned char>(word >> (8 * k));
  }
  // Byte 6 gets the version in its high half and byte 8 the variant in its top two bits; 0xFF
  // becomes 0x4F and 0xBF. The remaining 122 bits stay random.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  std::string id;
  id.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) id.push_back('-');
    id.push_back(kHexDigits[bytes[i] >> 4]);
    id.push_back(kHexDigits[bytes[i] & 0xF]);
  }
  return id;
}

std::optional<std::int64_t> parseDecimal(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(kSpace) - first + 1);
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // A sign with no digits after it is not a number.
  if (text.empty()) return std::nullopt;
  // Accumulated as a negative number, whose range reaches one further than the positive.
  std::int64_t value = 0;
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    int digit = c - '0';
    // Tests before multiplying, because signed overflow is undefined. Division truncates toward
    // zero, which rounds this negative bound up to the smallest value that still fits. With value
    // at -922337203685477580, digit 8 gives that same bound and is accepted, landing exactly on
    // kMin; digit 9 gives a bound ending in 579 and is refused.
    if (value < (kMin + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (!negative) {
    // The minimum has no positive counterpart, so 9223372036854775808 fits only with a minus sign.
    if (value == kMin) return std::nullopt;
    value = -value;
  }
  return value;
}

void requireSuccess(const HttpResponse& response) {
  int status = response.status();
  if (status < 200 || status > 299)
    throw HttpError("status", "the server answered with status " + std::to_string(status));
}

std::string headerValue(std::string_view utf8, std::string_view headerName) {
  auto refuse = [&](const char* what) {
    throw std::invalid_argument("the " + std::string(headerName) + " header value " + what);
  };
  if (!isValidUtf8(utf8)) refuse("is not UTF-8 text");
  std::string bytes;
  bytes.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    auto c = static_cast<unsigned char>(utf8[i]);
    unsigned code = c;
    if (c >= 0x80) {
      // In valid UTF-8 the lead bytes C2 and C3 cover U+0080 to U+00FF, so a higher lead byte
      // means a character that one byte cannot hold.
      if (c > 0xC3) refuse("holds a character beyond ISO-8859-1");
      // Joins the two low bits of the lead with the six of the next byte: C3 A9 becomes E9.
      // Reading ahead relies on the validity check above having refused a cut-off sequence.
      code = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3Fu);
    }
    if ((code < 0x20 && code != '\t') || (code >= 0x7F && code <= 0x9F))
      refuse("holds a line break or another control character");
    bytes.push_back(static_cast<char>(code));
  }
  return bytes;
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
    // _close may overwrite errno, and the caller reports the reason that _fdopen gave.
    const int error = errno;
    _close(descriptor);
    errno = error;
  }
  return file;
#else
  return std::fopen(path.c_str(), "wbx");
#endif
}

PartialFile::PartialFile(const std::string& chosenPath) : chosen_(pathFromUtf8(chosenPath)) {
  auto name = utf8FromPath(chosen_.filename());
  std::size_t cut = std::min(name.size(), kMaxNameStem);
  // Moves the cut back to the start of a character so that the name stays valid UTF-8. If a
  // two-byte character fills bytes 63 and 64, the cut goes from 64 to 63 and the character is
  // dropped whole.
  while (cut > 0 && cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
    --cut;
  name.resize(cut);
  // The temporary shares the target's folder so that the final rename need not cross file systems.
  temp_ = chosen_.parent_path() / pathFromUtf8("." + name + ".kvx-partial-" + randomHex(8));
  file_ = createNewFile(temp_);
  if (!file_) {
    int error = errno;
    settled_ = true;
    throw FileError("cannot create a file in the folder of " + chosenPath + ": " +
                    systemMessage(error));
  }
  // Without a stdio buffer a failed write shows up in the write() that caused it, and restart()
  // has no pending bytes to reckon with.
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
  // Emptying the file does not move the write position; without the rewind, the next write would
  // land at the old offset and leave a gap of zeros before it.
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
    // Kept outside the condition because the message below needs it too, once the deadline has
    // passed.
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
  // On POSIX a rename replaces an existing file in one step, so readers see either the old file or
  // the complete new one.
  std::filesystem::rename(temporary, chosen, error);
  if (error)
    throw FileError("cannot put the file at " + utf8FromPath(chosen) + ": " + error.message());
#endif
}

void PartialFile::commit() {
  if (!file_) throw FileError("the file is closed");
  // The stream is unusable after fclose even when that fails, so file_ is cleared first; a later
  // discard() then cannot close it twice.
  auto* file = std::exchange(file_, nullptr);
  if (std::fclose(file) != 0)
    throw FileError("cannot write " + utf8FromPath(temp_) + ": " + systemMessage(errno));
  try {
    putInPlace(temp_, chosen_);
  } catch (const FileError&) {
    discard();
    throw;
  }
  settled_ = true;
}

void PartialFile::close() noexcept {
  if (file_) std::fclose(std::exchange(file_, nullptr));
}

// Closes before removing, as Windows normally refuses to delete an open file. Setting settled_
// first makes repeated calls harmless, and after a successful commit() nothing is removed. A
// failed removal is ignored, since this also runs from the destructor.
void PartialFile::discard() noexcept {
  close();
  if (settled_) return;
  settled_ = true;
  std::error_code ignored;
  std::filesystem::remove(temp_, ignored);
}

}  // namespace kvx
