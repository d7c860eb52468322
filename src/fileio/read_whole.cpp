/*
 * Loads a file of known size into one uninitialised heap block with a single read.
 */
#include "fileio/read_whole.hpp"

#include <fstream>

#include "base/huge_pages.hpp"

namespace skelvan::fileio {

std::optional<FileBytes> read_whole_file(const std::filesystem::path& path, std::uintmax_t size) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    FileBytes out;
    out.size = std::size_t(size);
    // Default-initialised: the read below writes every byte.
    out.data.reset(new char[out.size == 0 ? 1 : out.size]);
    advise_huge_pages(out.data.get(), out.size);
    in.read(out.data.get(), std::streamsize(out.size));
    // A file that has shrunk since it was measured gives a short count and no result; one that has
    // grown is cut at `size`.
    if (std::uintmax_t(in.gcount()) != size) return std::nullopt;
    return out;
}

}  // namespace skelvan::fileio
