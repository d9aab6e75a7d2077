/*
 * Downloads one body into a partial file over as many requests as the policy allows. The loop in
 * fetchResuming has two halves: with an answer in hand it copies the body, without one it asks
 * TryCount for a wait, pauses and sends again. The Basis taken from the last full answer decides
 * whether a 206 may be appended. Broken connections go round the loop, while other errors leave it
 * as exceptions.
 */
#include "downloads/resuming_get.h"

#include <algorithm>
#include <memory>
#include <random>
#include <string_view>
#include <utility>

namespace kvx {

namespace {

// What a later answer must match to continue the file.
struct Basis {
  std::string validator;  // a strong ETag, else Last-Modified; empty when neither
  std::int64_t total = 0;
};

struct ContentRange {
  std::int64_t first = 0;
  std::optional<std::int64_t> total;  // none for "*"
};

// Breaks of the connection that another try may mend.
bool breaksOff(const HttpError& error) {
  const auto& kind = error.kind();
  return kind == "read" || kind == "timeout" || kind == "connect";
}

// A validator goes back to the server in a header, so one that could not be sent as it
// came counts as none.
bool sendable(std::string_view value) {
  if (value.empty()) return false;
  // Read as unsigned, so bytes from 0x80 up pass; as signed chars they would be negative and fall
  // below 0x20.
  for (unsigned char c : value)
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  return true;
}

std::string validatorOf(const HttpResponse& response) {
  // A weak tag does not promise identical bytes, so it is passed over and Last-Modified is tried.
  if (auto tag = response.header("ETag"); tag && !tag->starts_with("W/") && sendable(*tag))
    return *tag;
  if (auto modified = response.header("Last-Modified"); modified && sendable(*modified))
    return *modified;
  return {};
}

// "bytes FIRST-LAST/TOTAL" or "bytes FIRST-LAST/*".
std::optional<ContentRange> contentRangeOf(const HttpResponse& response) {
  auto value = response.header("Content-Range");
  if (!value) return std::nullopt;
  std::string_view text = *value;
  constexpr std::string_view kUnit = "bytes ";
  if (!text.starts_with(kUnit)) return std::nullopt;
  text.remove_prefix(kUnit.size());
  const auto dash = text.find('-');
  const auto slash = text.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || dash > slash)
    return std::nullopt;
  auto first = parseDecimal(text.substr(0, dash));
  auto last = parseDecimal(text.substr(dash + 1, slash - dash - 1));
  if (!first || !last || *first < 0 || *last < *first) return std::nullopt;
  ContentRange range{*first, std::nullopt};
  const auto total = text.substr(slash + 1);
  if (total != "*") {
    range.total = parseDecimal(total);
    if (!range.total || *range.total <= *last) return std::nullopt;
  }
  return range;
}

// Works on its own copy of the request, so range headers do not pile up over the tries. With 700
// bytes received it asks for "bytes=700-".
HttpRequest retryRequest(HttpRequest request, const Basis& basis, std::int64_t received) {
  if (received > 0 && !basis.validator.empty()) {
    request.headers.emplace_back("Range", "bytes=" + std::to_string(received) + "-");
    request.headers.emplace_back("If-Range", basis.validator);
  }
  return request;
}

}  // namespace

std::chrono::milliseconds ResumePolicy::wait(std::size_t retry) const {
  if (retry >= waits.size()) return std::chrono::milliseconds(0);
  thread_local std::minstd_rand random(std::random_device{}());
  std::uniform_real_distribution<double> share(-spread, spread);
  const double base = static_cast<double>(waits[retry].count());
  // A 500 ms base with spread 0.1 gives between 450 and 550 ms.
  return std::chrono::milliseconds(static_cast<std::int64_t>(base * (1.0 + share(random))));
}

std::optional<std::chrono::milliseconds> TryCount::brokeOff(std::int64_t reached) {
  // With progressBytes at 1 MiB, a break at 1,500,000 bytes resets the count; the next reset needs
  // at least 2,548,576.
  if (reached - counted_ >= policy_.progressBytes) {
    counted_ = reached;
    retry_ = 0;
  }
  // tries_ starts at 1 for the first request, so a limit of 50 grants at most 49 more.
  if (retry_ >= policy_.waits.size() || tries_ >= policy_.maxTries) return std::nullopt;
  ++tries_;
  return policy_.wait(retry_++);
}

