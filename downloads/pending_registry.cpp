// Placeholders until the registry lands; this file is deleted by then.
#include <stdexcept>
#include "bridge/api.h"
namespace kvx {
void Api::removeDownloadLater(const std::string&, double) { throw std::logic_error("pending"); }
void DownloadManager::refresh(WindowSystem&) { throw std::logic_error("pending"); }
}  // namespace kvx
