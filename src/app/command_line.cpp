/*
 * Turns the argument vector into a CommandLine in one pass from index 1, or into an error at the
 * first argument it can't accept. Arguments that don't look like options are kept in order as
 * sources and aren't checked here. An option is split into a name and an inline value, then one of
 * two lambdas fetches its value or refuses one. Parsing only fills in fields, so a bad argument
 * after --help still fails the parse.
 */
#include "app/command_line.hpp"

#include <charconv>
#include <string_view>

#include <fmt/format.h>

namespace skelvan::app {

namespace {

// "ADDR:PORT" with a port from 0 to 65535; an IPv6 address goes in brackets.
bool valid_listen_address(std::string_view text) {
    // The last colon is the separator, so in [::1]:8080 the colons inside the brackets stay with
    // the address.
    auto colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size()) return false;
    std::string_view port = text.substr(colon + 1);
    unsigned value = 0;
    // from_chars stops at the first character that isn't a digit, so "80a" yields 80 with end
    // short of the text's end, which the next line refuses. 70000 parses and fails the range
    // check.
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    return ec == std::errc{} && end == port.data() + port.size() && value <= 65535;
}

}  // namespace

Result<CommandLine> parse_command_line(int argc, char** argv) {
    CommandLine options;
    bool only_sources = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // The empty test must come before front(), which is undefined on an empty view. A lone "-"
        // counts as a source.
        if (only_sources || arg.empty() || arg == "-" || arg.front() != '-') {
            options.sources.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            only_sources = true;
            continue;
        }
        // "--name value" and "--name=value" are both accepted for options with a value.
        std::string_view name = arg;
        std::optional<std::string_view> inline_value;
        // Only the first '=' splits, so --data-dir=a=b gives the value a=b. Short options aren't
        // split: -h=1 stays whole and ends as an unknown option.
        if (auto eq = arg.find('='); eq != std::string_view::npos && arg.substr(0, 2) == "--") {
            name = arg.substr(0, eq);
            inline_value = arg.substr(eq + 1);
        }
        // Without an inline value this advances i past the next argument, so call it at most once
        // per option.
        auto value = [&](std::string_view what) -> Result<std::string> {
            if (inline_value) return std::string(*inline_value);
            if (i + 1 >= argc) return make_error(fmt::format("{} needs {}", name, what));
            return std::string(argv[++i]);
        };
        auto no_value = [&]() -> Result<void> {
            if (inline_value) return make_error(fmt::format("{} takes no value", name));
            return {};
        };

        if (name == "--data-dir") {
            auto dir = value("a folder");
            if (!dir) return Error{dir.error()};
            // Catches both --data-dir= and a separate empty argument, which value() accepts.
            if (dir->empty()) return make_error("--data-dir needs a folder");
            options.data_dir = std::filesystem::path(*dir);
        } else if (name == "--network") {
            auto profile = value("a profile (loopback)");
            if (!profile) return Error{profile.error()};
            if (*profile != "loopback")
                return make_error(fmt::format(
                    "--network accepts only \"loopback\" (got \"{}\"); without the option the normal network "
                    "settings are used",
                    *profile));
            options.network = engine::NetworkProfile::loopback;
        } else if (name == "--headless") {
            if (auto ok = no_value(); !ok) return Error{ok.error()};
            options.headless = true;
        } else if (name == "--web-listen") {
            auto address = value("an address ADDR:PORT");
            if (!address) return Error{address.error()};
            if (!valid_listen_address(*address))
                return make_error(fmt::format(
                    "--web-listen expects ADDR:PORT, e.g. 127.0.0.1:8080 (got \"{}\")", *address));
            options.web_listen = *address;
        } else if (name == "--version") {
            if (auto ok = no_value(); !ok) return Error{ok.error()};
            options.show_version = true;
        } else if (name == "--help" || name == "-h") {
            if (auto ok = no_value(); !ok) return Error{ok.error()};
            options.show_help = true;
        } else {
            return make_error(fmt::format("unknown option: {}", arg));
        }
    }
    // A repeated option keeps its last value, while sources accumulate.
    return options;
}

std::string usage_text() {
    return "Usage: skelvan [OPTIONS] [MAGNET-LINK | FILE.torrent]...\n"
           "\n"
           "Options:\n"
           "  --data-dir DIR          use DIR as the data folder (settings, trackers, resume data, logs)\n"
           "  --network loopback      confine the engine to 127.0.0.1: ephemeral port, no DHT, LSD,\n"
           "                          UPnP or NAT-PMP, peers and trackers limited to 127.0.0.0/8\n"
           "  --headless              no window: serve the page and the commands over HTTP\n"
           "  --web-listen ADDR:PORT  address of the headless web interface (default 127.0.0.1:0)\n"
           "  --version               print the version and exit\n"
           "  --help                  print this help and exit\n"
           "\n"
           "Magnet links and .torrent paths open the add dialog (in the running instance if there is one).\n"
           "The environment variable SKELVAN_LOG overrides the log filter, e.g.\n"
           "  SKELVAN_LOG=info,skelvan=debug,libtorrent::dht=warn\n";
}

}  // namespace skelvan::app
