#pragma once

#include <string>
#include <string_view>
#include <vector>

// Names that Windows refuses to create, mapped to names it accepts. Pure text
// functions on UTF-8, usable on every platform (the engine applies them to the
// files of a torrent only on Windows builds).
namespace skelvan::text {

// One path component: each of <>:"|?*\ / and control characters becomes '_';
// trailing dots and spaces become '_'; a reserved device name (CON, PRN, AUX,
// NUL, COM1-9, LPT1-9, CONIN$, CONOUT$, with or without an extension, any case)
// gets a leading '_'. Returned unchanged when Windows accepts it.
std::string windows_safe_name(std::string_view component);

// A relative path ('/' or '\' separated): each component mapped as above,
// joined with '/'. Empty components and "." / ".." are left to the caller.
std::string windows_safe_path(std::string_view path);

// The files of one torrent: each path mapped as above, and a mapped path that
// would land on another file of the list (compared ignoring ASCII case, as
// Windows does) numbered " (2)", " (3)", ... before its extension. Paths that
// need no change come back as given, with '/' separators.
std::vector<std::string> windows_safe_paths(const std::vector<std::string>& paths);

}  // namespace skelvan::text
