#include "app/dispatcher.hpp"

namespace skelvan::app {

// Kept apart from the dispatcher so that code using only the Dispatcher does
// not pull in every command group.
CommandTable make_command_table() {
    CommandTable table;
    register_engine_commands(table);    // 1-11
    register_settings_commands(table);  // 12-16
    register_service_commands(table);   // 17-20
    return table;
}

}  // namespace skelvan::app
