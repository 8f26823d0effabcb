/*
 * Keeps preferences as one JSON object in a file that is read again on every call, so nothing is
 * cached between calls. Getters look up one entry and check its kind. Setters and remove run
 * through modify, which takes a lock, loads the document, changes it in memory and replaces the
 * file by renaming a finished temporary over it. Readers of a good file therefore need no lock:
 * they see either the old document or the new one. Content that is not a JSON object is moved
 * aside under the lock.
 */
#include "app/platform/preferences_store.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

#include "app/core/config_directory.h"

namespace vorn::platform {
namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& what, const fs::path& path, int error) {
    throw PreferencesError(what + " " + path.string() + ": " + std::strerror(error));
}

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

// Held for the whole read-modify-write. The lock sits on a file of its own because the
// preferences file is replaced by rename, and a lock on a replaced file protects nothing.
class WriteLock {
  public:
    explicit WriteLock(const fs::path& file) : lockFile_(file.string() + ".lock") {
        // O_CLOEXEC matters here: flock lasts until the last copy of the descriptor is closed, so
        // a started program that inherited it would keep the lock.
        fd_ = open(lockFile_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0) {
            fail("Cannot open the preferences lock", lockFile_, errno);
        }
        while (flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                int error = errno;
                // A constructor that throws runs no destructor, so the descriptor is closed here,
                // with errno saved first because close may change it.
                close(fd_);
                fail("Cannot lock", lockFile_, error);
            }
        }
    }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;
    ~WriteLock() { close(fd_); }

  private:
    fs::path lockFile_;
    int fd_ = -1;
};

std::optional<std::string> readText(const fs::path& file) {
    Descriptor fd(open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT) {
            // A missing file is not an error: callers treat nullopt as an empty document, while an
            // existing empty file yields "" and fails to parse.
            return std::nullopt;
        }
        fail("Cannot open", file, errno);
    }
    std::string text;
    char buffer[8192];
    for (;;) {
        ssize_t count = read(fd.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("Cannot read", file, errno);
        }
        if (count == 0) {
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(count));
    }
}

std::optional<Json> parseObject(const std::string& text) {
    // The false argument makes parse return a discarded value instead of throwing. Valid JSON such
    // as [1] is refused as well, since entries need an object.
    Json document = Json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        return std::nullopt;
    }
    return document;
}

std::string corruptSuffix() {
    GDateTime* now = g_date_time_new_now_utc();
    gchar* stamp = g_date_time_format(now, "%Y%m%dT%H%M%S");
    std::string suffix = ".corrupt-" + std::string(stamp) + "." +
                         std::to_string(g_date_time_get_microsecond(now)) + "Z";
    g_free(stamp);
    g_date_time_unref(now);
    return suffix;
}

// Reads the document while holding the write lock; a file that is not a JSON object is kept
// aside for inspection and the store starts over empty.
Json loadLocked(const fs::path& file) {
    auto text = readText(file);
    if (!text) {
        return Json::object();
    }
    if (auto document = parseObject(*text)) {
        return *document;
    }
    fs::path aside = file.string() + corruptSuffix();
    if (rename(file.c_str(), aside.c_str()) != 0) {
        fail("Cannot move the unreadable preferences file aside to", aside, errno);
    }
    return Json::object();
}

Json loadForReading(const fs::path& file) {
    auto text = readText(file);
    if (!text) {
        return Json::object();
    }
    if (auto document = parseObject(*text)) {
        return *document;
    }
    // Decide about the unreadable file under the lock, so that a writer that is replacing it
    // right now is not mistaken for corruption.
    WriteLock lock(file);
    // Reads the file again: if a writer has replaced it meanwhile, the good document is returned
    // and nothing is moved.
    return loadLocked(file);
}

void writeAll(int fd, const std::string& text, const fs::path& file) {
    std::size_t written = 0;
    while (written < text.size()) {
        ssize_t count = write(fd, text.data() + written, text.size() - written);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("Cannot write", file, errno);
        }
        // write may take only part of the text: after 4096 of 10000 bytes the next call starts at
        // offset 4096 with 5904 left.
        written += static_cast<std::size_t>(count);
    }
}

// Makes the rename itself last through a power loss. A failure is ignored, because the new file is
// already in place.
void syncDirectory(const fs::path& directory) {
    Descriptor fd(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) {
        fsync(fd.get());
    }
}

