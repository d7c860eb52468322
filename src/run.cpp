#include "run.hpp"

#include <cstdio>
#include <iostream>

#include "app/command_line.hpp"
#include "web/headless.hpp"
#ifdef SKELVAN_HAS_SHELL
#include "shell/desktop.hpp"
#include "shell/display.hpp"
#endif

namespace skelvan {

int run(int argc, char** argv) {
    auto options = app::parse_command_line(argc, argv);
    if (!options) {
        std::cerr << options.error() << "\n\n" << app::usage_text();
        return 2;
    }
    if (options->show_help) {
        std::cout << app::usage_text();
        return 0;
    }
    if (options->show_version) {
        std::cout << "Skelvan " << app::k_version << "\n";
        return 0;
    }
    if (options->headless) return web::run_headless(*options);
#ifdef SKELVAN_HAS_SHELL
    // Qt would abort without a display; the same page in a browser still serves.
    if (!shell::display_available()) return web::run_headless(*options, web::HeadlessReason::no_display);
    return shell::run_desktop(*options, argc, argv);
#else
    std::cerr << "This build has no desktop shell; start it with --headless.\n";
    return 2;
#endif
}

}  // namespace skelvan
