// What C++ lab tests need from the lab machine they run on (inside the client namespace): the
// lab's values from the environment, commands and their output, and the route snapshot that is
// the oracle for "nothing left behind".
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace lab {

// A value the lab script passed in the environment, empty when it did not.
inline std::string labValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Runs a shell command and returns its standard output and error.
inline std::string run(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        size_t count = 0;
        while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            output.append(buffer, count);
        }
        pclose(pipe);
    }
    return output;
}

inline std::string routeSnapshot() {
    return run("ip -4 route show table all; ip -6 route show table all; ip rule; ip -6 rule");
}

inline std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace lab
