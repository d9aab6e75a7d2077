#pragma once
// The argument of savePostDownload: a JSON text naming the address, the form fields, the
// file name and the credentials of an archive download. Any thread.

#include <optional>
#include <string>

#include "base/json.h"

namespace kvx {

inline constexpr const char* kDefaultArchiveName = "download.zip";

struct ArchivePayload {
  Json url;
  std::optional<Json> fields;  // no value when absent
  std::string name;            // kDefaultArchiveName when none is given
  std::string token;
  std::string cookie;
};

// Reads the payload; a blank argument is an empty payload. Unpaired surrogate escapes,
// which JSON allows, are kept. Throws std::invalid_argument or JsonTextError for text that
// is no JSON object.
ArchivePayload readPayload(const Json& argument);

}  // namespace kvx