void replaceFile(const fs::path& file, const Json& document) {
    // Serialised before the temporary is created: dump throws on text that is not valid UTF-8, and
    // then there is nothing to clean up.
    std::string text = document.dump(2) + "\n";
    // The temporary sits beside the target because rename works only within one file system.
    std::string temporaryName = file.string() + ".tmp-XXXXXX";
    // mkostemp creates the file with mode 0600, which is what the store keeps.
    Descriptor fd(mkostemp(temporaryName.data(), O_CLOEXEC));
    fs::path temporary = temporaryName;
    if (fd.get() < 0) {
        fail("Cannot create", temporary, errno);
    }
    try {
        writeAll(fd.get(), text, temporary);
        // The data must reach the disk before the rename; otherwise a crash could leave the file's
        // name on empty or partial content.
        if (fsync(fd.get()) != 0) {
            fail("Cannot flush", temporary, errno);
        }
        if (rename(temporary.c_str(), file.c_str()) != 0) {
            fail("Cannot replace", file, errno);
        }
    } catch (...) {
        unlink(temporary.c_str());
        throw;
    }
    syncDirectory(file.parent_path());
}

void modify(const fs::path& file, const std::function<void(Json&)>& change) {
    if (g_mkdir_with_parents(file.parent_path().c_str(), 0700) != 0) {
        fail("Cannot create the folder", file.parent_path(), errno);
    }
    WriteLock lock(file);
    // loadForReading must not be used here, and change must not write to the store: a second
    // WriteLock opens its own descriptor and would wait for this one forever.
    Json document = loadLocked(file);
    change(document);
    replaceFile(file, document);
}

[[noreturn]] void wrongKind(std::string_view key, const Json& entry, const char* wanted) {
    throw PreferenceTypeError("The preference \"" + std::string(key) + "\" holds " +
                              entry.type_name() + ", not " + wanted);
}

// Copies the entry out, as the document ends with this call. A stored JSON null is a found entry,
// so containsKey is true for it and the typed getters throw.
std::optional<Json> entry(const fs::path& file, std::string_view key) {
    Json document = loadForReading(file);
    auto found = document.find(key);
    if (found == document.end()) {
        return std::nullopt;
    }
    return *found;
}

}  // namespace

PreferencesStore::PreferencesStore(fs::path file) : file_(std::move(file)) {}

fs::path PreferencesStore::defaultFile() {
    return core::appConfigDirectory() / "preferences.json";
}

PreferencesStore& PreferencesStore::shared() {
    static PreferencesStore store(defaultFile());
    return store;
}

std::optional<bool> PreferencesStore::getBool(std::string_view key) const {
    auto value = entry(file_, key);
    if (value && !value->is_boolean()) {
        wrongKind(key, *value, "a bool");
    }
    return value ? std::optional(value->get<bool>()) : std::nullopt;
}

std::optional<std::int64_t> PreferencesStore::getInt(std::string_view key) const {
    auto value = entry(file_, key);
    if (!value) {
        return std::nullopt;
    }
    // The parser keeps non-negative numbers as unsigned, so 5 goes through the range check and
    // passes, 9223372036854775808 is one too large, and 3.0 is a float and refused.
    bool fits = value->is_number_integer() &&
                !(value->is_number_unsigned() &&
                  value->get<std::uint64_t>() >
                      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
    if (!fits) {
        wrongKind(key, *value, "an integer");
    }
    return value->get<std::int64_t>();
}

std::optional<std::string> PreferencesStore::getString(std::string_view key) const {
    auto value = entry(file_, key);
    if (value && !value->is_string()) {
        wrongKind(key, *value, "a text");
    }
    return value ? std::optional(value->get<std::string>()) : std::nullopt;
}

std::optional<std::vector<std::string>> PreferencesStore::getStringList(
    std::string_view key) const {
    auto value = entry(file_, key);
    if (!value) {
        return std::nullopt;
    }
    std::vector<std::string> texts;
    if (value->is_array()) {
        for (const auto& element : *value) {
            // One element of another kind refuses the whole list; an empty array gives an empty
            // list, not nullopt.
            if (!element.is_string()) {
                wrongKind(key, *value, "a list of texts");
            }
            texts.push_back(element.get<std::string>());
        }
        return texts;
    }
    wrongKind(key, *value, "a list of texts");
}

bool PreferencesStore::containsKey(std::string_view key) const {
    return entry(file_, key).has_value();
}

void PreferencesStore::setBool(std::string_view key, bool value) {
    // Assigning to a present key keeps its place in the file; a new key goes last.
    modify(file_, [&](Json& document) { document[std::string(key)] = value; });
}

void PreferencesStore::setInt(std::string_view key, std::int64_t value) {
    modify(file_, [&](Json& document) { document[std::string(key)] = value; });
}

void PreferencesStore::setString(std::string_view key, std::string_view value) {
    modify(file_, [&](Json& document) { document[std::string(key)] = std::string(value); });
}

void PreferencesStore::setStringList(std::string_view key, const std::vector<std::string>& value) {
    modify(file_, [&](Json& document) { document[std::string(key)] = value; });
}

void PreferencesStore::remove(std::string_view key) {
    // Erasing an absent key changes nothing, yet the file is still rewritten.
    modify(file_, [&](Json& document) { document.erase(std::string(key)); });
}

}  // namespace vorn::platform
