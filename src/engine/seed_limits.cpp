/*
 * Keeps the seeding goals of single torrents in memory and mirrors them to one JSON file. load
 * fills the map before anyone else can reach the store, hence without the lock. Afterwards get
 * answers from memory, while set changes the map and writes all of it out again, both under the
 * mutex.
 */
#include "engine/seed_limits.hpp"

#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "fileio/atomic_file.hpp"
#include "logging/logging.hpp"
#include "models/json_strict.hpp"
#include "text/utf8.hpp"

namespace skelvan::engine {

std::unique_ptr<SeedLimitStore> SeedLimitStore::load(const std::filesystem::path& data_dir) {
    auto store = std::unique_ptr<SeedLimitStore>(new SeedLimitStore(data_dir / "seed_limits.json"));
    auto text = text::read_whole_file(store->m_path);
    if (!text) return store;
    auto parsed = models::parse_json_strict(*text);
    if (!parsed || !parsed->is_object()) {
        logging::logger("skelvan::engine")->warn("Ignoring unreadable seed_limits.json");
        return store;
    }
    for (const auto& [key, value] : parsed->items()) {
        if (!value.is_object()) continue;
        try {
            models::TorrentId id = std::stoull(key);
            SeedLimits limits;
            // Each value is judged on its own: {"ratio": -1, "minutes": 60} keeps the minutes and
            // leaves the ratio absent. The null that set writes for an absent value fails these
            // tests too, and so reads back as absent.
            if (auto r = value.find("ratio"); r != value.end() && r->is_number() && r->get<double>() >= 0)
                limits.ratio = r->get<double>();
            if (auto m = value.find("minutes"); m != value.end() && m->is_number_unsigned())
                limits.minutes = m->get<std::uint64_t>();
            if (limits.ratio || limits.minutes) store->m_limits[id] = limits;
        } catch (const std::exception&) {
            // a key that is not an id: skipped
        }
    }
    return store;
}

SeedLimits SeedLimitStore::get(models::TorrentId id) const {
    std::lock_guard lock(m_mutex);
    auto it = m_limits.find(id);
    return it == m_limits.end() ? SeedLimits{} : it->second;
}

Result<void> SeedLimitStore::set(models::TorrentId id, SeedLimits limits) {
    // Held through the write, so that two calls cannot put their files down in the opposite order
    // of their changes.
    std::lock_guard lock(m_mutex);
    // Asks whether a value is there, not whether it is zero: a ratio of 0 is a goal and keeps its
    // entry.
    if (limits.ratio || limits.minutes)
        m_limits[id] = limits;
    else
        m_limits.erase(id);
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (const auto& [key, value] : m_limits) {
        out[std::to_string(key)] = {
            {"ratio", value.ratio ? nlohmann::ordered_json(*value.ratio) : nlohmann::ordered_json(nullptr)},
            {"minutes",
             value.minutes ? nlohmann::ordered_json(*value.minutes) : nlohmann::ordered_json(nullptr)}};
    }
    if (auto written = fileio::write_file_atomic(m_path, out.dump(2)); !written) {
        logging::logger("skelvan::engine")->error("Failed to write seed_limits.json: {}", written.error());
        return make_error(fmt::format("Failed to save the seeding limits: {}", written.error()));
    }
    return {};
}

}  // namespace skelvan::engine
