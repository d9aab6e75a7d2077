#pragma once
// The web engine's downloads followed in the registry and on the panel, as saveObject
// shows its own. The platform's reports arrive on the UI thread and are only queued there,
// without a lock; one thread of the downloads side, shared by every engine download,
// carries them into the registry, waits out the pauses before a resume and cleans up at
// each end.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <semaphore>
#include <string>
#include <thread>

#include "downloads/download_lifecycle.h"
#include "downloads/download_registry.h"
#include "downloads/resuming_get.h"
#include "downloads/running_transfers.h"
#include "platform/engine_download_source.h"

namespace kvx {

class Log;

class EngineDownloadTracker : public EngineDownloadHandler {
 public:
  // Starts the downloads' thread. Each download shows in `registry`, holds `transfers`
  // until it has cleaned up, and tries again by `resumePolicy` as it is when the download
  // starts. All four must outlive this object.
  EngineDownloadTracker(DownloadRegistry& registry, RunningTransfers& transfers,
                        const ResumePolicy& resumePolicy, Log& log);
  EngineDownloadTracker(const EngineDownloadTracker&) = delete;
  EngineDownloadTracker& operator=(const EngineDownloadTracker&) = delete;
  ~EngineDownloadTracker() override;

  // UI thread (or any); return at once.
  void started(std::string name, std::string chosenPath, std::string partialPath,
               std::shared_ptr<EngineTransfer> transfer) override;
  void reported(const std::shared_ptr<EngineTransfer>& transfer, EngineProgress progress) override;
  std::string suggestedName(const std::string& url, const std::string& engineSuggestion) override;
  std::string partialPathFor(const std::string& chosenPath) override;

  // Downloads started and not yet ended (the reports still queued count). Lock-free.
  std::size_t inFlight() const { return inFlight_.load(std::memory_order_acquire); }

  // Ends the thread once it has carried what is queued; later reports are dropped. Call
  // after the transfers have ended (RunningTransfers::cancelAll). Idempotent; any
  // thread but the UI thread and the downloads' own.
  void stop();

 private:
  struct Event;
  struct Carried;
  void push(Event* event) noexcept;
  void run();
  void handle(Event& event);
  void begin(Event& event);
  void progress(Carried& carried, const EngineProgress& progress);
  void resumeDue(std::chrono::steady_clock::time_point now);
  void end(EngineTransfer* transfer, const std::optional<std::string>& failure);

  DownloadRegistry& registry_;
  RunningTransfers& transfers_;
  const ResumePolicy& resumePolicy_;
  Log& log_;
  // Pushed by any thread without a lock, taken whole by the downloads' thread.
  std::atomic<Event*> inbox_{nullptr};
  std::counting_semaphore<> wake_{0};
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> inFlight_{0};
  std::map<EngineTransfer*, std::unique_ptr<Carried>> carried_;  // the thread's own
  std::thread thread_;
};

}  // namespace kvx
