// config.json reader: any text is refused with a message or read into an
// AppConfig; a config that reads writes out and reads back the same, and
// writing that again gives the same bytes (the file is stable on disk).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "models/app_config.hpp"

using skelvan::models::parse_app_config;
using skelvan::models::write_app_config;

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "fuzz_config: %s\n%s\n", what, detail.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto config = parse_app_config(text);
    if (!config) {
        if (config.error().empty()) fail("refused without a message", std::string(text));
        return 0;
    }
    std::string written;
    try {
        written = write_app_config(*config);
    } catch (const nlohmann::json::exception& e) {
        // The reader only lets UTF-8 strings through, so writing cannot fail.
        fail("a config that was read cannot be written", e.what());
    }
    auto again = parse_app_config(written);
    if (!again) fail("the written config does not read back", again.error() + "\n" + written);
    if (!(*again == *config)) fail("the written config reads back different", written);
    if (write_app_config(*again) != written) fail("writing is not stable", written);
    return 0;
}
