#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "models/app_config.hpp"
#include "models/result.hpp"

namespace skelvan::app {

// Decodes one command's argument object. Every error text names the command,
// the key and the reason, e.g.
//   invalid args `id` for command `pause_torrent`: expected a non-negative integer, got string "5"
// "Optional" means missing or null. Unknown keys are ignored.
class Args {
public:
    Args(std::string command, nlohmann::json object);

    Result<std::size_t> id(std::string_view key) const;
    Result<bool> boolean(std::string_view key) const;
    Result<std::string> text(std::string_view key) const;
    Result<std::vector<std::size_t>> id_list(std::string_view key) const;
    Result<std::vector<std::string>> text_list(std::string_view key) const;
    Result<models::AppConfig> app_config(std::string_view key) const;

    Result<std::optional<std::string>> optional_text(std::string_view key) const;
    Result<std::optional<bool>> optional_boolean(std::string_view key) const;
    Result<std::optional<std::vector<std::size_t>>> optional_id_list(std::string_view key) const;

    const std::string& command() const { return m_command; }

private:
    std::string m_command;
    nlohmann::json m_object;
};

}  // namespace skelvan::app
