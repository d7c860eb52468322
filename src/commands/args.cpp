/*
 * Turns the members of a JSON argument object into typed values and keeps the first failure as
 * text. The public readers hand a lambda to take, which runs the matching free function unless an
 * earlier read has failed. Those functions look the key up, check its JSON type and return the
 * value or an error built by bad. The optional forms ask not_given first, then use the required
 * form or check the value themselves. A failed read still yields a default, so the values count
 * only once finish has returned them.
 */
#include "commands/args.hpp"

#include <cstdint>
#include <limits>

#include <fmt/format.h>

namespace skelvan::commands {

namespace {

using nlohmann::json;

// Shows a rejected value as its type name and JSON, so the text 5 appears as `string "5"`. Null is
// answered early because both parts would be the same word.
std::string describe(const json& value) {
    if (value.is_null()) return "null";
    // The replace handler substitutes invalid UTF-8, where the default strict one would throw
    // while an error is being built.
    std::string shown = value.dump(-1, ' ', false, json::error_handler_t::replace);
    // A dump of 61 bytes becomes 57 bytes plus three dots, 60 in all; one of exactly 60 stays
    // whole.
    if (shown.size() > 60) shown = shown.substr(0, 57) + "...";
    return fmt::format("{} {}", value.type_name(), shown);
}

// A JSON number that is a whole, non-negative value fitting std::size_t.
std::optional<std::size_t> as_id(const json& value) {
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        // Matters where std::size_t is narrower than 64 bits: with 32 bits, 4294967296 would
        // otherwise be cast to 0.
        if (v > std::numeric_limits<std::size_t>::max()) return std::nullopt;
        return static_cast<std::size_t>(v);
    }
    // Parsed non-negative integers are stored as unsigned and handled above, so this serves values
    // built in C++ from signed integers. Negative numbers fall through to nullopt, and so does
    // 5.0, which is stored as a float.
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
        return static_cast<std::size_t>(value.get<std::int64_t>());
    return std::nullopt;
}

// The parameters take the command first, but the text names the key first.
Error bad(const std::string& command, std::string_view key, const std::string& reason) {
    return make_error(fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason));
}

Error missing(const std::string& command, std::string_view key) {
    return bad(command, key, fmt::format("missing required key `{}`", key));
}

// The value under `key`, or null when the key is absent.
const json* find(const json& object, std::string_view key) {
    // On a JSON value that is not an object, find returns end(), so arguments given as an array or
    // null make the key look absent instead of throwing.
    auto it = object.find(std::string(key));
    return it == object.end() ? nullptr : &*it;
}

// Absent or null: the optional argument is not given.
bool not_given(const json& object, std::string_view key) {
    const json* value = find(object, key);
    return value == nullptr || value->is_null();
}

// Only an absent key counts as missing; an explicit null reaches as_id and is reported as "got
// null".
Result<std::size_t> read_id(const std::string& command, const json& object, std::string_view key) {
    const json* found = find(object, key);
    if (found == nullptr) return missing(command, key);
    const json& value = *found;
    if (auto id = as_id(value)) return *id;
    return bad(command, key, "expected a non-negative integer, got " + describe(value));
}

Result<bool> read_boolean(const std::string& command, const json& object, std::string_view key) {
    const json* found = find(object, key);
    if (found == nullptr) return missing(command, key);
    const json& value = *found;
    if (value.is_boolean()) return value.get<bool>();
    return bad(command, key, "expected a boolean, got " + describe(value));
}

Result<std::string> read_text(const std::string& command, const json& object, std::string_view key) {
    const json* found = find(object, key);
    if (found == nullptr) return missing(command, key);
    const json& value = *found;
    if (value.is_string()) return value.get<std::string>();
    return bad(command, key, "expected a string, got " + describe(value));
}

Result<std::vector<std::size_t>> read_id_list(const std::string& command, const json& object,
                                              std::string_view key) {
    const json* found = find(object, key);
    if (found == nullptr) return missing(command, key);
    const json& value = *found;
    if (!value.is_array())
        return bad(command, key, "expected an array of non-negative integers, got " + describe(value));
    std::vector<std::size_t> out;
    out.reserve(value.size());
    // One bad element refuses the whole list: [1, -2, 3] fails with "found number -2". An empty
    // array gives an empty list, and order and duplicates are kept.
    for (const auto& item : value) {
        auto id = as_id(item);
        if (!id)
            return bad(command, key, "expected an array of non-negative integers, found " + describe(item));
        out.push_back(*id);
    }
    return out;
}

Result<std::vector<std::string>> read_text_list(const std::string& command, const json& object,
                                                std::string_view key) {
    const json* found = find(object, key);
    if (found == nullptr) return missing(command, key);
    const json& value = *found;
    if (!value.is_array()) return bad(command, key, "expected an array of strings, got " + describe(value));
    std::vector<std::string> out;
    out.reserve(value.size());
    for (const auto& item : value) {
        if (!item.is_string())
            return bad(command, key, "expected an array of strings, found " + describe(item));
        out.push_back(item.get<std::string>());
    }
    return out;
}

Result<models::AppConfig> read_app_config(const std::string& command, const json& object,
                                          std::string_view key) {
    const json* found = find(object, key);
    if (found == nullptr) return missing(command, key);
    const json& value = *found;
    auto config = models::app_config_from_json(value);
    // The reason comes from app_config_from_json; bad adds the command and key in front of it.
    if (!config) return bad(command, key, config.error());
    return std::move(*config);
}

