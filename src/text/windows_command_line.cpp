/*
 * Builds one command-line string from a program path and argument strings, holding back each run
 * of backslashes until the character after it decides how many are written.
 */
#include "text/windows_command_line.hpp"

namespace skelvan::text {

std::string windows_quote_argument(std::string_view argument) {
    std::string line;
    line.reserve(argument.size() + 2);
    line += '"';
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // An argument a\"b has one backslash before its quote and gets three.
        if (c == '"') line.append(backslashes * 2 + 1, '\\');
        else line.append(backslashes, '\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, '\\');
    line += '"';
    return line;
}

std::string windows_command_line(std::string_view program, const std::vector<std::string>& arguments) {
    std::string line;
    line += '"';
    line += program;
    line += '"';
    for (const auto& argument : arguments) {
        line += ' ';
        line += windows_quote_argument(argument);
    }
    return line;
}

}  // namespace skelvan::text
