#include "downloads/running_transfers.h"

namespace kvx {

RunningTransfers::Hold::~Hold() {
  std::lock_guard lock(owner_.mutex_);
  --owner_.held_;
  owner_.released_.notify_all();
}

RunningTransfers::Hold RunningTransfers::hold() {
  std::lock_guard lock(mutex_);
  if (ending_) throw HttpError("cancelled", kEndingError);
  ++held_;
  return Hold(*this);
}

bool RunningTransfers::cancelAll(HttpClient& http, std::chrono::milliseconds patience) {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  http.cancelAll();
  std::unique_lock lock(mutex_);
  return released_.wait_for(lock, patience, [this] { return held_ == 0; });
}

}  // namespace kvx
