#include "adapters/qtwebengine/qt_engine_downloads.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <atomic>
#include <map>
#include <memory>
#include <utility>

#include "adapters/qt/dispatcher.h"
#include "adapters/qt/save_folder.h"
#include "adapters/qt/string_utils.h"

namespace kvx::qt {

namespace {

constexpr const char* kEnded = "the program has ended";

// One engine download as the core sees it. UI thread only, but for cancel() and resume(),
// which post to it.
class QtEngineTransfer : public EngineTransfer,
                         public std::enable_shared_from_this<QtEngineTransfer> {
 public:
  QtEngineTransfer(quint32 id, EngineDownloadHandler& handler) : id_(id), handler_(handler) {}

  void resume() override {
    postToUi([self = shared_from_this()] {
      if (self->state_ != EngineProgress::State::Interrupted || !self->request_) return;
      // Going on: a break from here on is a new one, whether or not bytes come first. An
      // interrupted request goes on as a new request, a held one only unpauses.
      self->state_ = EngineProgress::State::Running;
      self->resumeAsked_ = !std::exchange(self->held_, false);
      self->request_->resume();
    });
  }
  void cancel() override;

  // The latest of the engine's requests for this download.
  void follows(QWebEngineDownloadRequest* request) { request_ = request; }

  // The engine has tried again by itself, at once, after a break it does not show (a body
  // cut short, a range it was refused): the core is told of the break as of any other,
  // and the new try is held paused until the core's wait has passed and it resumes.
  void retriedByEngine(const QString& reason) {
    if (std::exchange(resumeAsked_, false)) return;  // the core's own resume
    if (ended() || state_ == EngineProgress::State::Interrupted) return;
    held_ = true;
    tell({received_, total_, EngineProgress::State::Interrupted, fromQ(reason)});
  }
  bool held() const { return held_; }

  // Once ended, nothing changes any more; progress after an interruption means the engine
  // goes on.
  void report(qint64 received, qint64 total) {
    if (ended() || held_) return;
    tell({received, total, EngineProgress::State::Running, {}});
  }
  void interrupt(qint64 received, const QString& reason) {
    if (ended() || state_ == EngineProgress::State::Interrupted) return;
    tell({received, total_, EngineProgress::State::Interrupted, fromQ(reason)});
  }
  void complete(qint64 received, qint64 total) {
    if (ended()) return;
    tell({received, total, EngineProgress::State::Completed, {}});
  }
  void fail(const QString& reason) {
    if (ended()) return;
    tell({received_, total_, EngineProgress::State::Failed, fromQ(reason)});
  }
  bool ended() const {
    return state_ == EngineProgress::State::Completed || state_ == EngineProgress::State::Failed;
  }
  // The core has given the download up (a stop, or its tries are spent): a try that the
  // engine starts by itself from now on goes too, with its file. Any thread.
  bool givenUp() const { return givenUp_.load(std::memory_order_acquire); }

 private:
  void tell(EngineProgress progress) {
    state_ = progress.state;
    received_ = progress.received;
    total_ = progress.total;
    handler_.reported(shared_from_this(), std::move(progress));
  }

  const quint32 id_;  // the engine's, shared by the requests of a resumed download
  EngineDownloadHandler& handler_;
  EngineProgress::State state_ = EngineProgress::State::Running;
  bool held_ = false;         // the engine's own retry, paused until the core resumes it
  bool resumeAsked_ = false;  // the core resumed an interrupted request: a new one comes
  std::atomic<bool> givenUp_{false};
  std::int64_t received_ = 0;
  std::int64_t total_ = 0;
  QPointer<QWebEngineDownloadRequest> request_;
};

// The engine's own numbers of reasons the toolkit's list leaves out (it names them a
// cancel by the user).
constexpr int kNoRange = 31;
constexpr int kContentLengthMismatch = 38;
constexpr int kCrossOriginRedirect = 39;

QString cutShort() {
  return QStringLiteral("the server closed the connection before the whole file arrived");
}

// Breaks of the connection that another try may mend. After a body cut short or a range
// refused, the engine tries again at once by itself, up to five times, and only then
// shows the break.
bool resumable(QWebEngineDownloadRequest::DownloadInterruptReason reason) {
  using Request = QWebEngineDownloadRequest;
  const int number = static_cast<int>(reason);
  return reason == Request::NetworkFailed || reason == Request::NetworkTimeout ||
         reason == Request::NetworkDisconnected || reason == Request::NetworkServerDown ||
         number == kNoRange || number == kContentLengthMismatch;
}

// The engine's words for why a download broke off.
QString interruptReason(const QWebEngineDownloadRequest& request) {
  switch (static_cast<int>(request.interruptReason())) {
    case kNoRange:
    case kContentLengthMismatch:
      return cutShort();
    case kCrossOriginRedirect:
      return QStringLiteral("the server sent the download on to another site");
    default:
      return request.interruptReasonString();
  }
}

// Deletes the files of a download that has ended without its file: the partial file and
// the engine's own file beside it (the partial name with ".download"), which the engine
// deletes itself on a cancel but may keep when the cancel meets a try of its own that
// was held paused. Once now and once after the engine's file thread has let go.
void removeFiles(const QString& partialPath) {
  const auto remove = [partialPath] {
    QFile::remove(partialPath);
    QFile::remove(partialPath + QStringLiteral(".download"));
  };
  remove();
  QTimer::singleShot(2000, qApp, remove);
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
  givenUp_.store(true, std::memory_order_release);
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
    if (state == Request::DownloadInProgress && transfer->givenUp()) {
      request->cancel();  // the engine's own try of a download the core has ended
      return;
    }
    if (state == Request::DownloadInProgress && transfer->held()) {
      if (!request->isPaused()) request->pause();
      return;
    }
    if (state == Request::DownloadCompleted || state == Request::DownloadCancelled ||
        state == Request::DownloadInterrupted) {
      auto found = accepted().find(id);
      if (found != accepted().end() && found->second.request == request) accepted().erase(found);
    }
    switch (state) {
      case Request::DownloadCompleted:
        if (transfer->givenUp()) {
          transfer->fail(QStringLiteral("the download was cancelled"));
          removeFiles(partialPath);
          break;
        }
        transfer->complete(request->receivedBytes(), request->totalBytes());
        break;
      case Request::DownloadCancelled:
        transfer->fail(QStringLiteral("the download was cancelled"));
        removeFiles(partialPath);
        break;
      case Request::DownloadInterrupted:
        transfer->fail(interruptReason(*request));
        removeFiles(partialPath);
        // The engine keeps its file of an interrupted download for a resume; a cancel
        // deletes it.
        QMetaObject::invokeMethod(request, &Request::cancel, Qt::QueuedConnection);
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
    removeFiles(partialPath);
  });
}

void onRequested(QWebEngineDownloadRequest* request, EngineDownloadHandler* handler) {
  if (!handler || request->isSavePageDownload()) return;  // not accepted: the engine drops it
  if (auto known = accepted().find(request->id()); known != accepted().end()) {
    const Accepted again = known->second;
    if (again.transfer->ended() || again.transfer->givenUp()) {
      // The engine's own try of a download that has ended or been given up: no new
      // download (the user asked for none), and no file of it left behind.
      accepted().erase(known);
      request->cancel();
      removeFiles(again.partialPath);
      return;
    }
    const QFileInfo partialInfo(again.partialPath);
    request->setDownloadDirectory(partialInfo.absolutePath());
    request->setDownloadFileName(partialInfo.fileName());
    follow(request, again.transfer, again.partialPath);
    request->accept();
    again.transfer->retriedByEngine(cutShort());
    return;
  }
  const QString name = toQ(handler->suggestedName(
      fromQ(request->url().toString(QUrl::FullyEncoded)), fromQ(request->suggestedFileName())));
  // The engine takes the answer only within this call, so the dialog runs here.
  const QString chosen = askSavePathOnUi(QApplication::activeWindow(), name);
  if (chosen.isEmpty()) {
    request->cancel();
    return;
  }
  const QString partial = toQ(handler->partialPathFor(fromQ(chosen)));
  const QFileInfo partialInfo(partial);
  request->setDownloadDirectory(partialInfo.absolutePath());
  request->setDownloadFileName(partialInfo.fileName());
  auto transfer = std::make_shared<QtEngineTransfer>(request->id(), *handler);
  follow(request, transfer, partial);
  request->accept();
  handler->started(fromQ(name), fromQ(chosen), fromQ(partial), transfer);
}

}  // namespace

QtEngineDownloads::QtEngineDownloads(QWebEngineProfile* profile) {
  QObject::connect(profile, &QWebEngineProfile::downloadRequested, profile,
                   [this](QWebEngineDownloadRequest* request) { onRequested(request, handler_); });
}

}  // namespace kvx::qt
