// Adding and previewing torrents.

#include <set>
#include <system_error>

#include <fmt/format.h>

#include "engine/engine_impl.hpp"
#include "engine/names.hpp"
#include "engine/path_guard.hpp"
#include "logging/debug_format.hpp"
#include "logging/logging.hpp"
#include "text/paths.hpp"
#include "text/utf8.hpp"

namespace fs = std::filesystem;

namespace skelvan::engine {

namespace {

auto log() { return logging::logger("skelvan::engine"); }

constexpr const char* k_unknown_torrent = "Unknown Torrent";
constexpr const char* k_not_inspectable = "Could not inspect torrent metadata";

models::TorrentMetadataPreview preview_of(const TorrentMetadata& meta) {
    models::TorrentMetadataPreview p;
    p.name = meta.name.empty() ? k_unknown_torrent : meta.name;
    p.total_size = meta.total_size;
    p.info_hash = meta.info_hash;
    for (std::size_t i = 0; i < meta.files.size(); ++i) {
        models::FileInfoItem f;
        f.id = i;
        f.filename = meta.files[i].name;
        f.length = meta.files[i].length;
        f.progress_bytes = 0;
        f.included = true;
        f.is_video = models::is_video_extension(f.filename);
        p.files.push_back(std::move(f));
    }
    return p;
}

bool usable_name(const std::string& name) { return !name.empty() && name != k_unknown_torrent; }

// The file name of a path without its last extension, when it is valid UTF-8.
std::optional<std::string> file_stem(const std::string& source) {
    std::string stem = text::path_to_utf8(text::utf8_to_path(source).stem());
    if (stem.empty() || !text::is_valid_utf8(stem)) return std::nullopt;
    return stem;
}

}  // namespace

boost::asio::awaitable<Result<models::TorrentMetadataPreview>> TorrentEngine::preview_torrent(
    std::string source) {
    auto& d = *m_impl;
    std::shared_ptr<const TorrentMetadata> meta;
    if (is_magnet_link(source)) {
        auto fetched = co_await d.session->fetch_metadata(source, d.trackers->get());
        if (!fetched) co_return make_error(fetched.error());
        if (fetched->already_managed || !fetched->metadata) co_return make_error(k_not_inspectable);
        meta = fetched->metadata;
    } else {
        auto loaded = d.session->load_torrent_file(text::utf8_to_path(source));
        if (!loaded) co_return make_error(loaded.error());
        meta = *loaded;
        if (d.session->find_by_info_hash(meta->info_hash)) co_return make_error(k_not_inspectable);
    }
    co_return preview_of(*meta);
}

boost::asio::awaitable<Result<TorrentId>> TorrentEngine::add_torrent(AddTorrentRequest request) {
    auto& d = *m_impl;
    const bool magnet = is_magnet_link(request.source);
    const bool sequential_flag = request.sequential.value_or(false);

    // The source is read once; its metadata serves the name and the add.
    AddSource source;
    std::optional<std::string> name;
    if (magnet) {
        source.magnet = request.source;
        name = extract_magnet_name(request.source);
        if (!name || is_blank(*name)) {
            // No usable "dn": the metadata names the torrent (this waits for
            // it; the add below then reuses it without a second fetch).
            auto fetched = co_await d.session->fetch_metadata(request.source, d.trackers->get());
            if (fetched && fetched->metadata && usable_name(fetched->metadata->name)) {
                name = fetched->metadata->name;
            } else {
                if (!fetched)
                    log()->info("Adding the magnet link under the default name: {}", fetched.error());
                name = "Torrent_Download";
            }
        }
    } else {
        auto loaded = d.session->load_torrent_file(text::utf8_to_path(request.source));
        if (!loaded) co_return make_error(loaded.error());
        source.metadata = *loaded;
        if (usable_name(source.metadata->name)) {
            name = source.metadata->name;
        } else {
            name = file_stem(request.source);
        }
        if (!name || is_blank(*name)) name = "Torrent_Download";
    }

    // A torrent the session already holds keeps its folder, selection and
    // state; nothing is created for the repeated request.
    std::optional<std::string> hash;
    if (source.metadata) {
        hash = source.metadata->info_hash;
    } else if (auto h = d.session->magnet_info_hash(request.source)) {
        hash = *h;
    } else {
        co_return make_error(h.error());
    }
    if (auto existing = d.session->find_by_info_hash(*hash)) {
        if (!request.start_paused.value_or(false)) d.no_speed_since.set(*existing, d.now());
        log()->info("Torrent already managed with ID {} [sequential: {}]", *existing, sequential_flag);
        co_return *existing;
    }

    std::optional<std::set<std::size_t>> selection;
    if (request.selected_files)
        selection.emplace(request.selected_files->begin(), request.selected_files->end());

    models::AppConfig config = d.settings->get();
    fs::path base = request.output_folder && !is_blank(*request.output_folder)
                        ? text::utf8_to_path(*request.output_folder)
                        : text::utf8_to_path(config.download_dir);
    const std::string folder_name = sanitize_folder_name(*name);
    fs::path target = base / text::utf8_to_path(folder_name);
    // The clean-up never yields "." or "..", but the folder is what every
    // file path is later checked against, so it is checked itself too.
    if (!is_below(base, target)) {
        std::string text = "Unsafe file path in torrent: " + text::short_prefix(folder_name, k_quoted_chars);
        log()->error("{}", text);
        co_return make_error(text);
    }
    std::error_code ec;
    fs::create_directories(target, ec);
    if (ec) {
        std::string text = fmt::format("Failed to create download target directory {}: {}",
                                       logging::debug_quoted(target), ec.message());
        log()->error("{}", text);
        co_return make_error(text);
    }

    AddOptions options;
    options.save_path = target;
    options.selection = std::move(selection);
    options.start_paused = request.start_paused.value_or(false);
    options.sequential = request.sequential.value_or(config.sequential_download);
    options.first_last_pieces = config.prioritize_first_last_pieces;
    options.trackers = d.trackers->get();
    options.max_connections = 500;

    auto outcome = co_await d.session->add(std::move(source), std::move(options));
    if (!outcome) co_return make_error(outcome.error());
    TorrentId id = outcome->id;
    if (!request.start_paused.value_or(false)) d.no_speed_since.set(id, d.now());
    if (outcome->kind == AddOutcome::Kind::added) {
        log()->info("Added torrent ID {} ('{}') [sequential: {}]", id, *name, sequential_flag);
    } else {
        log()->info("Torrent already managed with ID {} [sequential: {}]", id, sequential_flag);
    }
    co_return id;
}

}  // namespace skelvan::engine
