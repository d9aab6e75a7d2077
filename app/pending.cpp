// Placeholders until the window controls land; this file is deleted by then.
#include <stdexcept>
#include "bridge/api.h"
namespace kvx {
void Api::set_window_icon(const std::string&) { throw std::logic_error("pending"); }
void Api::resizeWindow(double, double) { throw std::logic_error("pending"); }
void Api::toggleFullscreen() { throw std::logic_error("pending"); }
void Api::minimize() { throw std::logic_error("pending"); }
void Api::toggleFrameless() { throw std::logic_error("pending"); }
void Api::closeApp() { throw std::logic_error("pending"); }
void Api::create_window(bool) { throw std::logic_error("pending"); }
void Api::createWindowLocked(bool) { throw std::logic_error("pending"); }
}  // namespace kvx
