/*
 * Keeps a private copy of the environment strings, lays the pointer array for execve over them,
 * and answers lookups from that copy alone. FindProgram takes PATH through Find, then tests each
 * candidate on disk at the time of the call. Changes made to environ after Capture do not show
 * here.
 */
#include "host/child_environment.h"

#include <sys/stat.h>
#include <unistd.h>

#include <utility>

extern char** environ;

namespace {

// What execvp would run: a directory that grants search rights is not a program.
bool IsProgram(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

}  // namespace

ChildEnvironment ChildEnvironment::Capture() {
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        entries.emplace_back(*entry);
    }
    return ChildEnvironment(std::move(entries));
}

ChildEnvironment::ChildEnvironment(std::vector<std::string> entries)
    : entries_(std::make_shared<const std::vector<std::string>>(std::move(entries))) {
    for (const std::string& entry : *entries_) {
        // The const vector never grows or moves its strings, which keeps these pointers good for
        // each copy that shares it.
        pointers_.push_back(const_cast<char*>(entry.c_str()));
    }
    pointers_.push_back(nullptr);
}

const char* ChildEnvironment::Find(const std::string& name) const {
    // With the "=" included, a search for PATH cannot match PATHEXT=x.
    const std::string prefix = name + "=";
    for (const std::string& entry : *entries_) {
        if (entry.compare(0, prefix.size(), prefix) == 0) {
            return entry.c_str() + prefix.size();
        }
    }
    return nullptr;
}

std::string ChildEnvironment::FindProgram(const std::string& program) const {
    if (program.empty()) {
        return {};
    }
    if (program.find('/') != std::string::npos) {
        return IsProgram(program) ? program : std::string();
    }
    const char* path = Find("PATH");
    const std::string search = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = search.find(':', begin);
        // "/a::/b" gives "/a", "" and "/b"; a trailing colon gives one last empty entry, tried as
        // "./program".
        std::string dir = search.substr(begin, end == std::string::npos ? end : end - begin);
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
        if (IsProgram(candidate)) {
            return candidate;
        }
        if (end == std::string::npos) {
            return {};
        }
        begin = end + 1;
    }
}
