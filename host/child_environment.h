// What the engine's children get for an environment, fixed before the engine's worker needs it.
// The main thread changes the process environment whenever it likes (the app sets LANGUAGE and
// the locale), and reading it on the worker at the same time (getenv, a PATH search, fork/exec
// with `environ`) is a data race: so the worker only ever reads one of these.
#pragma once

#include <memory>
#include <string>
#include <vector>

class ChildEnvironment {
  public:
    // The process environment as it is now. Call it on the main thread.
    static ChildEnvironment Capture();

    // Entries of the form NAME=VALUE.
    explicit ChildEnvironment(std::vector<std::string> entries);

    // NULL-terminated, for execve; valid as long as this object (or a copy) lives.
    char* const* envp() const { return pointers_.data(); }

    // The value of NAME, or nullptr.
    const char* Find(const std::string& name) const;

    // Where `program` is found on this environment's PATH, as execvp would search it (an empty
    // PATH entry is the working directory); empty when it is nowhere.
    std::string FindProgram(const std::string& program) const;

  private:
    // Shared, so copies point into the same strings and their pointers stay valid.
    std::shared_ptr<const std::vector<std::string>> entries_;
    std::vector<char*> pointers_;
};
