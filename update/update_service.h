#pragma once
// The program's updates: the check of the signed feed (after the first page has loaded,
// then every 24 hours, never twice within an hour), the download and check of the
// installer, the tray entry and the one notification that offer it, and the run of the
// installer once the program has ended at the user's "Restart to update".
// Where a package manager installs the program, it only tells.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "downloads/resuming_get.h"
#include "downloads/running_transfers.h"
#include "platform/platform_set.h"
#include "platform/updates.h"
#include "update/feed.h"

namespace kvx {

struct UpdateSettings {
  std::string feedUrl;    // empty: updates are off in this build
  std::string publicKey;  // hex or Base64 Ed25519 key
  std::string runningVersion;
  bool allowLoopbackHttp = false;
  ResumePolicy resume;
  std::chrono::seconds period{24 * 60 * 60};
  std::chrono::seconds minimumGap{60 * 60};
  std::function<std::int64_t()> clock;  // seconds since 1970; the system clock when empty
};

// The address of the feed's signature: the feed's address with ".sig" appended.
std::string signatureUrlFor(const std::string& feedUrl);

class UpdateService {
 public:
  // `quit` ends the program as the tray's Quit does (asking first as it does); false when
  // the user chose to keep the program running. The notification's icon is in
  // `resourceDirectory`.
  UpdateService(Platform& platform, UpdateHost& host, UpdateSettings settings,
                std::string resourceDirectory, std::function<bool()> quit);
  UpdateService(const UpdateService&) = delete;
  UpdateService& operator=(const UpdateService&) = delete;
  ~UpdateService();

  // Logs the outcome of an update the last run started. Any thread but the UI thread.
  void reportLastAttempt();
  // Starts the checks on a thread of their own; returns at once.
  void start();
  // One check now, unless one began less than the minimum gap ago. Worker threads only.
  void checkNow();
  // The tray's entry for updates, if any: "Restart to update to VERSION", "Version VERSION
  // is available" or "Updates are turned off by your organisation". Any thread.
  std::optional<TrayMenuEntry> trayEntry();
  // "Restart to update": ends the program as Quit does; the installer then runs in
  // finish(). Worker threads only.
  void restartToUpdate();
  // The end of the program: stops the checks and, after "Restart to update", starts the
  // kept installer. Any thread but the UI thread.
  void finish();

 private:
  enum class State { Idle, TurnedOff, Available, Ready };

  std::int64_t now() const;
  void run();
  // The installer of a finished update, which its own process may still hold open for a
  // moment after starting this one: tried again for a while on the checks' thread.
  void removeLeftoverInstaller();
  void check();
  // The verified installer's path, or no value (the reason logged).
  std::optional<std::string> keepInstaller(const UpdateOffer& offer);
  void offer(State state, const std::string& version, const std::string& installer);
  std::string fetchSmall(const std::string& url);

  Platform& platform_;
  UpdateHost& host_;
  UpdateSettings settings_;
  const std::string resourceDirectory_;
  std::function<bool()> quit_;
  RunningTransfers transfers_;

  std::mutex mutex_;  // guards everything below
  std::condition_variable wake_;
  State state_ = State::Idle;
  std::string version_;
  std::string installer_;
  bool restartWanted_ = false;
  bool stopping_ = false;
  std::filesystem::path leftoverInstaller_;
  std::thread thread_;
};

}  // namespace kvx
