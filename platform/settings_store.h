#pragma once
// The small settings the program keeps across runs: the permission answers, the page zoom,
// the window's placement, the update check's state, the rendering choice and the save
// dialog's folder. Each is a text under a key, a path of names joined by "/"
// ("window/x"); how the texts are written down is the store's own business. Any thread;
// each call is one step of its own.

#include <optional>
#include <string>

namespace kvx {

class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  // The text kept under `key`; no value when there is none.
  virtual std::optional<std::string> value(const std::string& key) = 0;
  // Keeps `value` under `key`, written down before it returns.
  virtual void setValue(const std::string& key, const std::string& value) = 0;
  // Forgets `key` and every key below it ("permissions" forgets "permissions/...").
  virtual void remove(const std::string& key) = 0;
};

}  // namespace kvx
