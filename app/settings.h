#pragma once
// Build-time settings of the client. There is no configuration file; the command line has
// only --version and --help (app/command_line.h).

#ifndef KVX_VERSION
#define KVX_VERSION "0.0.0"
#endif
#ifndef KVX_START_URL
#define KVX_START_URL "https://kvx.example.com/kvx"
#endif

namespace kvx {

inline constexpr int window_width = 1500;
inline constexpr int window_height = 900;
inline constexpr bool debugWindow = false;

inline constexpr const char* kWindowTitle = "KVX";
inline constexpr const char* kStartUrl = KVX_START_URL;
inline constexpr const char* kVersion = KVX_VERSION;
inline constexpr const char* kBackgroundColour = "#232328";
inline constexpr int kLocalServerPort = 13377;

}  // namespace kvx
