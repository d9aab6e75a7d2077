#pragma once
// Build-time settings of the client. There is no configuration file and no command line.

#ifndef KVX_START_URL
#define KVX_START_URL "https://kvx.example.com/kvx"
#endif

namespace kvx {

inline constexpr int window_width = 1500;
inline constexpr int window_height = 900;
inline constexpr bool debugWindow = false;

inline constexpr const char* kWindowTitle = "KVX";
inline constexpr const char* kStartUrl = KVX_START_URL;
inline constexpr const char* kBackgroundColour = "#232328";
inline constexpr int kLocalServerPort = 13377;

}  // namespace kvx
