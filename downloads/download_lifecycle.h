#pragma once
// One download on the panel from its begin to its end, for every kind of download (a link,
// an archive, the web engine's own). It puts the entry up with the stop control, shows its
// progress and its waits to reconnect, and ends it in one of three ways, each with the
// same cleanup whatever the kind:
// - saved: the finished file replaces the chosen path; the entry shows "Saved" (with
//   "Show in folder") for kSavedRemovalDelay seconds;
// - failed: the partial file goes, the failure is logged, the entry shows "Failed" for
//   kFailedRemovalDelay seconds;
// - cancelled from the panel (the entry has left it already): the partial file goes and
//   the cancel is logged; the older file at the chosen path stays.
// A lifecycle belongs to the thread that carries the download (never the UI thread).

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "downloads/download_registry.h"
#include "downloads/partial_file.h"
#include "downloads/stop_offers.h"
#include "platform/platform.h"

namespace kvx {

// A transfer that failed after its cleanup; the message is its log line, which quotes no
// credential, query or user info.
class DownloadFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Seconds for which a failed download stays on the panel.
inline constexpr double kFailedRemovalDelay = 2.5;
// Seconds for which a finished download stays on the panel, with "Show in folder".
inline constexpr double kSavedRemovalDelay = 4.0;
// The log line of a download stopped from the panel (followed by its name), and the
// failure its page call ends with.
inline constexpr const char* kDownloadCancelled = "Download cancelled: ";
inline constexpr const char* kCancelledByUser = "Download cancelled by the user";
// The start of a failed link or engine download's log line.
inline constexpr const char* kDownloadFailed = "Download failed: ";

class DownloadLifecycle {
 public:
  // Puts `shown` (the chosen file's name) on the panel as connecting, with the stop
  // control. A stop from the panel sets stop() and then calls `alsoOnStop`, if given, on
  // the canceller's thread.
  DownloadLifecycle(DownloadRegistry& registry, Log& log, std::string shown,
                    DownloadKind kind = DownloadKind::File,
                    std::function<void()> alsoOnStop = nullptr);
  DownloadLifecycle(const DownloadLifecycle&) = delete;
  DownloadLifecycle& operator=(const DownloadLifecycle&) = delete;
  // A download left without an end loses its partial file all the same.
  ~DownloadLifecycle();

  const std::string& id() const { return id_; }
  const StopSwitch& stop() const { return stop_; }
  // Throws HttpError of kind "cancelled" once the user has stopped the download.
  void throwIfStopped() const;

  // The body arrives: `received` bytes so far of `announced` (0 or less: no size).
  void running(std::int64_t received, std::int64_t announced);
  // More bytes of the body; the status stays as it is.
  void received(std::int64_t bytes);
  // A try broke off and the next one waits; the entry keeps its bytes.
  void reconnecting();

  // Where the download is written until it is complete: a file of ours (link and archive
  // downloads create it here) or one that the web engine writes at `path`.
  std::optional<PartialFile>& file() { return file_; }
  void writtenAt(std::string path) { foreignPartial_ = std::move(path); }
  // Puts the complete download in place of `chosenPath` (UTF-8). Throws FileError, with
  // both files left as they are; failed() then cleans up.
  void commit(const std::string& chosenPath);

  // The ends; one of them, once.
  void saved(const std::string& chosenPath);
  // Cleans up after a failure whose log line is `failure`, or after a cancel when the user
  // has stopped the download. Returns the message the caller's page call fails with.
  std::string failed(const std::string& failure);

 private:
  void discardPartial() noexcept;

  DownloadRegistry& registry_;
  Log& log_;
  const std::string id_;
  const std::string shown_;
  const StopSwitch stop_;
  std::optional<PartialFile> file_;
  std::string foreignPartial_;
  StopOffer stopOffer_;
};

}  // namespace kvx
