// vorn_vpn_demo_service: a stand-in for the VPN service on this machine, for trying the app
// without an account. Prints its base URL as the first line, then one line per seed user, and
// serves until SIGINT or SIGTERM.
#include <glib-unix.h>
#include <glib.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "demo_service/demo_records.h"
#include "demo_service/demo_service.h"

namespace {

constexpr char kUsage[] =
    "usage: vorn_vpn_demo_service [--data FILE] [--listen 127.0.0.1:PORT]\n"
    "  --data FILE    seed the service from FILE (a JSON object with the arrays \"users\",\n"
    "                 \"servers\", \"plans\", \"devices\", \"audit_logs\", "
    "\"subscription_history\");\n"
    "                 the built-in demo seed otherwise\n"
    "  --listen ADDR  127.0.0.1:PORT to serve on; port 0 (the default) picks a free one\n";

struct Options {
    std::optional<std::string> dataFile;
    std::uint16_t port = 0;
};

// Only loopback: the demo has no TLS and hands out tokens for well-known passwords, so nothing
// outside this machine may reach it.
std::optional<std::uint16_t> loopbackPort(std::string_view address) {
    constexpr std::string_view host = "127.0.0.1:";
    guint64 port = 0;
    if (address.substr(0, host.size()) != host ||
        !g_ascii_string_to_unsigned(std::string(address.substr(host.size())).c_str(), 10, 0, 65535,
                                    &port, nullptr)) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(port);
}

// Reads the arguments in pairs of option and value. Nullopt makes main print the usage text; when
// an option is repeated, the last value wins.
std::optional<Options> parseOptions(int argc, char** argv) {
    Options options;
    for (int index = 1; index < argc; ++index) {
        const std::string_view option = argv[index];
        // Both options take a value, so a last argument standing alone is an error whatever it
        // says.
        if (index + 1 >= argc) {
            return std::nullopt;
        }
        const char* value = argv[++index];
        if (option == "--data") {
            options.dataFile = value;
        } else if (option == "--listen") {
            const std::optional<std::uint16_t> port = loopbackPort(value);
            if (!port) {
                std::cerr << "vorn_vpn_demo_service: --listen takes 127.0.0.1:PORT\n";
                return std::nullopt;
            }
            options.port = *port;
        } else {
            return std::nullopt;
        }
    }
    return options;
}

std::optional<std::string> readFile(const std::string& path) {
    gchar* contents = nullptr;
    gsize length = 0;
    GError* error = nullptr;
    // The reason is printed here, where GLib's error is at hand, so main only has to exit on
    // nullopt.
    if (!g_file_get_contents(path.c_str(), &contents, &length, &error)) {
        std::cerr << "vorn_vpn_demo_service: " << error->message << "\n";
        g_error_free(error);
        return std::nullopt;
    }
    // Built with the length, so a NUL byte in the file does not cut the text short and the parser
    // sees all of it.
    std::string text(contents, length);
    g_free(contents);
    return text;
}

// Runs as a main loop source rather than inside the signal handler itself, so calling into GLib is
// allowed here.
gboolean quit(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

void printSignIns(const vorn::Json& users) {
    for (const vorn::Json& user : users) {
        // Comparing JSON values means an absent "is_admin" counts as false and only a real true
        // marks an administrator.
        const bool admin = user.value("is_admin", vorn::Json(false)) == vorn::Json(true);
        std::cout << (admin ? "administrator" : "user") << " code "
                  << vorn::demo::textOf(user, "code") << " e-mail "
                  << vorn::demo::textOf(user, "email") << " password "
                  << vorn::demo::textOf(user, "password") << "\n";
    }
}

}  // namespace

// Exits with 2 for a bad command line, 1 when the data file, the seed or the server fails, and 0
// after a signal has ended the loop.
int main(int argc, char** argv) {
    const std::optional<Options> options = parseOptions(argc, argv);
    if (!options) {
        std::cerr << kUsage;
        return 2;
    }
    // Stays empty without --data, which makes DemoService fall back to the built-in seed.
    std::optional<std::string> seedText;
    if (options->dataFile) {
        seedText = readFile(*options->dataFile);
        if (!seedText) {
            return 1;
        }
    }
    try {
        const vorn::demo::DemoService service(seedText, options->port);
        // The null context means the global default one. No other context is pushed in main, so it
        // is also the thread-default context that the service was created on, and running this
        // loop is what gets requests answered.
        GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
        g_unix_signal_add(SIGINT, quit, loop);
        g_unix_signal_add(SIGTERM, quit, loop);
        std::cout << service.baseUrl() << "\n";
        printSignIns(service.seedUsers());
        // The loop blocks from here on, and output to a pipe is buffered, so without the flush a
        // program waiting for the base URL would not see it.
        std::cout.flush();
        g_main_loop_run(loop);
        g_main_loop_unref(loop);
    } catch (const vorn::demo::SeedError& error) {
        // SeedError is a std::exception too, so its handler has to come before the general one for
        // the message to name the seed's source.
        std::cerr << "vorn_vpn_demo_service: seed " << options->dataFile.value_or("(built in)")
                  << ": " << error.what() << "\n";
        return 1;
    } catch (const std::exception& error) {
        std::cerr << "vorn_vpn_demo_service: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
