#pragma once

#include <string>
#include <string_view>
#include <vector>

// Command lines for CreateProcessW, built on every platform as UTF-8 text so
// that the quoting is tested everywhere.
namespace skelvan::text {

// One argument quoted so that CommandLineToArgvW (and the C runtime's
// argv parsing) gives it back unchanged: always inside double quotes, a quote
// preceded by 2n+1 backslashes, backslashes before a quote or the closing quote
// doubled, other backslashes left alone.
std::string windows_quote_argument(std::string_view argument);

// The program and its arguments as one command line. The program name is
// quoted without backslash escaping: the program part of the line is read up
// to the next quote, backslashes are path separators there, and Windows file
// names cannot contain a quote.
std::string windows_command_line(std::string_view program, const std::vector<std::string>& arguments);

}  // namespace skelvan::text
