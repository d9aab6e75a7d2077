#pragma once
// The certificates a transfer trusts when a test build adds its own to the system's.

#include <memory>
#include <string>

namespace kvx::curl {

// The system's roots and those of the PEM file `extraCaBundle`, as one text for
// CURLOPT_CAINFO_BLOB (which replaces the default bundle, so it must carry the system's
// roots too). Null with `error` set when the file cannot be read or is empty.
std::shared_ptr<const std::string> caBundleWith(const std::string& extraCaBundle,
                                                std::string& error);

}  // namespace kvx::curl
