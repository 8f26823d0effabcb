/*
 * Hands out the identifier stored earlier when it still has a valid form, and otherwise derives
 * one and stores it. The derivation tries the machine-id files in order and falls back to random
 * bytes when they give nothing; either result is normalised and hashed. The unhashed random form
 * is stored only when that derivation itself failed. Nothing is remembered in memory: the
 * preferences store alone carries the identifier, its source and the native id from one call to
 * the next.
 */
#include "app/services/device_identity_service.h"

#include <glib.h>
#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "app/core/gobject_ptr.h"
#include "app/core/guarded_zone.h"
#include "app/core/text.h"
#include "app/services/service_json.h"
#include "app/utils/console_print.h"
#include "app/utils/log_masking.h"

namespace vorn {
namespace {

// Each byte gives two digits, high half first, so leading zeros survive and the length is exactly
// doubled: the bytes 0x0a 0xf3 become "0af3".
std::string hex(const unsigned char* bytes, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0f];
    }
    return text;
}

bool isLowerHex(std::string_view text, std::size_t length) {
    return text.size() == length &&
           text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The forms this service gives an identifier: a SHA-256 in hex, or the unhashed fallback.
bool isDerivedForm(std::string_view uid) {
    // Both forms end in 64 digits, so the accepted lengths are 64, or 9 + 64 = 73 with the prefix.
    constexpr std::string_view kFallbackPrefix = "fallback_";
    if (uid.starts_with(kFallbackPrefix)) {
        uid.remove_prefix(kFallbackPrefix.size());
    }
    return isLowerHex(uid, 64);
}

}  // namespace

std::vector<std::filesystem::path> DeviceIdentityService::machineIdFiles() {
    return {"/etc/machine-id", "/var/lib/dbus/machine-id"};
}

DeviceIdentityService::DeviceIdentityService(platform::PreferencesStore& preferences,
                                             std::vector<std::filesystem::path> machineIdPaths)
    : preferences_(preferences), machineIdPaths_(std::move(machineIdPaths)) {}

core::Task<DeviceIdentityResult> DeviceIdentityService::getOrCreateDeviceUid() const {
    const SecurityKey key;
    std::string storedSource = key.decodeNullable(preferences_.getString(kDeviceUidSourceKey));
    const std::optional<std::string> stored = preferences_.getString(kDeviceUidKey);
    std::string storedUid = key.decodeNullable(stored);
    // Every scrambled identifier was derived here, so one of another form was scrambled under a
    // key other than this build's and unscrambles to garbage that the service must never see as
    // this device. Plain identifiers come from before the scrambling and are used as they are.
    if (SecurityKey::isScrambled(stored) && !isDerivedForm(storedUid)) {
        storedUid.clear();
    }
    // A usable stored identifier ends the call before anything is derived or written. One that was
    // stored without a source is reported as "cached".
    if (!storedUid.empty()) {
        co_return DeviceIdentityResult{storedUid, storedSource.empty() ? "cached" : storedSource};
    }

    std::optional<NativeId> native = _getNativeDeviceId();
    std::string source = native ? native->source : "unknown";
    std::string uid;
    // A machine id of "ABC1" ends up as the SHA-256 of "linux:abc1". The random fallback takes
    // this branch too, so its "fallback_" prefix vanishes in the hash and only the source tells
    // the two apart.
    if (native && !core::trimmedText(native->id).empty()) {
        uid = _sha256(_normalizeNativeId(native->id));
        preferences_.setString(kNativeDeviceIdKey,
                               key.encodeWithKey(core::trimmedText(native->id)));
    } else {
        uid = _generateFallbackDeviceUid();
    }
    preferences_.setString(kDeviceUidKey, key.encodeWithKey(uid));
    preferences_.setString(kDeviceUidSourceKey, key.encodeWithKey(source));
    // The identifier identifies this machine to the service: the console only sees it masked.
    consolePrint("Device UID saved: " + _maskValue(uid));
    co_return DeviceIdentityResult{uid, source};
}

std::optional<DeviceIdentityService::NativeId> DeviceIdentityService::_getNativeDeviceId() const {
    try {
        std::optional<std::string> machineId = _tryReadLinuxMachineId();
        if (machineId && !core::trimmedText(*machineId).empty()) {
            return NativeId{*machineId, "linux_machine_id"};
        }
        // Reached when no file gave an id. The value differs on every call, so the device keeps
        // its identity only because the caller stores what it derives from it.
        return NativeId{_generateFallbackDeviceUid(), "fallback_local_uuid"};
    } catch (const std::exception& error) {
        // A failure to get random bytes ends up here as no value. The caller then generates a
        // fallback itself, and a second failure there is not caught.
        consolePrint(std::string("Failed to get native device id: ") + error.what());
        consolePrint(core::currentStackTrace());
        return std::nullopt;
    }
}

std::optional<std::string> DeviceIdentityService::_tryReadLinuxMachineId() const {
    for (const auto& path : machineIdPaths_) {
        gchar* contents = nullptr;
        gsize length = 0;
        // A file that is missing or unreadable is no error, only a reason to try the next path; a
        // file holding nothing but white space is passed over in the same way.
        if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr)) {
            continue;
        }
        core::GCharPtr owned(contents);
        std::string id = core::trimmedText(std::string_view(contents, length));
        if (!id.empty()) {
            return id;
        }
    }
    return std::nullopt;
}

std::string _normalizeNativeId(std::string_view id) {
    const std::string trimmed = core::trimmedText(id);
    core::GCharPtr lower(g_utf8_strdown(trimmed.c_str(), static_cast<gssize>(trimmed.size())));
    return "linux:" + std::string(lower.get());
}

std::string _sha256(std::string_view text) {
    // GLib returns a newly allocated string; the pointer frees it once the return value has been
    // copied from it.
    core::GCharPtr digest(g_compute_checksum_for_data(
        G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(text.data()), text.size()));
    return digest.get();
}

std::string _generateFallbackDeviceUid() {
    std::array<unsigned char, 32> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // The call may deliver fewer bytes than asked for, so each round continues behind those
        // already filled: after 20 of 32 it asks for the remaining 12.
        ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            // A signal interrupted the call before it delivered anything; the same request is
            // simply repeated.
            if (errno == EINTR) {
                continue;
            }
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        filled += static_cast<std::size_t>(got);
    }
    return "fallback_" + hex(bytes.data(), bytes.size());
}

}  // namespace vorn
