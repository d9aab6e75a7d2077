#pragma once
// Engine downloads in the registry and on the panel, as saveObject shows its own.

#include <string>

#include "downloads/partial_file.h"
#include "platform/engine_download.h"

namespace kvx {

class DownloadsService;
class Log;

// Runs on a worker thread of its own for each download: the registry and panel work of
// the UI thread's engine downloads never runs on the UI thread.
class EngineDownloads : public EngineDownloadHandler {
 public:
  EngineDownloads(DownloadsService& downloads, Log& log) : downloads_(downloads), log_(log) {}
  void started(std::string name, std::string chosenPath, std::string partialPath,
               std::shared_ptr<EngineTransfer> transfer) override;
  std::string suggestedName(const std::string& url, const std::string& engineSuggestion) override;

  // The whole download, on the calling thread; returns when it has ended. The panel names
  // it after the chosen file; `name` was the suggestion.
  void carry(const std::string& name, const std::string& chosenPath, const std::string& partialPath,
             EngineTransfer& transfer);

 private:
  DownloadsService& downloads_;
  Log& log_;
};

}  // namespace kvx
