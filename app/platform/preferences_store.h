#pragma once

// The preferences store: one JSON object file, preferences.json in the app's configuration
// folder, holding bool, int64, text and text-list values under text keys.
//
// Every read looks at the file as it is now, so windows of two running processes see each
// other's writes. Every write is a read-modify-write under an exclusive flock on a lock file
// beside it, written to a temporary file, flushed and renamed over the old one: two processes
// never drop each other's keys and a crash never leaves half a file. The file is mode 0600.
// A file that is not a JSON object is renamed to preferences.json.corrupt-<time> and the store
// starts empty.
//
// The calls are synchronous: the file is small, the app has no worker threads, and keeping the
// calls synchronous keeps writes in exactly the order they were issued. Coroutines call them
// directly. Failures are thrown and reach the caller.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::platform {

// The file could not be read or written.
class PreferencesError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// An entry holds another kind of value than the one asked for.
class PreferenceTypeError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class PreferencesStore {
  public:
    explicit PreferencesStore(std::filesystem::path file);

    // preferences.json in the app's configuration folder ($XDG_CONFIG_HOME/vorn_vpn).
    static std::filesystem::path defaultFile();
    // The store of the user's preferences file, shared by everything in this process.
    static PreferencesStore& shared();

    const std::filesystem::path& file() const { return file_; }

    // Absent keys give nullopt; an entry of another kind throws PreferenceTypeError.
    std::optional<bool> getBool(std::string_view key) const;
    std::optional<std::int64_t> getInt(std::string_view key) const;
    std::optional<std::string> getString(std::string_view key) const;
    std::optional<std::vector<std::string>> getStringList(std::string_view key) const;
    bool containsKey(std::string_view key) const;

    void setBool(std::string_view key, bool value);
    void setInt(std::string_view key, std::int64_t value);
    void setString(std::string_view key, std::string_view value);
    void setStringList(std::string_view key, const std::vector<std::string>& value);
    void remove(std::string_view key);

  private:
    std::filesystem::path file_;
};

}  // namespace vorn::platform
