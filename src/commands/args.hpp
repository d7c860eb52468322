#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "models/app_config.hpp"
#include "base/result.hpp"

namespace skelvan::commands {

// Reads one command's argument object into that command's argument struct in
// one expression:
//   PauseArgs{r.id("id")}  then  r.finish(std::move(args))
// Each read returns the value, or a default once a read has failed; the first
// failure is kept and finish() returns it. Keys are read in the order the
// struct lists them (braced initialisers evaluate left to right), so the first
// error reported is that of the first bad key in that order.
//
// Every error text names the command, the key and the reason, e.g.
//   invalid args `id` for command `pause_torrent`: expected a non-negative integer, got string "5"
// "Optional" means missing or null. Unknown keys are ignored.
class ArgReader {
public:
    // Reads `object` in place: it must outlive the reader.
    ArgReader(std::string command, const nlohmann::json& object);

    std::size_t id(std::string_view key);
    bool boolean(std::string_view key);
    std::string text(std::string_view key);
    std::vector<std::size_t> id_list(std::string_view key);
    std::vector<std::string> text_list(std::string_view key);
    models::AppConfig app_config(std::string_view key);

    std::optional<std::string> optional_text(std::string_view key);
    std::optional<bool> optional_boolean(std::string_view key);
    std::optional<std::vector<std::size_t>> optional_id_list(std::string_view key);
    // A number of 0 or more (fractions allowed); a whole number of 0 or more.
    std::optional<double> optional_non_negative_number(std::string_view key);
    std::optional<std::uint64_t> optional_count(std::string_view key);
    std::optional<std::size_t> optional_id(std::string_view key);

    // A required key read by `parse`, which answers the value or the reason
    // it is none; the error then names the command and the key as above.
    template <class T, class Parse>
    T parsed(std::string_view key, Parse parse) {
        return take<T>([&]() -> Result<T> {
            const nlohmann::json* value = find_required(key);
            if (value == nullptr) return invalid(key, "missing required key `" + std::string(key) + "`");
            Result<T> out = parse(*value);
            if (!out) return invalid(key, out.error());
            return out;
        });
    }

    // The decoded struct, or the first error met while reading it.
    template <class T>
    Result<T> finish(T args) {
        if (m_error) return Error{std::move(*m_error)};
        return Result<T>(std::move(args));
    }

    const std::string& command() const { return m_command; }

private:
    const nlohmann::json* find_required(std::string_view key) const;
    Error invalid(std::string_view key, const std::string& reason) const;

    // The value of a read, or T{} after recording the first error. Once a
    // read has failed the later ones are skipped.
    template <class T, class Read>
    T take(Read read) {
        if (m_error) return T{};
        Result<T> value = read();
        if (!value) {
            m_error = value.error();
            return T{};
        }
        return std::move(*value);
    }

    std::string m_command;
    const nlohmann::json& m_object;
    std::optional<std::string> m_error;
};

}  // namespace skelvan::commands
