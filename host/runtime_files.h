// The host's private files: the Xray configuration and the logs. They live in the user's runtime
// directory when there is one. Otherwise they are in /tmp, where every local user can put
// anything at our fixed names first: so each file is opened with O_NOFOLLOW (a planted link never
// redirects a write or a read) and O_NONBLOCK (a planted FIFO never makes us wait for its other
// end), and used only when fstat shows a regular file that we own with no other name (a hard
// link to someone's file would pass the rest). Everything created here is readable by its owner
// only.
#pragma once

#include <cstddef>
#include <string>

namespace runtime_files {

// What the logs may grow to (the engine's, xray's and the helper's output): they live in a
// RAM-backed directory for the whole session, and xray's at debug level writes a line for every
// connection the user makes.
inline constexpr std::size_t kLogCapBytes = 1 << 20;

// Makes `path` a directory (mode 0700) unless it is one; true when it is a directory of ours
// that is not a link, with group and other access taken away.
bool EnsurePrivateDirectory(const std::string& path);

// Opens (creating with mode 0600) for appending; -1 when the file cannot be had or is not a
// regular file of ours. Async-signal-safe, so a forked child may call it before exec.
int OpenForAppend(const char* path);

// One line (the text and a line feed), by open-append-close; a file that cannot be used drops
// the line. A file already over `max_bytes` first shrinks to its last few KiB.
void AppendLine(const std::string& path, const std::string& text,
                std::size_t max_bytes = kLogCapBytes);

// A file of ours over `max_bytes` shrinks to its last few KiB (others are left alone); whoever
// appends to it goes on at its new end.
void CapSize(const std::string& path, std::size_t max_bytes = kLogCapBytes);

// Empties the file (creating it with mode 0600); failures are ignored.
void Truncate(const std::string& path);

// At most the last `max_bytes` bytes, unchanged; empty when the file cannot be used.
std::string ReadTail(const std::string& path, std::size_t max_bytes);

// Replaces whatever is at `path` (file or link) with a new file of mode 0600 created exclusively,
// so the data never goes through a file someone else prepared. False, with errno saying why, when
// it cannot be created; a failure while writing is not reported.
bool ReplaceWithPrivateFile(const std::string& path, const std::string& data);

}  // namespace runtime_files
