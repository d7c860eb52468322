#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/huge_pages.hpp"

namespace skelvan::commands {

// A result whose JSON text is written already, for answers so large that
// their JSON tree would cost several times the text (a preview of 100,000
// files). It travels as a binary value of this subtype; front ends send it
// through result_text, which passes the text on unchanged.
inline constexpr std::uint8_t k_json_text_subtype = 0x4a;  // 'J'

inline nlohmann::ordered_json json_text_result(std::vector<std::uint8_t>&& text) {
    return nlohmann::ordered_json::binary(std::move(text), k_json_text_subtype);
}

inline bool is_json_text(const nlohmann::ordered_json& value) {
    return value.is_binary() && value.get_binary().has_subtype() &&
           value.get_binary().subtype() == k_json_text_subtype;
}

// Appends the JSON text of a command's result as the page receives it.
inline void append_result_text(std::string& out, const nlohmann::ordered_json& value) {
    if (is_json_text(value)) {
        // As a pointer range: appending the vector's iterators would first
        // copy them into a temporary string (15 MB for a large preview).
        // Fresh space for it is asked for in huge pages before it is written.
        const auto& bytes = value.get_binary();
        if (out.capacity() - out.size() < bytes.size()) out.reserve(out.size() + bytes.size());
        advise_huge_pages(out.data() + out.size(), bytes.size());
        out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return;
    }
    out += value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

inline std::string result_text(const nlohmann::ordered_json& value) {
    std::string out;
    append_result_text(out, value);
    return out;
}

}  // namespace skelvan::commands
