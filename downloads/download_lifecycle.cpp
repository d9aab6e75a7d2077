/*
 * Ties a download's panel entry, stop control and partial file together. Progress calls update the
 * entry by its id; commit() puts the file in place and saved() follows it, while failed() covers
 * both errors and cancels.
 */
#include "downloads/download_lifecycle.h"

#include <utility>

#include "downloads/download_id.h"
#include "platform/http.h"

namespace kvx {

// The call to start() reads id_, shown_ and stop_, so stopOffer_ must stay declared after them.
DownloadLifecycle::DownloadLifecycle(DownloadRegistry& registry, Log& log, std::string shown,
                                     DownloadKind kind, std::function<void()> alsoOnStop)
    : registry_(registry),
      log_(log),
      id_(newDownloadId()),
      shown_(std::move(shown)),
      stopOffer_(registry_.start(id_, shown_, kind, DownloadState::Connecting,
                                 [trigger = stop_.trigger(), also = std::move(alsoOnStop)] {
                                   trigger();
                                   if (also) also();
                                 })) {}

DownloadLifecycle::~DownloadLifecycle() { discardPartial(); }

void DownloadLifecycle::throwIfStopped() const {
  if (stop_.stopped()) throw HttpError("cancelled", "the transfer was cancelled");
}

void DownloadLifecycle::running(std::int64_t received, std::int64_t announced) {
  registry_.update(id_, DownloadState::Running, received, announced);
}

void DownloadLifecycle::received(std::int64_t bytes) { registry_.update(id_, std::nullopt, bytes); }

void DownloadLifecycle::reconnecting() { registry_.update(id_, DownloadState::Reconnecting); }

// The engine's path is cleared only after putInPlace returns; if that throws, the path is still
// known and discardPartial() can remove the file.
void DownloadLifecycle::commit(const std::string& chosenPath) {
  if (file_) {
    file_->commit();
  } else if (!foreignPartial_.empty()) {
    putInPlace(foreignPartial_, chosenPath);
    foreignPartial_.clear();
  }
}

void DownloadLifecycle::saved(const std::string& chosenPath) {
  registry_.markSaved(id_, chosenPath);
  registry_.removeLater(id_, kSavedRemovalDelay);
}

// Whatever exception ended the transfer, a stop makes it a cancel: the entry is not marked failed
// and `failure` is not logged.
std::string DownloadLifecycle::failed(const std::string& failure) {
  discardPartial();
  if (stop_.stopped()) {
    // The entry left the panel with the click; the older file at the path stays.
    log_.line(kDownloadCancelled + shown_);
    return kCancelledByUser;
  }
  log_.line(failure);
  registry_.markFailed(id_, failure);
  registry_.removeLater(id_, kFailedRemovalDelay);
  return failure;
}

// Runs again from the destructor after failed(); emptying the path keeps the second run from
// removing it twice.
void DownloadLifecycle::discardPartial() noexcept {
  if (file_) file_->discard();
  if (!foreignPartial_.empty()) removePartial(std::exchange(foreignPartial_, {}));
}

}  // namespace kvx
