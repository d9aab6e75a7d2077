#include "adapters/qt/qt_engine_downloads.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <atomic>
#include <map>
#include <memory>

#include "adapters/qt/dispatcher.h"
#include "adapters/qt/save_folder.h"
#include "adapters/qt/string_utils.h"
#include "downloads/engine_download.h"

namespace kvx::qt {

namespace {

constexpr const char* kEnded = "the program has ended";

// Written by the UI thread without a lock; read by the download's worker.
class QtEngineTransfer : public EngineTransfer,
                         public std::enable_shared_from_this<QtEngineTransfer> {
 public:
  explicit QtEngineTransfer(quint32 id) : id_(id) {}

  EngineProgress next(std::uint64_t& seen) override {
    version_.wait(seen, std::memory_order_acquire);
    seen = version_.load(std::memory_order_acquire);
    EngineProgress p;
    p.state = state_.load(std::memory_order_acquire);
    p.received = received_.load(std::memory_order_relaxed);
    p.total = total_.load(std::memory_order_relaxed);
    if (p.state == EngineProgress::State::Failed || p.state == EngineProgress::State::Interrupted)
      if (const auto reason = reason_.load()) p.reason = *reason;
    return p;
  }

  void resume() override {
    postToUi([self = shared_from_this()] {
      if (self->state_.load() == EngineProgress::State::Interrupted && self->request_)
        self->request_->resume();
    });
  }

  // UI thread: the latest of the engine's requests for this download.
  void follows(QWebEngineDownloadRequest* request) { request_ = request; }

  // UI thread. Once ended, nothing changes any more; progress after an interruption
  // means the engine goes on.
  void report(qint64 received, qint64 total) {
    if (ended()) return;
    received_.store(received, std::memory_order_relaxed);
    total_.store(total, std::memory_order_relaxed);
    state_.store(EngineProgress::State::Running, std::memory_order_release);
    bump();
  }
  void interrupt(qint64 received, const QString& reason) {
    if (ended() || state_.load() == EngineProgress::State::Interrupted) return;
    reason_.store(std::make_shared<const std::string>(fromQ(reason)));
    received_.store(received, std::memory_order_relaxed);
    state_.store(EngineProgress::State::Interrupted, std::memory_order_release);
    bump();
  }
  void complete(qint64 received, qint64 total) {
    if (ended()) return;
    received_.store(received, std::memory_order_relaxed);
    total_.store(total, std::memory_order_relaxed);
    state_.store(EngineProgress::State::Completed, std::memory_order_release);
    bump();
  }
  void fail(const QString& reason) {
    if (ended()) return;
    reason_.store(std::make_shared<const std::string>(fromQ(reason)));  // before the state
    state_.store(EngineProgress::State::Failed, std::memory_order_release);
    bump();
  }
  bool ended() const {
    const auto state = state_.load();
    return state == EngineProgress::State::Completed || state == EngineProgress::State::Failed;
  }

  void cancel() override;

 private:
  const quint32 id_;  // the engine's, shared by the requests of a resumed download
  void bump() {
    version_.fetch_add(1, std::memory_order_release);
    version_.notify_all();
  }

  std::atomic<std::uint64_t> version_{0};
  std::atomic<EngineProgress::State> state_{EngineProgress::State::Running};
  std::atomic<std::int64_t> received_{0};
  std::atomic<std::int64_t> total_{0};
  // An interruption may follow an earlier one while the worker reads its reason.
  std::atomic<std::shared_ptr<const std::string>> reason_;
  QPointer<QWebEngineDownloadRequest> request_;  // UI thread only
};

// Breaks of the connection that another try may mend; the engine itself goes on after
// some others (a body cut short, say) a few times on its own.
bool resumable(QWebEngineDownloadRequest::DownloadInterruptReason reason) {
  using Request = QWebEngineDownloadRequest;
  return reason == Request::NetworkFailed || reason == Request::NetworkTimeout ||
         reason == Request::NetworkDisconnected || reason == Request::NetworkServerDown;
}

// The engine's words for why a download broke off. Two of the engine's reasons have no
// value in the toolkit's list, which then names them a cancel by the user.
QString interruptReason(const QWebEngineDownloadRequest& request) {
  constexpr int kContentLengthMismatch = 38;  // the engine's own numbers
  constexpr int kCrossOriginRedirect = 39;
  switch (static_cast<int>(request.interruptReason())) {
    case kContentLengthMismatch:
      return QStringLiteral("the server closed the connection before the whole file arrived");
    case kCrossOriginRedirect:
      return QStringLiteral("the server sent the download on to another site");
    default:
      return request.interruptReasonString();
  }
}

// A download that breaks off is tried again, by the engine itself (a body cut short, say)
// or by the core through resume() (a network failure), each time as a new request with
// the id of the first: it goes on under the same partial file and transfer, and with no
// second dialog.
struct Accepted {
  QString partialPath;
  std::shared_ptr<QtEngineTransfer> transfer;
  QPointer<QWebEngineDownloadRequest> request;  // the latest of its requests
};
std::map<quint32, Accepted>& accepted() {
  static auto* running = new std::map<quint32, Accepted>;  // UI thread only
  return *running;
}

void QtEngineTransfer::cancel() {
  // The latest request of the download, which may have been resumed meanwhile.
  postToUi([id = id_] {
    auto found = accepted().find(id);
    if (found != accepted().end() && found->second.request) found->second.request->cancel();
  });
}

void follow(QWebEngineDownloadRequest* request, std::shared_ptr<QtEngineTransfer> transfer,
            const QString& partialPath) {
  using Request = QWebEngineDownloadRequest;
  const quint32 id = request->id();
  auto& entry = accepted()[id];
  if (entry.request && entry.request != request) {
    // The engine has given up the earlier request; only the latest speaks for the download.
    QObject::disconnect(entry.request, nullptr, entry.request, nullptr);
    QObject::disconnect(qApp, nullptr, entry.request, nullptr);
  }
  entry = {partialPath, transfer, request};
  transfer->follows(request);
  auto update = [request, transfer, partialPath, id] {
    const auto state = request->state();
    // The reason is read only here: the engine keeps a stale one on later states.
    const bool breaksOff =
        state == Request::DownloadInterrupted && resumable(request->interruptReason());
    if (breaksOff) {
      transfer->interrupt(request->receivedBytes(), interruptReason(*request));
      return;
    }
    if (state == Request::DownloadCompleted || state == Request::DownloadCancelled ||
        state == Request::DownloadInterrupted) {
      auto found = accepted().find(id);
      if (found != accepted().end() && found->second.request == request) accepted().erase(found);
    }
    switch (state) {
      case Request::DownloadCompleted:
        transfer->complete(request->receivedBytes(), request->totalBytes());
        break;
      case Request::DownloadCancelled:
        transfer->fail(QStringLiteral("the download was cancelled"));
        QFile::remove(partialPath);
        break;
      case Request::DownloadInterrupted:
        transfer->fail(interruptReason(*request));
        QFile::remove(partialPath);
        break;
      default:
        transfer->report(request->receivedBytes(), request->totalBytes());
        break;
    }
  };
  QObject::connect(request, &Request::receivedBytesChanged, request, update);
  QObject::connect(request, &Request::totalBytesChanged, request, update);
  QObject::connect(request, &Request::stateChanged, request, update);
  // The end of the program: no transfer outlives it, nor does its partial file.
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, request, [request, transfer, partialPath] {
    if (transfer->ended()) return;
    request->cancel();
    transfer->fail(QString::fromUtf8(kEnded));
    QFile::remove(partialPath);
  });
}

void onRequested(QWebEngineDownloadRequest* request) {
  EngineDownloadHandler* handler = engineDownloadHandler();
  if (!handler || request->isSavePageDownload()) return;  // not accepted: the engine drops it
  if (auto known = accepted().find(request->id()); known != accepted().end()) {
    const Accepted again = known->second;
    if (!again.transfer->ended()) {
      const QFileInfo partialInfo(again.partialPath);
      request->setDownloadDirectory(partialInfo.absolutePath());
      request->setDownloadFileName(partialInfo.fileName());
      follow(request, again.transfer, again.partialPath);
      request->accept();
      return;
    }
    accepted().erase(known);
  }
  const QString name = toQ(handler->suggestedName(
      fromQ(request->url().toString(QUrl::FullyEncoded)), fromQ(request->suggestedFileName())));
  // The engine takes the answer only within this call, so the dialog runs here.
  const QString chosen = askSavePathOnUi(QApplication::activeWindow(), name);
  if (chosen.isEmpty()) {
    request->cancel();
    return;
  }
  const QString partial = toQ(partialPathFor(fromQ(chosen)));
  const QFileInfo partialInfo(partial);
  request->setDownloadDirectory(partialInfo.absolutePath());
  request->setDownloadFileName(partialInfo.fileName());
  auto transfer = std::make_shared<QtEngineTransfer>(request->id());
  follow(request, transfer, partial);
  request->accept();
  handler->started(fromQ(name), fromQ(chosen), fromQ(partial), transfer);
}

}  // namespace

void watchEngineDownloads(QWebEngineProfile* profile) {
  QObject::connect(profile, &QWebEngineProfile::downloadRequested, profile, &onRequested);
}

}  // namespace kvx::qt
