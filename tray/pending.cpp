// Placeholders until the tray lands; this file is deleted by then.
#include <stdexcept>
#include "bridge/api.h"
namespace kvx {
// Each Api member defined here ignores its arguments and throws std::logic_error with the text
// "pending", so a call changes no state and its caller gets an exception instead of a null image
// or an empty menu that could pass for a result.
void Api::show_notification(const std::string&, const std::string&) { throw std::logic_error("pending"); }
void Api::update_tray_badge() { throw std::logic_error("pending"); }
void Api::reset_tray_badge() { throw std::logic_error("pending"); }
std::unique_ptr<Image> Api::generate_badge_icon(std::uint64_t) { throw std::logic_error("pending"); }
void Api::minimizeToTray() { throw std::logic_error("pending"); }
void Api::setup(TrayIcon&) { throw std::logic_error("pending"); }
std::unique_ptr<Image> Api::load_image() { throw std::logic_error("pending"); }
std::vector<TrayMenuEntry> Api::create_menu() { throw std::logic_error("pending"); }
void Api::restore_app() { throw std::logic_error("pending"); }
void Api::quit_app() { throw std::logic_error("pending"); }
}  // namespace kvx
