// trackers.txt reader. parse_tracker_file: every entry is a trimmed,
// non-empty, one-line, non-comment text, and the file the store writes
// (entries joined by '\n') reads back as the same list. TrackerStore::load
// on a scratch data folder: a readable UTF-8 file with entries gives those
// entries, anything else the built-in list (written back to the file).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/tracker_store.hpp"
#include "fileio/atomic_file.hpp"
#include "text/utf8.hpp"

namespace fs = std::filesystem;
using skelvan::engine::default_trackers;
using skelvan::engine::parse_tracker_file;
using skelvan::engine::TrackerStore;

namespace {

[[noreturn]] void fail(const char* what, std::string_view detail) {
    std::fprintf(stderr, "fuzz_trackers: %s\n%.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

std::string join_lines(const std::vector<std::string>& list) {
    std::string out;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0) out += '\n';
        out += list[i];
    }
    return out;
}

// A data folder of our own for the whole run; tmpfs when there is one, as
// the store syncs every write.
const fs::path& scratch_dir() {
    static const fs::path dir = [] {
        std::error_code ec;
        fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string pattern = (base / "skelvan-fuzz-trackers-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) fail("cannot create a scratch folder", pattern);
        static const fs::path made = pattern;
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(made, ignored);
        });
        return made;
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const auto list = parse_tracker_file(text);
    for (const auto& entry : list) {
        if (entry.empty()) fail("empty entry", text);
        if (entry.front() == '#') fail("comment kept as an entry", entry);
        if (entry.find('\n') != std::string::npos) fail("entry spans lines", entry);
        if (skelvan::text::is_valid_utf8(entry) && skelvan::text::trim_whitespace(entry) != entry)
            fail("entry not trimmed", entry);
    }
    if (parse_tracker_file(join_lines(list)) != list) fail("the written list reads back different", text);

    const fs::path& dir = scratch_dir();
    const fs::path file = dir / "trackers.txt";
    if (auto written = skelvan::fileio::write_file_atomic(file, text); !written)
        fail("cannot write the scratch file", written.error());
    const auto loaded = TrackerStore::load(dir)->get();
    const bool usable = skelvan::text::is_valid_utf8(text) && !list.empty();
    if (loaded != (usable ? list : default_trackers()))
        fail("load gives another list than the file holds", text);
    return 0;
}
