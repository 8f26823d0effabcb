// The wire contract of the two host plug-ins, shared by the plug-ins and their app-side clients.
#pragma once

namespace embedder::plugins {

// Secure key store: text values under text keys, in the desktop's Secret Service.
//   "read"   {"key": text}                -> the text, or null when nothing is stored
//   "write"  {"key": text, "value": text} -> null
//   "delete" {"key": text}                -> null (also when nothing was stored)
// Errors: kInvalidArguments, kSecureStorageError (no Secret Service, D-Bus failure, a value
// that is not text), kSecureStorageLocked (the keyring stayed locked).
inline constexpr char kSecureStorageChannel[] = "vorn_vpn/secure_storage";
inline constexpr char kSecureStoragePluginName[] = "SecureStoragePlugin";
inline constexpr char kSecureStorageRead[] = "read";
inline constexpr char kSecureStorageWrite[] = "write";
inline constexpr char kSecureStorageDelete[] = "delete";
inline constexpr char kSecureStorageError[] = "SECURE_STORAGE_ERROR";
inline constexpr char kSecureStorageLocked[] = "SECURE_STORAGE_LOCKED";

// URL opener: opens a link in the default browser.
//   "openUrl" {"url": text} -> true when the browser was started; false for a link that is not
//   https (or http on a loopback host) and when no browser could be started.
inline constexpr char kUrlOpenerChannel[] = "vorn_vpn/url_opener";
inline constexpr char kUrlOpenerPluginName[] = "UrlOpenerPlugin";
inline constexpr char kUrlOpenerOpenUrl[] = "openUrl";

// Both plug-ins: a required argument is missing or not a text.
inline constexpr char kInvalidArguments[] = "INVALID_ARGUMENTS";

}  // namespace embedder::plugins