Result<std::optional<std::string>> read_optional_text(const std::string& command, const json& object,
                                                      std::string_view key) {
    if (not_given(object, key)) return std::optional<std::string>{};
    auto value = read_text(command, object, key);
    // Rewrapped because the two Result types differ. The text passes unchanged, since read_text
    // has already put the command and key in it.
    if (!value) return Error{value.error()};
    return std::optional<std::string>{std::move(*value)};
}

Result<std::optional<bool>> read_optional_boolean(const std::string& command, const json& object,
                                                  std::string_view key) {
    if (not_given(object, key)) return std::optional<bool>{};
    auto value = read_boolean(command, object, key);
    if (!value) return Error{value.error()};
    return std::optional<bool>{*value};
}

Result<std::optional<std::vector<std::size_t>>> read_optional_id_list(const std::string& command,
                                                                      const json& object,
                                                                      std::string_view key) {
    // An absent key and an empty array stay distinct: an empty optional for the first, an optional
    // holding an empty list for the second.
    if (not_given(object, key)) return std::optional<std::vector<std::size_t>>{};
    auto value = read_id_list(command, object, key);
    if (!value) return Error{value.error()};
    return std::optional<std::vector<std::size_t>>{std::move(*value)};
}

Result<std::optional<double>> read_optional_non_negative_number(const std::string& command, const json& object,
                                                              std::string_view key) {
    if (not_given(object, key)) return std::optional<double>{};
    // find cannot return null here, because not_given has already answered for an absent key.
    const json& value = *find(object, key);
    if (value.is_number() && value.get<double>() >= 0) return std::optional<double>{value.get<double>()};
    return bad(command, key, "expected null or a number of 0 or more, got " + describe(value));
}

Result<std::optional<std::uint64_t>> read_optional_count(const std::string& command, const json& object,
                                                         std::string_view key) {
    if (not_given(object, key)) return std::optional<std::uint64_t>{};
    const json& value = *find(object, key);
    // as_id takes integers only, so 2.0 is refused here although read_optional_non_negative_number
    // accepts it.
    if (auto n = as_id(value)) return std::optional<std::uint64_t>{*n};
    return bad(command, key, "expected null or a non-negative integer, got " + describe(value));
}

Result<std::optional<std::size_t>> read_optional_id(const std::string& command, const json& object,
                                                   std::string_view key) {
    if (not_given(object, key)) return std::optional<std::size_t>{};
    auto value = read_id(command, object, key);
    if (!value) return Error{value.error()};
    return std::optional<std::size_t>{*value};
}

}  // namespace

// An absent key gives null, not an error; parsed turns that null into the missing-key text.
const json* ArgReader::find_required(std::string_view key) const { return find(m_object, key); }

Error ArgReader::invalid(std::string_view key, const std::string& reason) const {
    return bad(m_command, key, reason);
}

std::optional<std::size_t> ArgReader::optional_id(std::string_view key) {
    return take<std::optional<std::size_t>>([&] { return read_optional_id(m_command, m_object, key); });
}

ArgReader::ArgReader(std::string command, const nlohmann::json& object)
    : m_command(std::move(command)), m_object(object) {}

// The read is wrapped in a lambda so that take can skip it after an earlier failure. It runs
// before take returns, so capturing key by reference is enough.
std::size_t ArgReader::id(std::string_view key) {
    return take<std::size_t>([&] { return read_id(m_command, m_object, key); });
}

bool ArgReader::boolean(std::string_view key) {
    return take<bool>([&] { return read_boolean(m_command, m_object, key); });
}

std::string ArgReader::text(std::string_view key) {
    return take<std::string>([&] { return read_text(m_command, m_object, key); });
}

std::vector<std::size_t> ArgReader::id_list(std::string_view key) {
    return take<std::vector<std::size_t>>([&] { return read_id_list(m_command, m_object, key); });
}

std::vector<std::string> ArgReader::text_list(std::string_view key) {
    return take<std::vector<std::string>>([&] { return read_text_list(m_command, m_object, key); });
}

models::AppConfig ArgReader::app_config(std::string_view key) {
    return take<models::AppConfig>([&] { return read_app_config(m_command, m_object, key); });
}

// An empty result can mean an absent key, a null, or a read skipped or failed; only finish tells
// failure apart from the other two.
std::optional<std::string> ArgReader::optional_text(std::string_view key) {
    return take<std::optional<std::string>>([&] { return read_optional_text(m_command, m_object, key); });
}

std::optional<bool> ArgReader::optional_boolean(std::string_view key) {
    return take<std::optional<bool>>([&] { return read_optional_boolean(m_command, m_object, key); });
}

std::optional<std::vector<std::size_t>> ArgReader::optional_id_list(std::string_view key) {
    return take<std::optional<std::vector<std::size_t>>>(
        [&] { return read_optional_id_list(m_command, m_object, key); });
}

std::optional<double> ArgReader::optional_non_negative_number(std::string_view key) {
    return take<std::optional<double>>(
        [&] { return read_optional_non_negative_number(m_command, m_object, key); });
}

std::optional<std::uint64_t> ArgReader::optional_count(std::string_view key) {
    return take<std::optional<std::uint64_t>>([&] { return read_optional_count(m_command, m_object, key); });
}

}  // namespace skelvan::commands
