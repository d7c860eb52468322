#pragma once

// The notifications the monitor raises, in English and in Spanish (chosen
// when the language setting is exactly "es"). `name` is the torrent's name.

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

}  // namespace skelvan::app::monitor_texts
