#pragma once
// The file names suggested in the save dialog for images and links. Any thread.

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace kvx {

// The text read as a Windows path: what follows its last "/" or "\". A text that
// begins with two separators is a network path whose first two segments are its root.
std::string lastPathComponent(std::string_view text);

// The last component of the whole address, cut before its first "?v=".
std::string imageSuggestedName(std::string_view url);

// The "name" query parameter, else the name in the token of a file link ("/f/<token>"),
// else "download.bin" for a file link, else the last path component or "download.bin".
// A token that cannot be read is logged as one "JWT decode error:" line.
std::string linkSuggestedName(std::string_view url, Log& log);

// The engine's own suggestion for a download it started (from the answer's
// Content-Disposition, or its address) takes the place of the last path component: the
// "name" query parameter and the file link's token still come first. Lines that the token
// gives are appended to `logLines` (the UI thread, which asks, logs nothing itself).
std::string engineSuggestedName(std::string_view url, std::string_view engineSuggestion,
                                std::vector<std::string>& logLines);

// The file name of a path chosen in the save dialog (UTF-8), as the panel shows it.
std::string chosenFileName(const std::string& chosenPath);

#ifdef _WIN32
inline constexpr bool kWindowsFileNames = true;
#else
inline constexpr bool kWindowsFileNames = false;
#endif

// The suggested name as the bare file name that the save dialog is pre-filled with, so
// that pressing Enter cannot write outside the folder the dialog shows: "/" and "\"
// become "_", control characters and the invisible format characters (the bidirectional
// controls U+202A to U+202E and U+2066 to U+2069 among them) are dropped, a name longer
// than 255 UTF-8 bytes (and so never more than 255 UTF-16 units) is cut at a character
// keeping its extension, and a name that is then empty or only dots becomes `fallback`.
// With `windowsRules`, the characters that Windows forbids in names become "_",
// trailing dots and spaces are dropped, and a reserved device name (CON, NUL, COM1, ...
// with or without an extension) gets a leading "_".
std::string dialogFileName(std::string_view suggested, std::string_view fallback,
                           bool windowsRules = kWindowsFileNames);

}  // namespace kvx
