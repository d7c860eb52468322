// Bytes as the session folder may hold them after a crash, a bad disk or a
// hand edit: the index, a resume file and a torrent record are read exactly
// as the restore at start reads them. None may crash or hang, and a record
// that reads back must survive a write/read round trip unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/session/resume_format.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace skelvan::engine;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);

    (void)read_index_file(bytes);
    (void)read_resume_file(bytes);
    if (auto record = read_torrent_record(bytes)) {
        auto again = read_torrent_record(write_torrent_record(*record));
        if (!again || !(*again == *record)) std::abort();
    }
    return 0;
}
