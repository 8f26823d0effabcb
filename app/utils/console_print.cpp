#include "app/utils/console_print.h"

#include <cstdio>
#include <string>
#include <utility>

#include "app/utils/log_redaction.h"

namespace vorn {
namespace {

ConsolePrinter& printerInForce() {
    static ConsolePrinter printer;
    return printer;
}

}  // namespace

void consolePrint(std::string_view message) {
    if (const auto& printer = printerInForce()) {
        printer(message);
    } else {
        plainConsolePrint(message);
    }
}

void plainConsolePrint(std::string_view message) {
    // The console is the one place where app diagnostics really leave the process.
    std::string line = redactSecrets(message);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

void setConsolePrinter(ConsolePrinter printer) {
    printerInForce() = std::move(printer);
}

}  // namespace vorn
