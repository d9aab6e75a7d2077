#include "downloads/engine_download_tracker.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "downloads/file_names.h"
#include "downloads/log_line.h"

namespace kvx {

namespace {
// While a download waits to resume, the end of the program is looked for this often.
constexpr std::chrono::milliseconds kEndLook{100};
// With nothing to wait for, the inbox is looked at this often even without a wake-up.
constexpr std::chrono::milliseconds kIdleLook{250};
constexpr const char* kCancelled = "the download was cancelled";
}  // namespace

struct EngineDownloadTracker::Event {
  enum class Kind { Started, Reported, Stopped, Log };
  Kind kind = Kind::Reported;
  std::shared_ptr<EngineTransfer> transfer;
  EngineProgress progress;
  std::string chosenPath;
  std::string partialPath;
  std::vector<std::string> lines;  // Log
  Event* next = nullptr;
};

// One download from its start to its end; the downloads' thread only.
struct EngineDownloadTracker::Carried {
  // The end of the program waits for the cleanup of the download, and no resume reaches
  // the engine after it has gone.
  RunningTransfers::Hold hold;
  std::shared_ptr<EngineTransfer> transfer;
  std::string chosenPath;
  std::unique_ptr<DownloadLifecycle> download;
  TryCount tries;
  std::int64_t furthest = 0;
  std::optional<std::chrono::steady_clock::time_point> resumeAt;  // waiting to resume
};

EngineDownloadTracker::EngineDownloadTracker(DownloadRegistry& registry,
                                             RunningTransfers& transfers,
                                             const ResumePolicy& resumePolicy, Log& log)
    : registry_(registry),
      transfers_(transfers),
      resumePolicy_(resumePolicy),
      log_(log),
      thread_([this] { run(); }) {}

EngineDownloadTracker::~EngineDownloadTracker() {
  stop();
  for (Event* event = inbox_.exchange(nullptr); event;) delete std::exchange(event, event->next);
}

void EngineDownloadTracker::stop() {
  if (stopping_.exchange(true)) return;
  wake_.release();
  if (thread_.joinable()) thread_.join();
}

void EngineDownloadTracker::push(Event* event) noexcept {
  Event* head = inbox_.load(std::memory_order_relaxed);
  do {
    event->next = head;
  } while (!inbox_.compare_exchange_weak(head, event, std::memory_order_release,
                                         std::memory_order_relaxed));
  // Only the push onto an empty inbox wakes the thread: it takes the whole inbox at once.
  if (!head) wake_.release();
}

void EngineDownloadTracker::started(std::string, std::string chosenPath, std::string partialPath,
                                    std::shared_ptr<EngineTransfer> transfer) {
  inFlight_.fetch_add(1, std::memory_order_acq_rel);
  auto* event = new Event;
  event->kind = Event::Kind::Started;
  event->transfer = std::move(transfer);
  event->chosenPath = std::move(chosenPath);
  event->partialPath = std::move(partialPath);
  push(event);
}

void EngineDownloadTracker::reported(const std::shared_ptr<EngineTransfer>& transfer,
                                     EngineProgress progress) {
  auto* event = new Event;
  event->transfer = transfer;
  event->progress = std::move(progress);
  push(event);
}

std::string EngineDownloadTracker::suggestedName(const std::string& url,
                                                 const std::string& engineSuggestion) {
  std::vector<std::string> lines;
  auto name = engineSuggestedName(url, engineSuggestion, lines);
  if (!lines.empty()) {
    // The UI thread asks; the downloads' thread writes the log.
    auto* event = new Event;
    event->kind = Event::Kind::Log;
    event->lines = std::move(lines);
    push(event);
  }
  return name;
}

std::string EngineDownloadTracker::partialPathFor(const std::string& chosenPath) {
  return kvx::partialPathFor(chosenPath);
}

void EngineDownloadTracker::run() {
  for (;;) {
    // The inbox is a stack, newest first: turned round, its reports come in their order.
    Event* ordered = nullptr;
    for (Event* taken = inbox_.exchange(nullptr, std::memory_order_acquire); taken;) {
      Event* next = taken->next;
      taken->next = ordered;
      ordered = taken;
      taken = next;
    }
    while (ordered) {
      std::unique_ptr<Event> event(ordered);
      ordered = ordered->next;
      try {
        handle(*event);
      } catch (const std::exception&) {
        // A download whose entry could not be made goes on in the engine alone.
      }
    }
    const auto now = std::chrono::steady_clock::now();
    resumeDue(now);
    if (stopping_.load(std::memory_order_acquire) && !inbox_.load(std::memory_order_acquire)) break;
    std::optional<std::chrono::steady_clock::time_point> due;
    for (const auto& [transfer, carried] : carried_)
      if (carried->resumeAt && (!due || *carried->resumeAt < *due)) due = carried->resumeAt;
    // Never an endless wait: winpthreads (the Windows build's threads) has been seen to
    // lose a wake-up of a semaphore, which left a stop waiting for ever.
    (void)wake_.try_acquire_until(due ? std::min(*due, now + kEndLook) : now + kIdleLook);
  }
  // Downloads still carried (the end's patience ran out) lose their partial files.
  carried_.clear();
}

void EngineDownloadTracker::handle(Event& event) {
  switch (event.kind) {
    case Event::Kind::Log:
      for (const auto& line : event.lines) log_.line(line);
      return;
    case Event::Kind::Started:
      begin(event);
      return;
    case Event::Kind::Stopped: {
      // A download waiting to resume has nothing under way in the engine: it ends now.
      // One that runs ends with the engine's report of the cancel.
      auto found = carried_.find(event.transfer.get());
      if (found != carried_.end() && found->second->resumeAt)
        end(event.transfer.get(), kDownloadFailed + std::string(kCancelled));
      return;
    }
    case Event::Kind::Reported: {
      auto found = carried_.find(event.transfer.get());
      if (found != carried_.end()) progress(*found->second, event.progress);
      return;
    }
  }
}

void EngineDownloadTracker::begin(Event& event) {
  struct Started {
    EngineDownloadTracker& owner;
    bool carried = false;
    ~Started() {
      if (!carried) owner.inFlight_.fetch_sub(1, std::memory_order_acq_rel);
    }
  } guard{*this};
  auto* transfer = event.transfer.get();
  auto carried =
      std::unique_ptr<Carried>(new Carried{transfers_.hold(), event.transfer, event.chosenPath,
                                           nullptr, TryCount(resumePolicy_), 0, std::nullopt});
  carried->download =
      std::make_unique<DownloadLifecycle>(registry_, log_, chosenFileName(event.chosenPath),
                                          DownloadKind::File, [this, handle = event.transfer] {
                                            handle->cancel();
                                            auto* stopped = new Event;
                                            stopped->kind = Event::Kind::Stopped;
                                            stopped->transfer = handle;
                                            push(stopped);
                                          });
  carried->download->writtenAt(event.partialPath);
  carried_[transfer] = std::move(carried);
  guard.carried = true;
}

void EngineDownloadTracker::progress(Carried& carried, const EngineProgress& progress) {
  using State = EngineProgress::State;
  EngineTransfer* transfer = carried.transfer.get();
  if (progress.state == State::Failed) {
    end(transfer, kDownloadFailed + oneLine(progress.reason));
    return;
  }
  if (progress.state == State::Interrupted) {
    if (carried.resumeAt) return;
    // The same count as a link download's.
    carried.furthest = std::max(carried.furthest, progress.received);
    const auto wait = carried.tries.brokeOff(carried.furthest);
    if (!wait) {
      // The engine keeps an interrupted download and its file until it is cancelled.
      carried.transfer->cancel();
      end(transfer, kDownloadFailed + oneLine(progress.reason));
      return;
    }
    carried.download->reconnecting();
    carried.resumeAt = std::chrono::steady_clock::now() + *wait;
    return;
  }
  // The engine goes on, after a resume or on its own.
  carried.resumeAt.reset();
  carried.download->running(progress.received, progress.total);
  if (progress.state != State::Completed) return;
  try {
    carried.download->commit(carried.chosenPath);
  } catch (const std::exception& e) {
    end(transfer, kDownloadFailed + oneLine(e.what()));
    return;
  }
  carried.download->saved(carried.chosenPath);
  end(transfer, std::nullopt);
}

void EngineDownloadTracker::resumeDue(std::chrono::steady_clock::time_point now) {
  std::vector<EngineTransfer*> ending;
  for (auto& [transfer, carried] : carried_) {
    if (!carried->resumeAt) continue;
    if (!transfers_.pause(std::chrono::milliseconds(0))) {
      ending.push_back(transfer);
    } else if (now >= *carried->resumeAt) {
      carried->resumeAt.reset();
      // A stop meanwhile has cancelled the engine's download already.
      if (carried->download->stop().stopped()) {
        ending.push_back(transfer);
      } else {
        carried->transfer->resume();
      }
    }
  }
  for (auto* transfer : ending) {
    const bool stopped = carried_[transfer]->download->stop().stopped();
    end(transfer, kDownloadFailed + std::string(stopped ? kCancelled : kEndingError));
  }
}

void EngineDownloadTracker::end(EngineTransfer* transfer,
                                const std::optional<std::string>& failure) {
  auto found = carried_.find(transfer);
  if (found == carried_.end()) return;
  if (failure) found->second->download->failed(*failure);
  carried_.erase(found);
  inFlight_.fetch_sub(1, std::memory_order_acq_rel);
}

}  // namespace kvx
