/*
 * Carries an update from the feed to the installer's start. The thread begun by start() calls
 * checkNow() once per period; check() fetches the feed and its signature, lets judgeFeed() decide,
 * then announces the version or has keepInstaller() download and verify it. The outcome sits in
 * state_, version_ and installer_ under mutex_, where trayEntry() reads it. restartToUpdate()
 * records the wish and asks the program to quit, and finish() starts the installer, leaving an
 * attempt file for the next run's reportLastAttempt(). That report belongs before start(), since
 * the thread looks for a leftover installer just once, as it begins.
 */
#include "update/update_service.h"

#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

#include "base/utf8_path.h"
#include "downloads/log_line.h"
#include "downloads/partial_file.h"
#include "tray/tray_icon.h"
#include "update/version_order.h"

namespace kvx {

namespace {
constexpr const char* kNotificationTitle = "KVX";
constexpr const char* kRestartEntry = "Restart to update to ";
// "Version X is available"
constexpr const char* kAvailableEntryBefore = "Version ";
constexpr const char* kAvailableEntryAfter = " is available";
constexpr const char* kTurnedOffEntry = "Updates are turned off by your organisation";
constexpr const char* kTurnedOffLine = "Update check: updates are turned off by your organisation";
constexpr const char* kSkippedLine =
    "Update check skipped: the last one began less than an hour ago";
constexpr const char* kFailedLine = "Update check failed: ";
constexpr const char* kRefusedLine = "Update refused: ";
constexpr const char* kReadyLine = "Update ready: version ";
constexpr const char* kAvailableLine = "Update available: version ";
constexpr const char* kInstallerLine = "Update: starting the installer of version ";
constexpr const char* kInstallerFailedLine = "Update: the installer could not be started: ";
constexpr const char* kInstalledLine = "Update installed: version ";
constexpr const char* kNotInstalledLine = "Update to version ";
constexpr const char* kAttemptFile = "attempt.txt";
// Where the installer, run for an update, writes why it failed (one line).
constexpr const char* kInstallerResultFile = "install-result.txt";
constexpr const char* kSignatureSuffix = ".sig";
constexpr long kFeedTimeoutSeconds = 30;

std::string availableText(const std::string& version) {
  std::string text = kAvailableEntryBefore;
  text += version;
  text += kAvailableEntryAfter;
  return text;
}

// keepInstaller() stores the installer under this name and reportLastAttempt() rebuilds it from
// the attempted version to delete the file, so both must use the same form.
std::string installerName(const std::string& version) { return "KVX-" + version + "-setup.exe"; }

// Gives -1 when the size cannot be read, for example because the file does not exist.
std::int64_t fileSize(const std::filesystem::path& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return error ? -1 : static_cast<std::int64_t>(size);
}
}  // namespace

std::string signatureUrlFor(const std::string& feedUrl) { return feedUrl + kSignatureSuffix; }

UpdateService::UpdateService(Platform& platform, UpdateHost& host, UpdateSettings settings,
                             std::string resourceDirectory, std::function<bool()> quit)
    : platform_(platform),
      host_(host),
      settings_(std::move(settings)),
      resourceDirectory_(std::move(resourceDirectory)),
      quit_(std::move(quit)) {}

UpdateService::~UpdateService() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // Joined without mutex_, which the thread needs in order to wake from its wait and see
  // stopping_.
  if (thread_.joinable()) thread_.join();
}

