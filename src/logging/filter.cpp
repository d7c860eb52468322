/*
 * Turns a comma-separated directive string into a default level plus an ordered list of target
 * levels, then answers which level applies to a target. parse splits and checks the items, and one
 * bad item rejects the whole string. level_for scans the stored list on each query and relies on
 * covers to tell whether a directive applies.
 */
#include "logging/filter.hpp"

#include <algorithm>
#include <cctype>

#include "text/utf8.hpp"

namespace skelvan::logging {

namespace {

// Case is ignored, so WARN and Warning give the same level. An empty result lets parse go on to
// try a bare word as a target.
std::optional<spdlog::level::level_enum> parse_level(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "trace") return spdlog::level::trace;
    if (lower == "debug") return spdlog::level::debug;
    if (lower == "info") return spdlog::level::info;
    if (lower == "warn" || lower == "warning") return spdlog::level::warn;
    if (lower == "error") return spdlog::level::err;
    if (lower == "off") return spdlog::level::off;
    return std::nullopt;
}

bool valid_target(std::string_view target) {
    if (target.empty()) return false;
    return std::all_of(target.begin(), target.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':' || c == '-';
    });
}

// "skelvan" matches "skelvan" and "skelvan::engine", not "skelvanx".
bool covers(std::string_view directive_target, std::string_view target) {
    if (target.size() < directive_target.size() ||
        target.substr(0, directive_target.size()) != directive_target)
        return false;
    // The size check above keeps this substr start within target; a start past the end would
    // throw.
    return target.size() == directive_target.size() || target.substr(directive_target.size(), 2) == "::";
}

}  // namespace

std::optional<LevelFilter> LevelFilter::parse(std::string_view directives) {
    LevelFilter filter;
    while (!directives.empty()) {
        auto comma = directives.find(',');
        std::string_view item = text::trim_whitespace(directives.substr(0, comma));
        // The remainder is cut off before the item is examined, so each continue below still makes
        // progress. Without a comma it becomes empty and ends the loop.
        directives = comma == std::string_view::npos ? std::string_view{} : directives.substr(comma + 1);
        if (item.empty()) continue;
        auto eq = item.find('=');
        if (eq == std::string_view::npos) {
            // Level names are tried before targets, so a bare debug can't name a target. If
            // several bare levels appear, the last one stays.
            if (auto level = parse_level(item)) {
                filter.m_default = level;
            } else if (valid_target(item)) {
                filter.m_directives.push_back({std::string(item), spdlog::level::trace});
            } else {
                return std::nullopt;
            }
            continue;
        }
        std::string_view target = text::trim_whitespace(item.substr(0, eq));
        auto level = parse_level(text::trim_whitespace(item.substr(eq + 1)));
        if (!level || !valid_target(target)) return std::nullopt;
        filter.m_directives.push_back({std::string(target), *level});
    }
    return filter;
}

LevelFilter LevelFilter::defaults() {
    // The result is dereferenced unchecked, so this literal must stay parseable.
    return *parse("info,skelvan=debug,libtorrent=info,libtorrent::dht=warn");
}

spdlog::level::level_enum LevelFilter::level_for(std::string_view target) const {
    const Directive* best = nullptr;
    // With the defaults, libtorrent::dht::x matches libtorrent (10 characters) and libtorrent::dht
    // (15), and the longer gives warn. Two matches of equal length are necessarily the same
    // target.
    for (const auto& d : m_directives) {
        // Later directives for the same target override earlier ones.
        if (covers(d.target, target) && (best == nullptr || d.target.size() >= best->target.size()))
            best = &d;
    }
    if (best) return best->level;
    return m_default.value_or(spdlog::level::off);
}

}  // namespace skelvan::logging
