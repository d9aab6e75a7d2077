#include "downloads/engine_download.h"

#include <atomic>
#include <filesystem>
#include <system_error>
#include <thread>

#include "downloads/download_status.h"
#include "downloads/downloads_service.h"
#include "downloads/file_names.h"
#include "downloads/transfer.h"

namespace kvx {

namespace {

std::atomic<EngineDownloadHandler*> handler{nullptr};

std::filesystem::path pathFromUtf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

void removeQuietly(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove(pathFromUtf8(path), ignored);
}

}  // namespace

void setEngineDownloadHandler(EngineDownloadHandler* h) { handler.store(h); }
EngineDownloadHandler* engineDownloadHandler() { return handler.load(); }

std::string partialPathFor(const std::string& chosenPath) {
  const auto chosen = pathFromUtf8(chosenPath);
  auto name = chosen.filename().u8string();
  // Within the file name limit of common file systems, cut at a character boundary.
  if (name.size() > 64) {
    std::size_t cut = 64;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  const auto id = newDownloadId();
  auto partial =
      (chosen.parent_path() / std::filesystem::path(u8"." + name + u8".kvx-partial-" +
                                                    std::u8string(id.begin(), id.begin() + 8)))
          .u8string();
  return std::string(partial.begin(), partial.end());
}

void EngineDownloads::started(std::string name, std::string chosenPath, std::string partialPath,
                              std::shared_ptr<EngineTransfer> transfer) {
  std::thread([this, name = std::move(name), chosenPath = std::move(chosenPath),
               partialPath = std::move(partialPath), transfer = std::move(transfer)] {
    try {
      carry(name, chosenPath, partialPath, *transfer);
    } catch (const std::exception&) {
      // The panel could not be reached before the transfer began; the engine goes on
      // and its file stays under the partial name only if the program ends meanwhile.
    }
  }).detach();
}

std::string EngineDownloads::suggestedName(const std::string& url,
                                           const std::string& engineSuggestion) {
  std::vector<std::string> lines;
  auto name = engineSuggestedName(url, engineSuggestion, lines);
  if (!lines.empty()) {
    // The UI thread asks; a worker of its own writes the log.
    try {
      std::thread([&log = log_, lines = std::move(lines)] {
        for (const auto& line : lines) log.line(line);
      }).detach();
    } catch (const std::system_error&) {
      // No thread to be had: the name stands; only its log line is lost.
    }
  }
  return name;
}

void EngineDownloads::carry(const std::string&, const std::string& chosenPath,
                            const std::string& partialPath, EngineTransfer& transfer) {
  // The end of the program waits for the cleanup below, and no resume reaches the engine
  // after it has gone.
  auto hold = downloads_.transfers().hold();
  auto& registry = downloads_.registry();
  const auto& policy = downloads_.resumePolicy();
  const auto id = newDownloadId();
  const std::string shown = chosenFileName(chosenPath);
  registry.create(id, shown);
  registry.update(id, std::nullopt, std::nullopt, std::nullopt, kConnecting);
  const StopSwitch stop;
  const auto stopOffer = registry.allowStop(id, [&transfer, trigger = stop.trigger()] {
    trigger();
    transfer.cancel();
  });
  downloads_.refreshPanel();

  std::uint64_t seen = 0;
  std::int64_t furthest = 0;
  std::size_t retry = 0;
  try {
    for (;;) {
      const EngineProgress progress = transfer.next(seen);
      if (progress.state == EngineProgress::State::Failed)
        throw std::runtime_error(progress.reason);
      if (progress.state == EngineProgress::State::Interrupted) {
        // The same count as a link download's: tries in a row that bring no new byte.
        if (progress.received > furthest) {
          furthest = progress.received;
          retry = 0;
        }
        if (retry >= policy.waits.size()) throw std::runtime_error(progress.reason);
        registry.update(id, std::nullopt, std::nullopt, std::nullopt, kReconnecting);
        downloads_.refreshPanel();
        if (!downloads_.transfers().pause(policy.wait(retry++), [&stop] { return stop.stopped(); }))
          throw std::runtime_error(kEndingError);
        // A stop meanwhile has cancelled the engine's download already.
        if (stop.stopped()) throw std::runtime_error("the download was cancelled");
        transfer.resume();
        continue;
      }
      const bool sized = progress.total > 0;
      const double totalMb = sized ? toMb(progress.total) : 0.0;
      registry.update(id, sized ? progress.received * 100 / progress.total : 0,
                      toMb(progress.received), totalMb, kDownloading);
      if (progress.state == EngineProgress::State::Completed) break;
      downloads_.refreshPanel();
    }
    putInPlace(pathFromUtf8(partialPath), pathFromUtf8(chosenPath));
    registry.markSaved(id, chosenPath);
    downloads_.refreshPanel();
    downloads_.removeDownloadLater(id, kSavedRemovalDelay);
  } catch (const std::exception& e) {
    removeQuietly(partialPath);
    if (stop.stopped()) {
      log_.line(kDownloadCancelled + shown);
      return;
    }
    log_.line(kDownloadFailed + oneLine(e.what()));
    registry.update(id, std::nullopt, std::nullopt, std::nullopt, kFailedStatus);
    downloads_.refreshPanel();
    downloads_.removeDownloadLater(id, kFailedRemovalDelay);
  }
}

}  // namespace kvx
