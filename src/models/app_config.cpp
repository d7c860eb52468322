#include "models/app_config.hpp"

#include <fmt/format.h>

#include "models/json_strict.hpp"

namespace skelvan::models {

std::string default_language() { return "en"; }
std::string default_theme() { return "dark"; }

nlohmann::ordered_json to_json(const AppConfig& v) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["download_dir"] = v.download_dir;
    j["download_limit_kbps"] =
        v.download_limit_kbps ? nlohmann::ordered_json(*v.download_limit_kbps) : nullptr;
    j["upload_limit_kbps"] = v.upload_limit_kbps ? nlohmann::ordered_json(*v.upload_limit_kbps) : nullptr;
    j["close_to_tray"] = v.close_to_tray;
    j["auto_start_seeding"] = v.auto_start_seeding;
    j["notify_on_finished"] = v.notify_on_finished;
    j["language"] = v.language;
    j["theme"] = v.theme;
    j["external_player_path"] =
        v.external_player_path ? nlohmann::ordered_json(*v.external_player_path) : nullptr;
    j["sequential_download"] = v.sequential_download;
    j["prioritize_first_last_pieces"] = v.prioritize_first_last_pieces;
    return j;
}

namespace {

using nlohmann::json;

std::string describe(const json& value) {
    std::string shown = value.dump(-1, ' ', false, json::error_handler_t::replace);
    if (shown.size() > 40) shown = shown.substr(0, 37) + "...";
    return fmt::format("{} {}", value.type_name(), shown);
}

Error wrong_type(std::string_view key, std::string_view expected, const json& got) {
    return make_error(fmt::format("`{}`: expected {}, got {}", key, expected, describe(got)));
}

// Readers for one key of the object. `found` is null when the key is absent.
Result<std::string> read_text(std::string_view key, const json* found) {
    if (!found->is_string()) return wrong_type(key, "a string", *found);
    return found->get<std::string>();
}

Result<bool> read_bool(std::string_view key, const json* found) {
    if (!found->is_boolean()) return wrong_type(key, "a boolean", *found);
    return found->get<bool>();
}

Result<std::optional<std::uint64_t>> read_optional_u64(std::string_view key, const json* found) {
    if (found == nullptr || found->is_null()) return std::optional<std::uint64_t>{};
    if (found->is_number_unsigned()) return std::optional<std::uint64_t>{found->get<std::uint64_t>()};
    if (found->is_number_integer() && found->get<std::int64_t>() >= 0)
        return std::optional<std::uint64_t>{static_cast<std::uint64_t>(found->get<std::int64_t>())};
    return wrong_type(key, "null or a non-negative integer that fits 64 bits", *found);
}

Result<std::optional<std::string>> read_optional_text(std::string_view key, const json* found) {
    if (found == nullptr || found->is_null()) return std::optional<std::string>{};
    if (!found->is_string()) return wrong_type(key, "null or a string", *found);
    return std::optional<std::string>{found->get<std::string>()};
}

const json* lookup(const json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

Error missing(std::string_view key) { return make_error(fmt::format("missing field `{}`", key)); }

}  // namespace

Result<AppConfig> app_config_from_json(const nlohmann::json& value) {
    if (!value.is_object()) return make_error(fmt::format("expected an object, got {}", describe(value)));
    AppConfig c;

#define SKELVAN_TRY(target, expr)               \
    do {                                        \
        auto r_ = (expr);                       \
        if (!r_) return make_error(r_.error()); \
        target = std::move(*r_);                \
    } while (0)

    const json* f = lookup(value, "download_dir");
    if (!f) return missing("download_dir");
    SKELVAN_TRY(c.download_dir, read_text("download_dir", f));
    SKELVAN_TRY(c.download_limit_kbps,
                read_optional_u64("download_limit_kbps", lookup(value, "download_limit_kbps")));
    SKELVAN_TRY(c.upload_limit_kbps,
                read_optional_u64("upload_limit_kbps", lookup(value, "upload_limit_kbps")));
    for (auto [key, field] : {std::pair{"close_to_tray", &c.close_to_tray},
                              std::pair{"auto_start_seeding", &c.auto_start_seeding},
                              std::pair{"notify_on_finished", &c.notify_on_finished}}) {
        f = lookup(value, key);
        if (!f) return missing(key);
        SKELVAN_TRY(*field, read_bool(key, f));
    }
    if ((f = lookup(value, "language"))) SKELVAN_TRY(c.language, read_text("language", f));
    if ((f = lookup(value, "theme"))) SKELVAN_TRY(c.theme, read_text("theme", f));
    SKELVAN_TRY(c.external_player_path,
                read_optional_text("external_player_path", lookup(value, "external_player_path")));
    if ((f = lookup(value, "sequential_download")))
        SKELVAN_TRY(c.sequential_download, read_bool("sequential_download", f));
    if ((f = lookup(value, "prioritize_first_last_pieces")))
        SKELVAN_TRY(c.prioritize_first_last_pieces, read_bool("prioritize_first_last_pieces", f));
#undef SKELVAN_TRY
    return c;
}

Result<AppConfig> parse_app_config(std::string_view json_text) {
    auto parsed = parse_json_strict(json_text);
    if (!parsed) return make_error(parsed.error());
    return app_config_from_json(*parsed);
}

std::string write_app_config(const AppConfig& v) {
    // Throws nlohmann::json::type_error on text that is not UTF-8; the caller
    // reports it as a serialisation failure.
    return to_json(v).dump(2, ' ', false);
}

}  // namespace skelvan::models
