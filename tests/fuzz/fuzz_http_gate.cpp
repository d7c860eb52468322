// Raw bytes as the start of a request: the head parser and every decision of
// the request gate (framing, Host, Origin, token, body limit), and the
// excerpt helper used in error texts and log lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "web/access_control.hpp"
#include "web/http_gate.hpp"
#include "web/listen_address.hpp"

namespace {

const skelvan::web::RequestGate& gate() {
    static const skelvan::web::RequestGate instance(
        skelvan::web::AccessPolicy(skelvan::web::ListenAddress{"127.0.0.1", 8080}, 8080,
                                   "00112233445566778899aabbccddeeff"),
        1024 * 1024);
    return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto verdict = skelvan::web::check_request_bytes(gate(), bytes, "127.0.0.1");
    if (verdict) {
        using Action = skelvan::web::GateVerdict::Action;
        // A refusal always has a status and a short text that names nothing
        // the client sent.
        if (verdict->action == Action::refuse && (verdict->status < 400 || verdict->text.size() > 200))
            std::abort();
        if (verdict->action == Action::pass && verdict->status != 0) std::abort();
    }
    const auto target = skelvan::web::split_target(bytes);
    (void)skelvan::web::query_value(target.query, "token");
    return 0;
}
