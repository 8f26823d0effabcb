#pragma once

// The secure key store: text values under text keys in the desktop's Secret Service, reached
// through the host's secure-storage channel. Every failure is an error of the operation (no
// Secret Service, a locked keyring, a value that is not text, a host without the plug-in); there
// is no fallback to a plain file, and a failed read never looks like an empty store.
#include <optional>
#include <stdexcept>
#include <string>

#include "app/core/task.h"
#include "app/platform/app_messenger.h"
#include "embedder/messenger.h"

namespace vorn::platform {

class SecureStoreError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class SecureStore {
  public:
    virtual ~SecureStore() = default;

    // The stored text, or nullopt when nothing is stored under `key`.
    virtual core::Task<std::optional<std::string>> read(std::string key) = 0;
    virtual core::Task<void> write(std::string key, std::string value) = 0;
    // Removing a key that holds nothing is no error.
    virtual core::Task<void> remove(std::string key) = 0;
};

// The app's one store configuration: the plug-in's channel on the app's messenger.
class ChannelSecureStore final : public SecureStore {
  public:
    // On the app's messenger as it is at each call, so a store made before the app entry set
    // the messenger still reaches the host.
    ChannelSecureStore() = default;
    explicit ChannelSecureStore(embedder::Messenger messenger);

    core::Task<std::optional<std::string>> read(std::string key) override;
    core::Task<void> write(std::string key, std::string value) override;
    core::Task<void> remove(std::string key) override;

  private:
    embedder::Messenger messenger() const;

    std::optional<embedder::Messenger> messenger_;
};

}  // namespace vorn::platform
