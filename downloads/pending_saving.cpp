// Placeholders until the downloads land; this file is deleted by then.
#include <stdexcept>
#include "bridge/api.h"
namespace kvx {
void Api::saveImage(const std::string&) { throw std::logic_error("pending"); }
void Api::saveObject(const std::string&) { throw std::logic_error("pending"); }
void Api::savePostDownload(const Json&) { throw std::logic_error("pending"); }
}  // namespace kvx
