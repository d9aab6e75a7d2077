#pragma once
// A GET whose body goes on from where it stopped when the connection breaks off: the
// tries, the waits between them, and which answers may continue the partial file.
// Worker threads only.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "downloads/http_answer.h"
#include "downloads/partial_file.h"
#include "downloads/running_transfers.h"
#include "platform/http.h"

namespace kvx {

struct ResumePolicy {
  // The wait before each further try. Their count bounds the tries in a row that bring
  // the file less than `progressBytes` further than it ever was; a try that brings that
  // much (or the rest of the file) starts the count over.
  std::vector<std::chrono::milliseconds> waits{
      std::chrono::milliseconds(500), std::chrono::milliseconds(1000),
      std::chrono::milliseconds(2000), std::chrono::milliseconds(4000),
      std::chrono::milliseconds(8000)};
  // Each wait varies by up to this share either way, so that many clients cut off by one
  // failure do not all come back in the same instant.
  double spread = 0.1;
  // For every network wait of a try; a silence this long breaks the try off.
  long waitTimeoutSeconds = kWaitTimeoutSeconds;
  // A line that brings a few bytes per try is no progress.
  std::int64_t progressBytes = std::int64_t{1} << 20;
  // No download makes more tries than this, however far each one brings it.
  std::size_t maxTries = 50;

  // The wait before further try `retry` (0 for the first), spread applied.
  std::chrono::milliseconds wait(std::size_t retry) const;
};

// The tries of one download, the first included: whether a try that broke off gets
// another, and after which wait. The thread that carries the download only.
class TryCount {
 public:
  // `policy` must outlive the count.
  explicit TryCount(const ResumePolicy& policy) : policy_(policy) {}
  // A try has broken off with the file at `reached` bytes: the wait before the next try,
  // or none when the tries are spent.
  std::optional<std::chrono::milliseconds> brokeOff(std::int64_t reached);

 private:
  const ResumePolicy& policy_;
  std::int64_t counted_ = 0;  // the file's size at the last try that counted as progress
  std::size_t retry_ = 0;     // tries since then
  std::size_t tries_ = 1;
};

// What the transfer tells its owner, on the transfer's thread.
class ResumeObserver {
 public:
  virtual ~ResumeObserver() = default;
  // An answer has come whose body lands at byte `from`; `total` is the whole size of the
  // file, 0 when the server gave none.
  virtual void answered(std::int64_t /*from*/, std::int64_t /*total*/) {}
  // The file holds `bytes` bytes.
  virtual void received(std::int64_t /*bytes*/) {}
  // A try broke off; the next one waits for its turn.
  virtual void reconnecting() {}
};

// "Content-Length": missing or empty gives 0; anything but a decimal number throws
// HttpError of kind "protocol".
std::int64_t declaredLength(const HttpResponse& response);

// Sends `request` (a GET without body) and writes the body into `file`, which it creates
// for `chosenPath` once the first answer is a success. A try that breaks off (a cut, a
// reset, a silence past the wait time-out) is followed by another after the policy's
// wait, with "Range" and "If-Range" when the first answer named a validator: a matching
// 206 goes on in the same file, any other success starts it over from byte 0.
// Throws HttpError when the first try fails, when a later answer is no success (412 and
// 416 only start over), on a certificate failure or cancel, and with the reason of the
// last try once the tries are spent; FileError when the file fails. Returns its size.
std::int64_t fetchResuming(HttpClient& http, RunningTransfers& transfers,
                           const ResumePolicy& policy, HttpRequest request,
                           const std::string& chosenPath, std::optional<PartialFile>& file,
                           ResumeObserver& observer);

}  // namespace kvx
