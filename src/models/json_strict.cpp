/*
 * Parses JSON text into a tree while enforcing two extra rules. The library's parser reports each
 * token to StrictSax, which checks depth and keys and then passes the token on to the library's
 * tree builder. A callback that returns false stops the parse, and the message it left behind
 * becomes the error of the result.
 */
#include "models/json_strict.hpp"

#include <string>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

namespace skelvan::models {

namespace {

using nlohmann::json;

// Builds the DOM through nlohmann's own SAX builder while checking what the
// plain parser lets through: a key repeated in one object, and nesting deeper
// than the limit (the parser is iterative, but dump() and our readers recurse).
class StrictSax {
public:
    StrictSax(json& result, int max_depth) : m_builder(result, false), m_max_depth(max_depth) {}

    bool null() { return m_builder.null(); }
    bool boolean(bool v) { return m_builder.boolean(v); }
    bool number_integer(json::number_integer_t v) { return m_builder.number_integer(v); }
    bool number_unsigned(json::number_unsigned_t v) { return m_builder.number_unsigned(v); }
    bool number_float(json::number_float_t v, const json::string_t& s) {
        return m_builder.number_float(v, s);
    }
    bool string(json::string_t& v) { return m_builder.string(v); }
    bool binary(json::binary_t& v) { return m_builder.binary(v); }

    bool start_object(std::size_t n) {
        if (!enter()) return false;
        m_keys.emplace_back();
        return m_builder.start_object(n);
    }
    // Only the innermost open object's set is consulted: in {"a":{"a":1},"a":2} the inner "a" is
    // accepted, and the second outer "a" stops the parse.
    bool key(json::string_t& k) {
        if (!m_keys.back().insert(k).second) {
            m_error = fmt::format("duplicate key \"{}\"", k);
            return false;
        }
        return m_builder.key(k);
    }
    bool end_object() {
        m_keys.pop_back();
        --m_depth;
        return m_builder.end_object();
    }
    // Arrays count towards the depth but have no keys, so no set is pushed for them.
    bool start_array(std::size_t n) {
        if (!enter()) return false;
        return m_builder.start_array(n);
    }
    bool end_array() {
        --m_depth;
        return m_builder.end_array();
    }

    bool parse_error(std::size_t position, const std::string& last_token,
                     const nlohmann::detail::exception& ex) {
        // Keeps the message instead of throwing; returning false ends the parse.
        m_error = ex.what();
        return false;
    }

    const std::string& error() const { return m_error; }

private:
    bool enter() {
        // With a limit of 64, the 64th nested bracket is accepted and the 65th fails. The count
        // isn't restored on failure, as the parse ends there.
        if (++m_depth > m_max_depth) {
            m_error = fmt::format("JSON nested deeper than {} levels", m_max_depth);
            return false;
        }
        return true;
    }

    nlohmann::detail::json_sax_dom_parser<json> m_builder;
    // One set per open object, the innermost last; start_object and end_object keep them paired.
    std::vector<std::unordered_set<std::string>> m_keys;
    std::string m_error;
    int m_depth = 0;
    int m_max_depth;
};

}  // namespace

Result<nlohmann::json> parse_json_strict(std::string_view text, int max_depth) {
    json result;
    StrictSax sax(result, max_depth);
    bool ok = false;
    try {
        // The `true` refuses text left over after the value, and the `false` makes comments a
        // syntax error.
        ok = json::sax_parse(text.begin(), text.end(), &sax, json::input_format_t::json, true, false);
    } catch (const std::exception& e) {
        return make_error(e.what());
    }
    // A callback can fail without leaving a message, hence the general text.
    if (!ok) return make_error(sax.error().empty() ? std::string("invalid JSON") : sax.error());
    return result;
}

}  // namespace skelvan::models
