#pragma once

// The notifications the monitor raises, in English and in Spanish (chosen
// when the language setting is exactly "es"). `name` is the torrent's name;
// `count` how many torrents one notification stands for.

#include <cstddef>
#include <string>

#include <fmt/format.h>

namespace skelvan::app::monitor_texts {

inline std::string finished_title(bool spanish) {
    return spanish ? "Descarga Completada" : "Download Finished";
}

inline std::string finished_body(bool spanish, const std::string& name) {
    return spanish ? fmt::format("'{}' se ha completado y ahora se está compartiendo.", name)
                   : fmt::format("'{}' has finished downloading and is now seeding.", name);
}

inline std::string no_peers_title(bool spanish) {
    return spanish ? "Sin Pares Disponibles" : "No Peers Available";
}

inline std::string no_peers_body(bool spanish, const std::string& name) {
    return spanish
               ? fmt::format("'{}' no tiene pares conectados actualmente. Buscando en el enjambre...", name)
               : fmt::format("'{}' has 0 connected peers. Searching for peers in swarm...", name);
}

// A count with thousands grouped: "5,000" in English, "5.000" in Spanish.
inline std::string count_text(bool spanish, std::size_t count) {
    std::string digits = std::to_string(count);
    for (auto i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, 1, spanish ? '.' : ',');
    return digits;
}

inline std::string finished_many_body(bool spanish, std::size_t count) {
    return spanish ? fmt::format("{} torrents se han completado y ahora se están compartiendo.",
                                 count_text(spanish, count))
                   : fmt::format("{} torrents have finished downloading and are now seeding.",
                                 count_text(spanish, count));
}

inline std::string no_peers_many_body(bool spanish, std::size_t count) {
    return spanish ? fmt::format("Sin pares para {} torrents", count_text(spanish, count))
                   : fmt::format("No peers for {} torrents", count_text(spanish, count));
}

}  // namespace skelvan::app::monitor_texts
