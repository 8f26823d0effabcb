// Files that the host keeps under /tmp, a directory every local user can write to. Each opens
// with O_NOFOLLOW, so a symbolic link planted at one of our fixed names never redirects a write
// (or a read) to another file, and everything it creates is readable by its owner only.
#pragma once

#include <cstddef>
#include <string>

namespace runtime_files {

// Opens (creating with mode 0600) for appending; -1 on failure. Async-signal-safe, so a forked
// child may call it before exec.
int OpenForAppend(const char* path);

// One line (the text and a line feed), by open-append-close; a failed open drops the line.
void AppendLine(const std::string& path, const std::string& text);

// Empties the file (creating it with mode 0600); failures are ignored.
void Truncate(const std::string& path);

// At most the last `max_bytes` bytes, unchanged; empty when the file cannot be opened.
std::string ReadTail(const std::string& path, std::size_t max_bytes);

// Replaces whatever is at `path` (file or link) with a new file of mode 0600 created exclusively,
// so the data never goes through a file someone else prepared. False when it cannot be created;
// a failure while writing is not reported.
bool ReplaceWithPrivateFile(const std::string& path, const std::string& data);

}  // namespace runtime_files
