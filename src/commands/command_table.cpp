/*
 * Keeps commands in registration order and finds them by name with a linear scan;
 * make_command_table fills one table by running each group's register function in turn.
 */
#include <utility>

#include "commands/command.hpp"

namespace skelvan::commands {

void CommandTable::add(Command command) { m_commands.push_back(std::move(command)); }

const Command* CommandTable::find(std::string_view name) const {
    for (const auto& command : m_commands)
        if (command.name == name) return &command;
    // Null tells the caller that no row has this name.
    return nullptr;
}

CommandTable make_command_table() {
    CommandTable table;
    register_engine_commands(table);    // 1-11
    register_settings_commands(table);  // 12-16
    register_service_commands(table);   // 17-20
    register_add_commands(table);       // add_torrent_trackers, get_free_space
    register_network_commands(table);   // alternative limits, seeding goals, queue, interfaces
    return table;
}

}  // namespace skelvan::commands
