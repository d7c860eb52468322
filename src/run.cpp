/*
 * Turns the process arguments into UTF-8, parses them and picks one front end, returning its exit
 * status. Parse errors, help and version are settled first, so they need neither a display nor a
 * desktop build. An explicit headless request comes next and works in every build. Which desktop
 * route follows is fixed at compile time by the two macros.
 */
#include "run.hpp"

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "app/arguments.hpp"
#include "app/command_line.hpp"
#include "web/headless.hpp"
#ifdef SKELVAN_DESKTOP_EXEC
#include "desktop_exec.hpp"
#endif
#ifdef SKELVAN_HAS_SHELL
#include "shell/desktop.hpp"
#include "shell/display.hpp"
#endif

namespace skelvan {

int run(int argc, char** argv) {
    std::vector<std::string> arguments = app::utf8_arguments(argc, argv);
    std::vector<char*> utf8_argv;
    // The pointers refer to the strings' own buffers, so `arguments` must not change or go out of
    // scope while `utf8_argv` is in use.
    for (auto& a : arguments) utf8_argv.push_back(a.data());
    utf8_argv.push_back(nullptr);
    // The count leaves out the closing null: two arguments give a count of 2 and three pointers.
    auto options = app::parse_command_line(static_cast<int>(arguments.size()), utf8_argv.data());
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
#ifdef SKELVAN_DESKTOP_EXEC
    // Reached again only on failure, so whatever exec_desktop returns is reported as the reason.
    const std::string failure = exec_desktop(argv);
    std::cerr << "Cannot start the desktop program: " << failure << "\n";
    return 101;
#elif defined(SKELVAN_HAS_SHELL)
    // Qt would abort without a display; the same page in a browser still serves.
    if (!shell::display_available()) return web::run_headless(*options, web::HeadlessReason::no_display);
    return shell::run_desktop(*options, argc, argv);
#else
    std::cerr << "This build has no desktop shell; start it with --headless.\n";
    return 2;
#endif
}

}  // namespace skelvan
