/*
 * Keeps the stop functions of running downloads in one locked list, from offer() until the
 * StopOffer's destructor withdraws them.
 */
#include "downloads/stop_offers.h"

namespace kvx {

StopOffer::~StopOffer() {
  if (owner_) owner_->withdraw(id_);
}

StopOffer StopOffers::offer(const std::string& id, std::function<void()> stop) {
  {
    std::lock_guard lock(stops_mutex_);
    stops_.emplace_back(id, std::move(stop));
  }
  return StopOffer(*this, id);
}

void StopOffers::stop(const std::string& id) {
  // Held during the calls below; the mutex is not recursive, so a stop function must not use this
  // object.
  std::lock_guard lock(stops_mutex_);
  for (auto& [stopId, stop] : stops_)
    if (stopId == id && stop) std::exchange(stop, nullptr)();
}

void StopOffers::withdraw(const std::string& id) {
  std::lock_guard lock(stops_mutex_);
  std::erase_if(stops_, [&id](const auto& item) { return item.first == id; });
}

}  // namespace kvx
