#include "fileio/free_space.hpp"

#include <system_error>

#include "text/paths.hpp"
#include "text/utf8.hpp"

namespace fs = std::filesystem;

namespace skelvan::fileio {

Result<std::uint64_t> free_space(const fs::path& path) {
    if (path.empty()) return make_error("No folder given");
    // A relative path would be measured from the server's working folder,
    // which the user never chose.
    if (!path.is_absolute())
        return make_error("Not an absolute path: " + text::short_prefix(text::path_to_utf8(path)));
    std::error_code ec;
    fs::path at = path.lexically_normal();
    while (!fs::is_directory(at, ec)) {
        if (!at.has_relative_path()) break;  // the root: let space() say why
        at = at.parent_path();
    }
    const fs::space_info info = fs::space(at, ec);
    if (ec) return make_error(ec.message());
    return std::uint64_t(info.available);
}

}  // namespace skelvan::fileio
