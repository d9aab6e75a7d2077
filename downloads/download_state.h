#pragma once
// A download as the registry holds it: what it is doing and how far it has got, as data.
// The texts and figures that the panel and the task bar show are derived from it where they
// are drawn (download_view.h). Plain values; any thread.

#include <cstdint>
#include <optional>
#include <string>

namespace kvx {

// Archives show statuses of their own for the same states.
enum class DownloadKind { File, Archive };

enum class DownloadState {
  Starting,      // on the panel, nothing sent yet
  Connecting,    // the request is under way (for an archive: the server prepares it)
  Running,       // the body arrives
  Reconnecting,  // a try broke off and the next one waits; the bytes so far stay
  Saved,         // the file is in place
  Failed,
};

// Still under way: the stop control and the quit question count it.
constexpr bool isRunning(DownloadState state) {
  return state != DownloadState::Saved && state != DownloadState::Failed;
}

struct Download {
  std::string name;  // the chosen file's name
  DownloadKind kind = DownloadKind::File;
  DownloadState state = DownloadState::Starting;
  std::int64_t received = 0;
  std::optional<std::int64_t> announced;  // the size the server gave, when it gave one
  std::string error;                      // once Failed: its log line
  // The page's handle on the entry, which its controls carry: random, never the download
  // id. Made by DownloadRegistry::create().
  std::string key;
  bool stoppable = false;  // a stop was offered (allowStop) and the download still runs
  std::string savedPath;   // once Saved: the file, which the page never learns
};

}  // namespace kvx
