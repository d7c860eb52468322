/*
 * Converts the user settings to and from JSON. For writing, to_json fills an ordered object and
 * write_app_config prints it. For reading, parse_app_config runs a strict parse and passes the
 * value to app_config_from_json, which looks up the keys, sends them through small typed readers
 * and stops at the first error. Absent keys either keep the AppConfig default, give an empty
 * optional or, for a few required ones, cause an error.
 */
#include "models/app_config.hpp"

#include <fmt/format.h>

#include "models/json_strict.hpp"

namespace skelvan::models {

std::string default_language() { return "en"; }
std::string default_theme() { return "dark"; }

// ordered_json keeps insertion order, so the order of these statements is the order in the written
// text. A new setting needs a line here and a matching read in app_config_from_json, or its value
// is lost between saving and loading. Because proxy_password is left out, a config holding one
// does not survive a round trip unchanged.
nlohmann::ordered_json to_json(const AppConfig& v) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["download_dir"] = v.download_dir;
    // An empty optional is written as null, not left out, and the optional readers turn null back
    // into empty.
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

    auto opt_u64 = [](const std::optional<std::uint64_t>& x) {
        return x ? nlohmann::ordered_json(*x) : nlohmann::ordered_json(nullptr);
    };
    j["listen_port"] = v.listen_port;
    j["enable_dht"] = v.enable_dht;
    j["enable_pex"] = v.enable_pex;
    j["enable_lsd"] = v.enable_lsd;
    j["enable_upnp"] = v.enable_upnp;
    j["encryption"] = encryption_name(v.encryption);
    j["proxy_type"] = proxy_type_name(v.proxy_type);
    j["proxy_host"] = v.proxy_host;
    j["proxy_port"] = v.proxy_port;
    j["proxy_username"] = v.proxy_username ? nlohmann::ordered_json(*v.proxy_username) : nullptr;
    j["proxy_peer_connections"] = v.proxy_peer_connections;
    j["network_interface"] = v.network_interface ? nlohmann::ordered_json(*v.network_interface) : nullptr;
    j["max_connections"] = opt_u64(v.max_connections);
    j["max_connections_per_torrent"] = opt_u64(v.max_connections_per_torrent);
    j["alt_download_limit_kbps"] = opt_u64(v.alt_download_limit_kbps);
    j["alt_upload_limit_kbps"] = opt_u64(v.alt_upload_limit_kbps);
    j["alt_speed_enabled"] = v.alt_speed_enabled;
    j["ratio_limit"] = v.ratio_limit ? nlohmann::ordered_json(*v.ratio_limit) : nullptr;
    j["seeding_time_limit_minutes"] = opt_u64(v.seeding_time_limit_minutes);
    j["queueing_enabled"] = v.queueing_enabled;
    j["max_active_downloads"] = v.max_active_downloads;
    j["max_active_uploads"] = v.max_active_uploads;
    return j;
}

// These names must match the k_encryptions table in app_config_from_json, otherwise a config
// written here would be refused when read back.
std::string_view encryption_name(Encryption e) {
    switch (e) {
        case Encryption::require: return "require";
        case Encryption::off: return "off";
        // The default choice leaves the switch, so the final return also serves a value outside
        // the enum. Having no default label lets compilers warn about an enumerator that is not
        // handled.
        case Encryption::prefer: break;
    }
    return "prefer";
}

// Has to stay in step with the k_proxies table in the same way.
std::string_view proxy_type_name(ProxyType t) {
    switch (t) {
        case ProxyType::socks5: return "socks5";
        case ProxyType::http: return "http";
        case ProxyType::none: break;
    }
    return "none";
}

