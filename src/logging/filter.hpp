#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/common.h>

namespace skelvan::logging {

// Level filter by target, parsed from directives such as
//   "info,skelvan=debug,libtorrent::dht=warn"
// A bare level sets the default; "target=level" applies to the target and
// every target below it at a "::" boundary ("skelvan" covers
// "skelvan::engine" but not "skelvanx"); a bare target means trace. The
// longest matching target wins; a target nothing matches uses the default,
// or is off when no default was given.
class LevelFilter {
public:
    // Null when any directive is malformed (unknown level, bad target).
    static std::optional<LevelFilter> parse(std::string_view directives);
    // everything info, skelvan debug, libtorrent info, libtorrent::dht warn.
    static LevelFilter defaults();

    spdlog::level::level_enum level_for(std::string_view target) const;

private:
    struct Directive {
        std::string target;
        spdlog::level::level_enum level;
    };
    std::optional<spdlog::level::level_enum> m_default;
    std::vector<Directive> m_directives;
};

// Name of the environment variable that overrides the defaults.
inline constexpr const char* k_filter_env = "SKELVAN_LOG";

}  // namespace skelvan::logging
