#include "downloads/engine_download.h"

#include <atomic>
#include <filesystem>
#include <system_error>
#include <thread>

#include "downloads/download_lifecycle.h"
#include "downloads/downloads_service.h"
#include "downloads/file_names.h"
#include "downloads/log_line.h"

namespace kvx {

namespace {

std::atomic<EngineDownloadHandler*> handler{nullptr};

}  // namespace

void setEngineDownloadHandler(EngineDownloadHandler* h) { handler.store(h); }
EngineDownloadHandler* engineDownloadHandler() { return handler.load(); }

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
  const auto& policy = downloads_.resumePolicy();
  DownloadLifecycle download(downloads_.registry(), log_, chosenFileName(chosenPath),
                             DownloadKind::File, [&transfer] { transfer.cancel(); });
  download.writtenAt(partialPath);
  const StopSwitch& stop = download.stop();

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
        download.reconnecting();
        if (!downloads_.transfers().pause(policy.wait(retry++), [&stop] { return stop.stopped(); }))
          throw std::runtime_error(kEndingError);
        // A stop meanwhile has cancelled the engine's download already.
        if (stop.stopped()) throw std::runtime_error("the download was cancelled");
        transfer.resume();
        continue;
      }
      download.running(progress.received, progress.total);
      if (progress.state == EngineProgress::State::Completed) break;
    }
    download.commit(chosenPath);
  } catch (const std::exception& e) {
    download.failed(kDownloadFailed + oneLine(e.what()));
    return;
  }
  download.saved(chosenPath);
}

}  // namespace kvx
