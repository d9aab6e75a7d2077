#pragma once
// Reading a server's answer and writing a request's headers: the status check, whole
// numbers of headers, header values as the wire takes them, and the body streamed into
// the partial file. Free functions may be called from any thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "downloads/partial_file.h"
#include "platform/http.h"

namespace kvx {

inline constexpr std::size_t kChunkSize = 65536;
inline constexpr long kWaitTimeoutSeconds = 300;

// A whole decimal number with one optional sign and white space around it; no value for
// any other text or one that does not fit in 64 bits.
std::optional<std::int64_t> parseDecimal(std::string_view text);

// Throws HttpError of kind "status" unless the status lies in 200..299.
void requireSuccess(const HttpResponse& response);

// The UTF-8 text as ISO-8859-1 bytes. Throws std::invalid_argument naming the header
// (never quoting the value) for a character beyond U+00FF, for a control character other
// than tab, and for text that is not UTF-8.
std::string headerValue(std::string_view utf8, std::string_view headerName);

// Streams the body into `file` in chunks of kChunkSize and calls onChunk(received) after
// each chunk is written. Returns the count of bytes received.
template <typename OnChunk>
std::int64_t copyBody(HttpResponse& response, PartialFile& file, OnChunk&& onChunk) {
  auto buffer = std::make_unique_for_overwrite<char[]>(kChunkSize);
  std::int64_t received = 0;
  while (std::size_t n = response.read(buffer.get(), kChunkSize)) {
    file.write(buffer.get(), n);
    received += static_cast<std::int64_t>(n);
    onChunk(received);
  }
  return received;
}

}  // namespace kvx
