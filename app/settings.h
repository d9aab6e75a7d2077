#pragma once
// Build-time settings of the client. There is no configuration file; the command line has
// only --version and --help (startup/command_line.h). Those of the Qt layer alone are in
// adapters/qt/toolkit_settings.h.

#ifndef KVX_VERSION
#define KVX_VERSION "0.0.0"
#endif
#ifndef KVX_UPDATE_URL
#define KVX_UPDATE_URL ""
#endif
#ifndef KVX_UPDATE_PUBLIC_KEY
#define KVX_UPDATE_PUBLIC_KEY ""
#endif
#ifndef KVX_START_URL
#define KVX_START_URL "https://kvx.example.com/kvx"
#endif

namespace kvx {

// The main window's first size keeps the names it was given (snake case), as the page's
// operations keep theirs; the program's other constants are kCamelCase.
inline constexpr int window_width = 1500;
inline constexpr int window_height = 900;

inline constexpr const char* kWindowTitle = "KVX";
inline constexpr const char* kStartUrl = KVX_START_URL;
inline constexpr const char* kVersion = KVX_VERSION;
// The signed update feed (empty: updates are off in this build) and the Ed25519 key that
// signs it.
inline constexpr const char* kUpdateUrl = KVX_UPDATE_URL;
inline constexpr const char* kUpdatePublicKey = KVX_UPDATE_PUBLIC_KEY;
inline constexpr const char* kBackgroundColour = "#232328";

}  // namespace kvx