namespace {

using nlohmann::json;

// Gives the JSON type and compact text of a value for error messages. The replace handler swaps
// invalid UTF-8 for U+FFFD; the default handler would throw while an error is being reported.
std::string describe(const json& value) {
    std::string shown = value.dump(-1, ' ', false, json::error_handler_t::replace);
    // The limit counts bytes: a 41-byte dump is cut to 37 and gets three dots, 40 in all.
    if (shown.size() > 40) shown = shown.substr(0, 37) + "...";
    return fmt::format("{} {}", value.type_name(), shown);
}

Error wrong_type(std::string_view key, std::string_view expected, const json& got) {
    return make_error(fmt::format("`{}`: expected {}, got {}", key, expected, describe(got)));
}

// Readers for one key of the object. `found` is null when the key is absent.
Result<std::string> read_text(std::string_view key, const json* found) {
    // Dereferences found at once, as read_bool, read_port and read_choice do, so the caller must
    // first make sure that the key is present. The read_optional readers are the ones that accept
    // a null pointer. A JSON null is a value of the wrong type here.
    if (!found->is_string()) return wrong_type(key, "a string", *found);
    return found->get<std::string>();
}

Result<bool> read_bool(std::string_view key, const json* found) {
    if (!found->is_boolean()) return wrong_type(key, "a boolean", *found);
    return found->get<bool>();
}

Result<std::optional<std::uint64_t>> read_optional_u64(std::string_view key, const json* found) {
    // An absent key and an explicit null give the same empty result, so the caller can't tell them
    // apart.
    if (found == nullptr || found->is_null()) return std::optional<std::uint64_t>{};
    if (found->is_number_unsigned()) return std::optional<std::uint64_t>{found->get<std::uint64_t>()};
    // nlohmann's parser stores non-negative integers as unsigned, but a json value built in code
    // from a signed integer keeps its signed type; this accepts it when it isn't negative. A
    // number such as 5.0 is a float and is refused, as is an integer too large for 64 bits, which
    // that parser turns into a float.
    if (found->is_number_integer() && found->get<std::int64_t>() >= 0)
        return std::optional<std::uint64_t>{static_cast<std::uint64_t>(found->get<std::int64_t>())};
    return wrong_type(key, "null or a non-negative integer that fits 64 bits", *found);
}

Result<std::optional<std::string>> read_optional_text(std::string_view key, const json* found) {
    if (found == nullptr || found->is_null()) return std::optional<std::string>{};
    if (!found->is_string()) return wrong_type(key, "null or a string", *found);
    return std::optional<std::string>{found->get<std::string>()};
}

// The pointer refers into object, so it is usable only while object lives and is not modified.
const json* lookup(const json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

Result<std::uint16_t> read_port(std::string_view key, const json* found, std::uint64_t lowest) {
    if (found->is_number_unsigned() || (found->is_number_integer() && found->get<std::int64_t>() >= 0)) {
        auto n = found->get<std::uint64_t>();
        // The range is checked on the 64-bit value before narrowing. Casting first would turn
        // 65537 into 1, which would then pass as a proxy port.
        if (n >= lowest && n <= 65535) return static_cast<std::uint16_t>(n);
    }
    return wrong_type(key, fmt::format("a port number from {} to 65535", lowest), *found);
}

// Needs a found that is not null, because the error below dereferences it.
Result<std::uint64_t> read_u64(std::string_view key, const json* found) {
    auto r = read_optional_u64(key, found);
    if (!r) return make_error(r.error());
    // The optional reader accepts JSON null as empty, so that case has to be refused here. In the
    // return below, the first star unwraps the Result and the second the optional.
    if (!*r) return wrong_type(key, "a non-negative integer", *found);
    return **r;
}

Result<std::optional<double>> read_optional_ratio(std::string_view key, const json* found) {
    if (found == nullptr || found->is_null()) return std::optional<double>{};
    // Integers count as numbers too, so 2 is read as 2.0; -0.5 is refused.
    if (found->is_number() && found->get<double>() >= 0) return std::optional<double>{found->get<double>()};
    return wrong_type(key, "null or a non-negative number", *found);
}

// The table size is deduced, so a pair added to a table takes part both in the matching and in the
// error text. Matching is exact and case-sensitive: SOCKS5 as proxy type is refused with "one of
// none, socks5, http". A value that is not a string ends in the same error.
template <typename E, std::size_t N>
Result<E> read_choice(std::string_view key, const json* found, const std::pair<const char*, E> (&names)[N]) {
    if (found->is_string()) {
        for (const auto& [name, value] : names)
            if (found->get<std::string>() == name) return value;
    }
    std::string listed;
    for (const auto& [name, value] : names) listed += (listed.empty() ? "" : ", ") + std::string(name);
    return wrong_type(key, "one of " + listed, *found);
}

Error missing(std::string_view key) { return make_error(fmt::format("missing field `{}`", key)); }

}  // namespace

// Fills a default-constructed AppConfig, so whatever the input leaves out keeps the member
// default. On an error the partly filled config is discarded and only the message is returned.
Result<AppConfig> app_config_from_json(const nlohmann::json& value) {
    if (!value.is_object()) return make_error(fmt::format("expected an object, got {}", describe(value)));
    AppConfig c;

// Evaluates the reader once, then either returns its error from the enclosing function or moves
// the value into target. The do/while wrapper makes it a single statement, which the unbraced ifs
// below depend on.
#define SKELVAN_TRY(target, expr)               \
    do {                                        \
        auto r_ = (expr);                       \
        if (!r_) return make_error(r_.error()); \
        target = std::move(*r_);                \
    } while (0)

    const json* f = lookup(value, "download_dir");
    // download_dir and the three flags in the first loop are required; without one of them the
    // input is refused even though AppConfig has defaults for them.
    if (!f) return missing("download_dir");
    SKELVAN_TRY(c.download_dir, read_text("download_dir", f));
    // No presence check is needed, since the optional reader takes the null pointer that lookup
    // returns for an absent key.
    SKELVAN_TRY(c.download_limit_kbps,
                read_optional_u64("download_limit_kbps", lookup(value, "download_limit_kbps")));
    SKELVAN_TRY(c.upload_limit_kbps,
                read_optional_u64("upload_limit_kbps", lookup(value, "upload_limit_kbps")));
    // Each pair joins a key to the address of its member in c, so the loop writes straight into
    // the config. The members must share one type for the pairs to form a single list.
    for (auto [key, field] : {std::pair{"close_to_tray", &c.close_to_tray},
                              std::pair{"auto_start_seeding", &c.auto_start_seeding},
                              std::pair{"notify_on_finished", &c.notify_on_finished}}) {
        f = lookup(value, key);
        if (!f) return missing(key);
        SKELVAN_TRY(*field, read_bool(key, f));
    }
    // Only an absent key keeps the default. A key that is present must have the right type, so
    // "language": null is an error.
    if ((f = lookup(value, "language"))) SKELVAN_TRY(c.language, read_text("language", f));
    if ((f = lookup(value, "theme"))) SKELVAN_TRY(c.theme, read_text("theme", f));
    SKELVAN_TRY(c.external_player_path,
                read_optional_text("external_player_path", lookup(value, "external_player_path")));
    if ((f = lookup(value, "sequential_download")))
        SKELVAN_TRY(c.sequential_download, read_bool("sequential_download", f));
    if ((f = lookup(value, "prioritize_first_last_pieces")))
        SKELVAN_TRY(c.prioritize_first_last_pieces, read_bool("prioritize_first_last_pieces", f));

    // Network, seeding goals and queueing: optional keys.
    if ((f = lookup(value, "listen_port"))) SKELVAN_TRY(c.listen_port, read_port("listen_port", f, 1024));
    // Unlike the required flags above, keys missing from the input are skipped here.
    for (auto [key, field] : {std::pair{"enable_dht", &c.enable_dht}, std::pair{"enable_pex", &c.enable_pex},
                              std::pair{"enable_lsd", &c.enable_lsd}, std::pair{"enable_upnp", &c.enable_upnp},
                              std::pair{"proxy_peer_connections", &c.proxy_peer_connections},
                              std::pair{"alt_speed_enabled", &c.alt_speed_enabled},
                              std::pair{"queueing_enabled", &c.queueing_enabled}}) {
        if ((f = lookup(value, key))) SKELVAN_TRY(*field, read_bool(key, f));
    }
    static const std::pair<const char*, Encryption> k_encryptions[] = {
        {"prefer", Encryption::prefer}, {"require", Encryption::require}, {"off", Encryption::off}};
    if ((f = lookup(value, "encryption"))) SKELVAN_TRY(c.encryption, read_choice("encryption", f, k_encryptions));
    static const std::pair<const char*, ProxyType> k_proxies[] = {
        {"none", ProxyType::none}, {"socks5", ProxyType::socks5}, {"http", ProxyType::http}};
    if ((f = lookup(value, "proxy_type"))) SKELVAN_TRY(c.proxy_type, read_choice("proxy_type", f, k_proxies));
    if ((f = lookup(value, "proxy_host"))) SKELVAN_TRY(c.proxy_host, read_text("proxy_host", f));
    if ((f = lookup(value, "proxy_port"))) SKELVAN_TRY(c.proxy_port, read_port("proxy_port", f, 1));
    SKELVAN_TRY(c.proxy_username, read_optional_text("proxy_username", lookup(value, "proxy_username")));
    // Accepted on input although to_json does not write it. An empty string stays a set value,
    // distinct from an absent key, while null reads the same as absent.
    SKELVAN_TRY(c.proxy_password, read_optional_text("proxy_password", lookup(value, "proxy_password")));
    SKELVAN_TRY(c.network_interface,
                read_optional_text("network_interface", lookup(value, "network_interface")));
    for (auto [key, field] : {std::pair{"max_connections", &c.max_connections},
                              std::pair{"max_connections_per_torrent", &c.max_connections_per_torrent},
                              std::pair{"alt_download_limit_kbps", &c.alt_download_limit_kbps},
                              std::pair{"alt_upload_limit_kbps", &c.alt_upload_limit_kbps},
                              std::pair{"seeding_time_limit_minutes", &c.seeding_time_limit_minutes}}) {
        SKELVAN_TRY(*field, read_optional_u64(key, lookup(value, key)));
    }
    SKELVAN_TRY(c.ratio_limit, read_optional_ratio("ratio_limit", lookup(value, "ratio_limit")));
    // Zero is accepted but null is not, because these two counts have no empty state.
    if ((f = lookup(value, "max_active_downloads")))
        SKELVAN_TRY(c.max_active_downloads, read_u64("max_active_downloads", f));
    if ((f = lookup(value, "max_active_uploads")))
        SKELVAN_TRY(c.max_active_uploads, read_u64("max_active_uploads", f));
    // An empty name becomes none, so the returned config has one form for "all interfaces". The
    // other optional texts keep an empty string as it is.
    if (c.network_interface && c.network_interface->empty()) c.network_interface.reset();
#undef SKELVAN_TRY
    return c;
}

// Duplicate keys can only be caught while parsing text, since a finished json object holds each
// key once. Callers of app_config_from_json get the type and range checks alone.
Result<AppConfig> parse_app_config(std::string_view json_text) {
    auto parsed = parse_json_strict(json_text);
    if (!parsed) return make_error(parsed.error());
    return app_config_from_json(*parsed);
}

// Keeps dump's default strict handler, unlike describe, so invalid text stops the write and is not
// silently altered in the output.
std::string write_app_config(const AppConfig& v) {
    // Throws nlohmann::json::type_error on text that is not UTF-8; the caller
    // reports it as a serialisation failure.
    return to_json(v).dump(2, ' ', false);
}

}  // namespace skelvan::models
