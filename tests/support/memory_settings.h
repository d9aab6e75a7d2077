#pragma once
// A settings store in memory for the core's rules: the texts under their keys, as the
// rules wrote them. Any thread.

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/settings_store.h"

namespace kvx::test {

class MemorySettings : public SettingsStore {
 public:
  std::optional<std::string> value(const std::string& key) override {
    std::lock_guard lock(mutex_);
    const auto it = kept_.find(key);
    if (it == kept_.end()) return std::nullopt;
    return it->second;
  }
  void setValue(const std::string& key, const std::string& value) override {
    std::lock_guard lock(mutex_);
    kept_[key] = value;
  }
  void remove(const std::string& key) override {
    std::lock_guard lock(mutex_);
    for (auto it = kept_.begin(); it != kept_.end();)
      if (it->first == key || it->first.starts_with(key + "/"))
        it = kept_.erase(it);
      else
        ++it;
  }
  // Everything kept, by key.
  std::map<std::string, std::string> all() {
    std::lock_guard lock(mutex_);
    return kept_;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> kept_;
};

}  // namespace kvx::test