std::int64_t UpdateService::now() const {
  if (settings_.clock) return settings_.clock();
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void UpdateService::reportLastAttempt() {
  const auto folder = pathFromUtf8(host_.updateFolder());
  const auto attempt = folder / kAttemptFile;
  std::ifstream in(attempt);
  std::string version;
  if (!in || !std::getline(in, version)) return;
  // Both streams are closed before the files are removed, because Windows normally refuses to
  // delete a file that is open.
  in.close();
  std::string said;
  std::ifstream result(folder / kInstallerResultFile);
  if (result) std::getline(result, said);
  result.close();
  if (said.size() > 500) said.resize(500);
  std::error_code ignored;
  // Removing the attempt file makes the outcome be reported once rather than at every start.
  std::filesystem::remove(attempt, ignored);
  std::filesystem::remove(folder / kInstallerResultFile, ignored);
  const auto tried = parseVersion(version);
  const auto running = parseVersion(settings_.runningVersion);
  // The running version tells the outcome: after an attempt at 1.2.0, running 1.2.0 or 1.3.0
  // counts as installed and 1.1.9 as failed. A version that does not parse counts as failed too.
  // After a failure the installer stays in the folder, where keepInstaller() can use it again.
  if (tried && running && compareVersions(*running, *tried) >= 0) {
    const auto installer = folder / installerName(version);
    std::filesystem::remove(installer, ignored);
    if (std::filesystem::exists(installer, ignored)) {
      std::lock_guard lock(mutex_);
      leftoverInstaller_ = installer;
    }
    platform_.log.line(kInstalledLine + version);
  } else {
    platform_.log.line(std::string(kNotInstalledLine) + version +
                       " failed: the installer did not install it, version " +
                       settings_.runningVersion + " is still installed" +
                       (said.empty() ? "" : " (the installer says: " + oneLine(said) + ")"));
  }
}

void UpdateService::start() {
  if (settings_.feedUrl.empty()) return;
  std::lock_guard lock(mutex_);
  // A second call finds the thread joinable and does nothing, and after finish() no thread is
  // started.
  if (thread_.joinable() || stopping_) return;
  thread_ = std::thread([this] { run(); });
}

void UpdateService::removeLeftoverInstaller() {
  std::unique_lock lock(mutex_);
  if (leftoverInstaller_.empty()) return;
  const auto installer = std::exchange(leftoverInstaller_, {});
  // Sixty tries with half a second between them give the installer's process about 30 seconds to
  // let go of the file; stopping_ ends the wait early.
  for (int tries = 0; tries < 60; ++tries) {
    // The file calls go without the lock: a thread that asks for the state must not wait
    // on a disk (or a virus scanner) meanwhile.
    lock.unlock();
    std::error_code ignored;
    std::filesystem::remove(installer, ignored);
    const bool gone = !std::filesystem::exists(installer, ignored);
    lock.lock();
    if (gone) return;
    if (wake_.wait_for(lock, std::chrono::milliseconds(500), [this] { return stopping_; })) return;
  }
}

void UpdateService::run() {
  removeLeftoverInstaller();
  while (true) {
    checkNow();
    std::unique_lock lock(mutex_);
    // The predicate is tested under the lock before waiting, so a stop requested during checkNow()
    // is noticed at once instead of after a whole period.
    if (wake_.wait_for(lock, settings_.period, [this] { return stopping_; })) return;
  }
}

void UpdateService::checkNow() {
  if (settings_.feedUrl.empty()) return;
  // An exception that left the checks' thread would terminate the program; here a failed check
  // becomes a log line and the next period tries again.
  try {
    check();
  } catch (const std::exception& e) {
    platform_.log.line(kFailedLine + std::string(e.what()));
  }
}

void UpdateService::check() {
  if (!host_.updatesAllowed()) {
    std::lock_guard lock(mutex_);
    // Logged on the change of state only, so a lasting policy does not add a line at each check.
    if (state_ != State::TurnedOff) platform_.log.line(kTurnedOffLine);
    state_ = State::TurnedOff;
    return;
  }
  {
    std::lock_guard lock(mutex_);
    // An offer made before updates were turned off is not restored; this check makes it anew, and
    // keepInstaller() can reuse the file already on disk.
    if (state_ == State::TurnedOff) state_ = State::Idle;
  }
  const std::int64_t started = now();
  // With a gap of 3600 and a last check at 10000, a check at 13599 is skipped and one at 13600
  // runs. A last check that lies in the future, as after the clock was set back, does not block.
  if (const auto last = host_.lastCheck();
      last && started >= *last && started - *last < settings_.minimumGap.count()) {
    platform_.log.line(kSkippedLine);
    return;
  }
  // Recorded before any fetch, so a check that fails counts towards the gap as well.
  host_.setLastCheck(started);

  const auto key = parseUpdateKey(settings_.publicKey);
  if (!key) {
    platform_.log.line(std::string(kRefusedLine) + "the program's update key cannot be read");
    return;
  }
  const std::string document = fetchSmall(settings_.feedUrl);
  std::string signature;
  try {
    signature = fetchSmall(signatureUrlFor(settings_.feedUrl));
  } catch (const HttpError& e) {
    // Any status but 200 counts as a missing signature; other errors, such as an oversized body,
    // go on to checkNow() and end the check as failed.
    if (e.kind() != "status") throw;  // a missing signature file is refused below
  }
  const auto verdict = judgeFeed(document, signature, *key,
                                 {settings_.runningVersion, now(), settings_.allowLoopbackHttp});
  if (!verdict.offer) {
    platform_.log.line(kRefusedLine + verdict.refusal);
    return;
  }
  const UpdateOffer& offered = *verdict.offer;
  {
    std::lock_guard lock(mutex_);
    // The same version is offered once: without this return, each later check would show the
    // notification again.
    if ((state_ == State::Ready || state_ == State::Available) && version_ == offered.version)
      return;
  }
  if (!host_.installsUpdates()) {
    platform_.log.line(kAvailableLine + offered.version + " (the package manager installs it)");
    offer(State::Available, offered.version, {});
    return;
  }
  if (const auto installer = keepInstaller(offered)) {
    platform_.log.line(kReadyLine + offered.version + " (" + *installer + ")");
    offer(State::Ready, offered.version, *installer);
  }
}

std::string UpdateService::fetchSmall(const std::string& url) {
  auto hold = transfers_.hold();
  HttpRequest request;
  request.url = url;
  request.waitTimeoutSeconds = kFeedTimeoutSeconds;
  auto response = platform_.http.send(request);
  if (response->status() != 200)
    throw HttpError("status", url + " answered with status " + std::to_string(response->status()));
  std::string body;
  char buffer[8192];
  while (const std::size_t got = response->read(buffer, sizeof buffer)) {
    body.append(buffer, got);
    // Tested after each append, so a body of exactly 65536 bytes passes and memory use exceeds the
    // limit by less than one buffer.
    if (body.size() > kMaxFeedBytes)
      throw HttpError("protocol",
                      url + " sent more than " + std::to_string(kMaxFeedBytes) + " bytes");
  }
  return body;
}

std::optional<std::string> UpdateService::keepInstaller(const UpdateOffer& offer) {
  const auto folder = pathFromUtf8(host_.updateFolder());
  const auto kept = folder / installerName(offer.version);
  // One verified in an earlier run is used again once it checks out anew.
  if (fileSize(kept) == offer.size) {
    if (const auto hash = fileSha256(utf8FromPath(kept)); hash && *hash == offer.sha256)
      return utf8FromPath(kept);
  }
  // The download has a name of its own, so the final name is given only to a file that
  // judgeInstaller() has accepted.
  const auto download = folder / (installerName(offer.version) + ".download");
  try {
    auto hold = transfers_.hold();
    std::optional<PartialFile> file;
    ResumeObserver quiet;
    HttpRequest request;
    request.url = offer.installerUrl;
    fetchResuming(platform_.http, transfers_, settings_.resume, request, utf8FromPath(download),
                  file, quiet);
    file->commit();
  } catch (const std::exception& e) {
    removePartial(utf8FromPath(download));
    platform_.log.line(kRefusedLine + std::string("the installer's download failed: ") + e.what());
    return std::nullopt;
  }
  const auto hash = fileSha256(utf8FromPath(download));
  if (const auto refusal = judgeInstaller(offer, fileSize(download), hash.value_or(""))) {
    removePartial(utf8FromPath(download));
    platform_.log.line(kRefusedLine + *refusal);
    return std::nullopt;
  }
  try {
    putInPlace(download, kept);
  } catch (const FileError& e) {
    removePartial(utf8FromPath(download));
    platform_.log.line(kFailedLine + std::string(e.what()));
    return std::nullopt;
  }
  return utf8FromPath(kept);
}

void UpdateService::offer(State state, const std::string& version, const std::string& installer) {
  {
    std::lock_guard lock(mutex_);
    state_ = state;
    version_ = version;
    installer_ = installer;
  }
  // Called after the lock is released, so a slow notifier does not hold up trayEntry(), and after
  // the state is set, so the tray already matches the notification.
  notifyDesktop(platform_.notifier, resourceDirectory_, kNotificationTitle,
                state == State::Ready ? kRestartEntry + version : availableText(version));
}

std::optional<TrayMenuEntry> UpdateService::trayEntry() {
  std::lock_guard lock(mutex_);
  switch (state_) {
    case State::Idle:
      return std::nullopt;
    case State::TurnedOff:
      return TrayMenuEntry{kTurnedOffEntry, [] {}};
    case State::Available:
      return TrayMenuEntry{availableText(version_), [] {}};
    case State::Ready:
      // The action runs later, when this function's lock is gone; restartToUpdate() takes mutex_
      // itself.
      return TrayMenuEntry{kRestartEntry + version_, [this] { restartToUpdate(); }};
  }
  return std::nullopt;
}

void UpdateService::restartToUpdate() {
  {
    std::lock_guard lock(mutex_);
    // The tray entry may be older than the state, for instance when a check has since found
    // updates turned off.
    if (state_ != State::Ready) return;
    // Set before quit_() so that a finish() running as part of the ending already sees the wish.
    // mutex_ is released first because finish() locks it too. If the user keeps the program
    // running, the wish is withdrawn, and a later ordinary quit starts no installer.
    restartWanted_ = true;
  }
  if (!quit_()) {
    std::lock_guard lock(mutex_);
    restartWanted_ = false;
  }
}

void UpdateService::finish() {
  std::string version;
  std::string installer;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    if (restartWanted_) {
      version = version_;
      installer = installer_;
    }
  }
  wake_.notify_all();
  transfers_.cancelAll(platform_.http, std::chrono::seconds(5));
  if (installer.empty()) return;
  platform_.log.line(kInstallerLine + version);
  const auto folder = pathFromUtf8(host_.updateFolder());
  std::error_code ignored;
  // A result left from an earlier attempt would otherwise be reported as this installer's message.
  std::filesystem::remove(folder / kInstallerResultFile, ignored);
  try {
    // The temporary stream closes at the end of this statement, so the version is written out
    // before the installer starts. If the start throws, the file is removed again and the next run
    // reports no attempt.
    std::ofstream(folder / kAttemptFile) << version << '\n';
    host_.startInstaller(installer);
  } catch (const std::exception& e) {
    std::filesystem::remove(folder / kAttemptFile, ignored);
    platform_.log.line(kInstallerFailedLine + std::string(e.what()));
  }
}

}  // namespace kvx