std::int64_t declaredLength(const HttpResponse& response) {
  auto value = response.header("Content-Length");
  if (!value || value->empty()) return 0;
  auto length = parseDecimal(*value);
  if (!length) throw HttpError("protocol", "the Content-Length of the answer is not a number");
  return *length;
}

std::int64_t fetchResuming(HttpClient& http, RunningTransfers& transfers,
                           const ResumePolicy& policy, HttpRequest request,
                           const std::string& chosenPath, std::optional<PartialFile>& file,
                           ResumeObserver& observer) {
  request.waitTimeoutSeconds = policy.waitTimeoutSeconds;
  std::unique_ptr<HttpResponse> response = http.send(request);
  requireSuccess(*response);
  // Runs before the file is created, so an unreadable length leaves no file behind. parseDecimal
  // accepts a sign, so a negative length is raised to 0, which counts as unknown.
  Basis basis{validatorOf(*response), std::max<std::int64_t>(0, declaredLength(*response))};
  file.emplace(chosenPath);
  observer.answered(0, basis.total);

  std::int64_t received = 0;
  std::int64_t furthest = 0;
  TryCount tries(policy);
  std::optional<HttpError> last;
  // The file from byte 0 again, for a whole new answer or for the next try.
  auto startOver = [&] {
    file->restart();
    received = 0;
    observer.received(0);
  };
  for (;;) {
    if (response) {
      try {
        const std::int64_t from = received;
        copyBody(*response, *file, [&](std::int64_t n) {
          received = from + n;
          observer.received(received);
        });
        // Thrown as "read" inside this try, so the catch below treats a short body as a break.
        // With an unknown total, the end of the body is taken as the end of the file.
        if (basis.total > 0 && received < basis.total)
          throw HttpError("read", "the answer ended after " + std::to_string(received) + " of " +
                                      std::to_string(basis.total) + " bytes");
        return received;
      } catch (const HttpError& e) {
        if (!breaksOff(e)) throw;
        last = e;
      }
      response.reset();
    }
    // This mark survives startOver(), so fetching the same bytes again does not count as progress.
    furthest = std::max(furthest, received);
    const auto wait = tries.brokeOff(furthest);
    if (!wait) throw *last;
    observer.reconnecting();
    const auto stopped = [&request] {
      return request.stop && request.stop->load(std::memory_order_acquire);
    };
    if (!transfers.pause(*wait, stopped)) throw HttpError("cancelled", kEndingError);
    if (stopped()) throw HttpError("cancelled", "the transfer was cancelled");
    try {
      auto next = http.send(retryRequest(request, basis, received));
      const int status = next->status();
      if (status == 206 && received > 0 && !basis.validator.empty()) {
        const auto range = contentRangeOf(*next);
        // The piece must start exactly where the file ends. When the total is known, a "*" in the
        // answer compares unequal and is refused.
        if (range && range->first == received &&
            (basis.total <= 0 || range->total == basis.total)) {
          observer.answered(received, basis.total);
          response = std::move(next);
          continue;
        }
      }
      if (status == 206 || status == 412 || status == 416) {
        // A piece that does not fit, or a file that changed: the next try asks for all.
        startOver();
        basis.validator.clear();
        last = HttpError("status", "the server could not go on with the file (status " +
                                       std::to_string(status) + ")");
        // No answer is in hand, so this passes through brokeOff() again and uses up a try.
        continue;
      }
      // An error status ends the download here, as breaksOff() does not accept "status". A success
      // carries the whole body, so the file is emptied and the basis replaced before copying.
      requireSuccess(*next);
      startOver();
      basis = Basis{validatorOf(*next), std::max<std::int64_t>(0, declaredLength(*next))};
      observer.answered(0, basis.total);
      response = std::move(next);
    } catch (const HttpError& e) {
      if (!breaksOff(e)) throw;
      last = e;
    }
  }
}

}  // namespace kvx
