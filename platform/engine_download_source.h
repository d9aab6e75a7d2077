#pragma once
// Where the web engine's own downloads come from and what the core is told of them: the
// downloads that the engine starts itself (an attachment answer, a link with the download
// attribute, a navigation to a file) and carries with the page's own session. The engine
// writes the file; the core shows it on the panel and puts it in place.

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
  // Asks the engine to stop the download (the panel's stop control); it then ends as
  // Failed and its partial file is deleted. Returns at once; any thread.
  virtual void cancel() {}
  // Asks the engine to go on with an interrupted download; it reports Running again once
  // it does. Does nothing in any other state. Returns at once; any thread.
  virtual void resume() = 0;
};

// What the core does with the engine downloads the user has placed in the save dialog.
// The platform calls it on the UI thread, and each call returns at once: it never waits
// on the core's threads nor takes their locks.
class EngineDownloadHandler {
 public:
  virtual ~EngineDownloadHandler() = default;
  // `name` is the suggested name, `partialPath` the file the engine writes (beside
  // `chosenPath`, UTF-8 both).
  virtual void started(std::string name, std::string chosenPath, std::string partialPath,
                       std::shared_ptr<EngineTransfer> transfer) = 0;
  // The download given to started() has moved on: more bytes, a break, its end. Reports
  // come in the order the engine gives them; none follows Completed or Failed.
  virtual void reported(const std::shared_ptr<EngineTransfer>& transfer,
                        EngineProgress progress) = 0;
  // After the dialog: the file the engine is to write beside `chosenPath` (UTF-8 both)
  // until the download is complete.
  virtual std::string partialPathFor(const std::string& chosenPath) = 0;
  // Before the dialog: the name to suggest for a download of `url` that the engine would
  // call `engineSuggestion`, by the program's own rules.
  virtual std::string suggestedName(const std::string& url, const std::string& engineSuggestion) {
    return engineSuggestion.empty() ? url : engineSuggestion;
  }
};

// Where the engine's downloads come from, where the platform has an engine of its own.
class EngineDownloadSource {
 public:
  virtual ~EngineDownloadSource() = default;
  // The handler of every later download; null: the engine's downloads are dropped. Set
  // before the event loop runs (or on the UI thread); `handler` must outlive the loop.
  virtual void setHandler(EngineDownloadHandler* handler) = 0;
};

}  // namespace kvx
