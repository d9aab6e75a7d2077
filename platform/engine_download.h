#pragma once
// Downloads that the web engine starts itself (an attachment answer, a link with the
// download attribute, a navigation to a file) and carries with the page's own session.
// The engine writes the file; the core shows it on the panel and puts it in place.

#include <cstdint>
#include <memory>
#include <string>

namespace kvx {

struct EngineProgress {
  // Interrupted: the connection broke off (a network failure, a time-out, a server gone)
  // and resume() may go on with the same file; the engine does nothing until then.
  enum class State { Running, Completed, Failed, Interrupted };
  std::int64_t received = 0;
  std::int64_t total = 0;  // 0 or less: no size announced
  State state = State::Running;
  std::string reason;  // why it failed or broke off, once Failed or Interrupted
};

// One running engine download, as the platform reports it.
class EngineTransfer {
 public:
  virtual ~EngineTransfer() = default;
  // Waits until the progress has changed since the call that returned `seen` (0 at first)
  // and returns the latest, updating `seen`. Worker threads only.
  virtual EngineProgress next(std::uint64_t& seen) = 0;
  // Asks the engine to stop the download (the panel's stop control); it then ends as
  // Failed and its partial file is deleted. Returns at once; any thread.
  virtual void cancel() {}
  // Asks the engine to go on with an interrupted download; the state is Running again
  // once it does. Does nothing in any other state. Worker threads only; returns at once.
  virtual void resume() = 0;
};

// What the core does with an engine download the user has placed in the save dialog.
class EngineDownloadHandler {
 public:
  virtual ~EngineDownloadHandler() = default;
  // UI thread: must return at once. `name` is the suggested name, `partialPath` the file
  // the engine writes (beside `chosenPath`, UTF-8 both).
  virtual void started(std::string name, std::string chosenPath, std::string partialPath,
                       std::shared_ptr<EngineTransfer> transfer) = 0;
  // UI thread, before the dialog: the name to suggest for a download of `url` that the
  // engine would call `engineSuggestion`, by the program's own rules. Must return at once.
  virtual std::string suggestedName(const std::string& url, const std::string& engineSuggestion) {
    return engineSuggestion.empty() ? url : engineSuggestion;
  }
};

// The handler of the run; set once at start-up, before the event loop. Null until then.
void setEngineDownloadHandler(EngineDownloadHandler* handler);
EngineDownloadHandler* engineDownloadHandler();

}  // namespace kvx
