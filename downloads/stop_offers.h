#pragma once
// The stop of each running download that the panel's stop control may call, by download
// id, and the switch that a transfer looks at to know it has been stopped. Any thread but
// the UI thread.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kvx {

// The stop of one transfer: the panel's stop control sets it (StopOffers::stop), the
// transfer and its HTTP request look at it. Any thread.
class StopSwitch {
 public:
  bool stopped() const { return flag_->load(std::memory_order_acquire); }
  std::function<void()> trigger() const {
    return [flag = flag_] { flag->store(true, std::memory_order_release); };
  }
  std::shared_ptr<const std::atomic<bool>> flag() const { return flag_; }

 private:
  std::shared_ptr<std::atomic<bool>> flag_ = std::make_shared<std::atomic<bool>>(false);
};

class StopOffers;

// Withdraws its stop when it ends; once destroyed, that stop is neither running nor ever
// called. A moved-from offer withdraws nothing.
class StopOffer {
 public:
  StopOffer(StopOffers& owner, std::string id) : owner_(&owner), id_(std::move(id)) {}
  StopOffer(StopOffer&& other) noexcept
      : owner_(std::exchange(other.owner_, nullptr)), id_(std::move(other.id_)) {}
  StopOffer& operator=(StopOffer&&) = delete;
  ~StopOffer();

 private:
  StopOffers* owner_;
  std::string id_;
};

class StopOffers {
 public:
  // Keeps `stop` for the download `id` until the returned offer ends.
  [[nodiscard]] StopOffer offer(const std::string& id, std::function<void()> stop);
  // Calls the stops offered for `id`, each at most once, on the caller's thread. The call
  // runs under this object's own lock, so that withdrawing a stop waits for it; the caller
  // holds no lock of the registry.
  void stop(const std::string& id);

 private:
  friend class StopOffer;
  void withdraw(const std::string& id);

  std::mutex stops_mutex_;  // never taken together with the registry mutex
  std::vector<std::pair<std::string, std::function<void()>>> stops_;
};

}  // namespace kvx
