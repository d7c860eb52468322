// Adding and previewing torrents.

#include <set>
#include <system_error>

#include <fmt/format.h>

#include "engine/engine_impl.hpp"
#include "engine/names.hpp"
#include "engine/path_guard.hpp"
#include "logging/debug_format.hpp"
#include "logging/logging.hpp"
#include "models/preview_json.hpp"
#include "text/paths.hpp"
#include "text/utf8.hpp"

namespace fs = std::filesystem;

namespace skelvan::engine {

namespace {

auto log() { return logging::logger("skelvan::engine"); }

constexpr const char* k_unknown_torrent = "Unknown Torrent";
constexpr const char* k_not_inspectable = "Could not inspect torrent metadata";
constexpr const char* k_invalid_prefix = "Invalid torrent file: ";
// Characters of the parser's reason in the answer to an upload.
constexpr std::size_t k_reason_chars = 120;

// The placeholder counts as no name, so that callers go on to their next fallback.
bool usable_name(const std::string& name) { return !name.empty() && name != k_unknown_torrent; }

// The file name of a path without its last extension, when it is valid UTF-8.
std::optional<std::string> file_stem(const std::string& source) {
    // Just the last extension goes: "show.s01.torrent" gives "show.s01".
    std::string stem = text::path_to_utf8(text::utf8_to_path(source).stem());
    if (stem.empty() || !text::is_valid_utf8(stem)) return std::nullopt;
    return stem;
}

}  // namespace

// A preview without its files, and the metadata they come from (none when
// the list's torrent has no metadata yet).
struct TorrentEngine::PreviewParts {
    models::TorrentMetadataPreview head;
    // May be null even in a successful result, so callers test it before they walk the files.
    std::shared_ptr<const TorrentMetadata> meta;
};

// Shared half of both previews. It finds the source's trackers and looks for the torrent in the
// session by hash, then fills the head from the best metadata at hand. `summary` chooses the form
// in which a torrent file is loaded; the magnet branch does not use it.
boost::asio::awaitable<Result<TorrentEngine::PreviewParts>> TorrentEngine::preview_parts(std::string source,
                                                                                         bool summary) {
    auto& d = *m_impl;
    std::shared_ptr<const TorrentMetadata> meta;
    std::vector<std::string> offered;  // the trackers the source brings
    std::optional<TorrentId> existing;
    if (is_magnet_link(source)) {
        auto facts = d.session->magnet_facts(source);
        if (!facts) co_return make_error(facts.error());
        offered = facts->trackers;
        // Looked up before any fetch, so a magnet link whose torrent is already in the list does
        // not wait for the network.
        existing = d.session->find_by_any_hash(facts->hashes);
        if (!existing) {
            auto fetched = co_await d.session->fetch_metadata(source, d.trackers->get());
            if (!fetched) co_return make_error(fetched.error());
            // The fetch can itself find that the session holds the torrent. The id then leads into
            // the same branch below as a match by hash.
            existing = fetched->already_managed;
            meta = fetched->metadata;
        }
    } else {
        auto loaded = d.session->load_torrent_file(text::utf8_to_path(source),
                                                   summary ? MetadataForm::summary : MetadataForm::full);
        if (!loaded) co_return make_error(loaded.error());
        meta = *loaded;
        offered = meta->trackers;
        existing = d.session->find_by_any_hash(meta->hashes);
    }

    PreviewParts parts;
    models::TorrentMetadataPreview& preview = parts.head;
    if (existing) {
        // The list's torrent answers for itself: no fetch is needed, and its
        // files are the ones the user would see.
        auto known = d.session->metadata(*existing);
        // Two tests: the lookup may fail, or succeed with a null pointer. In both cases metadata
        // loaded from the source stays in use.
        if (known && *known) meta = *known;
        if (!meta) {
            // No metadata from either side, so the snapshot supplies name and hash. If that fails
            // too, the preview still goes out with the placeholder name and an empty hash.
            auto snap = d.session->snapshot(*existing);
            preview.name = snap && !snap->name.empty() ? snap->name : k_unknown_torrent;
            preview.info_hash = snap ? snap->info_hash : std::string();
        }
        // Tells the caller which of the source's trackers the listed torrent lacks. A failed
        // comparison costs just this field and a warning, not the preview.
        auto missing = d.session->missing_trackers(*existing, offered);
        if (missing) {
            preview.missing_trackers = std::move(*missing);
        } else {
            log()->warn("Trackers of torrent ID {} not compared: {}", *existing, missing.error());
        }
    } else if (!meta) {
        // For a magnet link this means the fetch succeeded but brought neither an id nor metadata,
        // so there is nothing to show.
        co_return make_error(k_not_inspectable);
    }
    if (meta) {
        preview.name = meta->name.empty() ? k_unknown_torrent : meta->name;
        preview.total_size = meta->total_size;
        preview.info_hash = meta->info_hash;
    }
    preview.existing_id = existing;
    parts.meta = std::move(meta);
    co_return parts;
}

// Builds the preview as a record, one FileInfoItem per file. It asks for the full metadata form,
// while preview_torrent_text asks for the summary form and writes the files straight to text.
boost::asio::awaitable<Result<models::TorrentMetadataPreview>> TorrentEngine::preview_torrent(
    std::string source) {
    auto parts = co_await preview_parts(std::move(source), false);
    if (!parts) co_return make_error(parts.error());
    models::TorrentMetadataPreview preview = std::move(parts->head);
    if (parts->meta) {
        preview.files.reserve(file_count(*parts->meta));
        for_each_file(*parts->meta, [&](std::string_view name, std::uint64_t length) {
            models::FileInfoItem f;
            // The size before the push is the file's index in for_each_file's order: the first
            // file gets 0, the third gets 2.
            f.id = preview.files.size();
            f.filename = std::string(name);
            f.length = length;
            f.progress_bytes = 0;
            f.included = true;
            f.is_video = models::is_video_extension(f.filename);
            preview.files.push_back(std::move(f));
        });
    }
    co_return preview;
}

boost::asio::awaitable<Result<std::vector<std::uint8_t>>> TorrentEngine::preview_torrent_text(std::string source) {
    auto parts = co_await preview_parts(std::move(source), true);
    if (!parts) co_return make_error(parts.error());
    // Zero when the listed torrent has no metadata yet; the text then has a head and no files.
    const std::size_t files = parts->meta ? file_count(*parts->meta) : 0;
    // Names are rarely longer than this; a longer list only grows the text once.
    constexpr std::size_t k_name_bytes = 80;
    // Sizes are passed up front as an estimate: 1,000 files announce 80,000 bytes of names. The
    // head is moved out here, but parts->meta stays usable for the loop below.
    models::PreviewTextWriter writer(std::move(parts->head), files, files * k_name_bytes);
    if (parts->meta) {
        for_each_file(*parts->meta, [&](std::string_view name, std::uint64_t length) { writer.add_file(name, length); });
    }
    // The parsed torrent goes before the answer leaves.
    parts->meta.reset();
    co_return std::move(writer).finish();
}

// Parses before keeping, so bytes that do not parse are not handed to the upload store. The
// returned source is the kept file's path as text, the form that add_torrent and the previews
// accept.
Result<models::UploadedTorrent> TorrentEngine::store_upload(std::string_view bytes) {
    auto& d = *m_impl;
    auto meta = d.session->parse_torrent(bytes);
    if (!meta) {
        // The parser's reason, without its "Invalid torrent file: " lead.
        std::string reason = meta.error();
        // rfind with position 0 tests for a prefix, so the same words later in the reason are left
        // alone. "Invalid torrent file: no info" ends up as "Not a torrent file: no info".
        if (reason.rfind(k_invalid_prefix, 0) == 0)
            reason.erase(0, std::string_view(k_invalid_prefix).size());
        return make_error("Not a torrent file: " + text::short_prefix(reason, k_reason_chars));
    }
    auto kept = d.uploads->keep(bytes, (*meta)->info_hash);
    if (!kept) {
        log()->error("{}", kept.error());
        return make_error(kept.error());
    }
    models::UploadedTorrent out;
    out.source = text::path_to_utf8(*kept);
    out.name = usable_name((*meta)->name) ? (*meta)->name : k_unknown_torrent;
    out.info_hash = (*meta)->info_hash;
    log()->info("Kept an uploaded torrent as {}", logging::debug_quoted(kept->filename()));
    return out;
}

boost::asio::awaitable<Result<std::size_t>> TorrentEngine::add_torrent_trackers(
    TorrentId id, std::vector<std::string> urls) {
    // Success and failure are both passed on unchanged; just a success is logged here.
    auto added = co_await m_impl->session->add_trackers(id, std::move(urls));
    if (added) log()->info("Added {} tracker(s) to torrent ID {}", *added, id);
    co_return added;
}

// Works in a fixed order: settle the name, look for the torrent in the session, create its folder,
// then add it. The name must come first because the folder is named after it, and the lookup must
// come before the folder so that a repeated request leaves nothing on disk.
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
            // A successful fetch may still come without metadata, so the pointer is tested before
            // the name is read.
            if (fetched && fetched->metadata && usable_name(fetched->metadata->name)) {
                name = fetched->metadata->name;
            } else {
                // A failed fetch does not end the request: the torrent goes on under the default
                // name. A torrent file that cannot be loaded does end it, further down.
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
            // Second choice after the metadata's own name: "/tmp/my show.torrent" with an unusable
            // inner name becomes "my show". The default name is the last resort, when the stem is
            // missing or blank.
            name = file_stem(request.source);
        }
        if (!name || is_blank(*name)) name = "Torrent_Download";
    }

    // A torrent the session already holds keeps its folder, selection and
    // state; nothing is created for the repeated request.
    std::vector<std::string> hashes;
    if (source.metadata) {
        hashes = source.metadata->hashes;
    } else if (auto facts = d.session->magnet_facts(request.source)) {
        // facts stays in scope in the else branch, which is how its error can be returned there.
        hashes = std::move(facts->hashes);
    } else {
        co_return make_error(facts.error());
    }
    if (auto existing = d.session->find_by_any_hash(hashes)) {
        if (!magnet) d.uploads->forget(text::utf8_to_path(request.source));
        // Unless the request asks for a paused start, the torrent's no-speed time counts from now,
        // also for one that was already in the list.
        if (!request.start_paused.value_or(false)) d.no_speed_since.set(*existing, d.now());
        log()->info("Torrent already managed with ID {} [sequential: {}]", *existing, sequential_flag);
        co_return *existing;
    }

    // Left unset when the request names no selection, which stays distinct from an empty one. The
    // set also drops duplicates: 2, 0, 2 becomes 0, 2.
    std::optional<std::set<std::size_t>> selection;
    if (request.selected_files)
        selection.emplace(request.selected_files->begin(), request.selected_files->end());

    // One copy serves the folder and the options below, so a settings change during the request
    // cannot mix old and new values.
    models::AppConfig config = d.settings->get();
    // A blank folder counts as none given, and the configured download folder is used.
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
    // With the error_code form a failure is reported instead of thrown, and a folder that already
    // exists is not an error.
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
    // An explicit choice in the request wins, including false; the setting applies just when the
    // request is silent.
    options.sequential = request.sequential.value_or(config.sequential_download);
    options.first_last_pieces = config.prioritize_first_last_pieces;
    options.trackers = d.trackers->get();
    options.max_connections = 500;

    // source and options are moved from here on, so later lines rely on request, name and the
    // outcome.
    auto outcome = co_await d.session->add(std::move(source), std::move(options));
    if (!outcome) co_return make_error(outcome.error());
    TorrentId id = outcome->id;
    // The session keeps its own copy of the metadata: an upload has served.
    if (!magnet) d.uploads->forget(text::utf8_to_path(request.source));
    if (!request.start_paused.value_or(false)) d.no_speed_since.set(id, d.now());
    // The lookup above does not rule out the other case: the coroutine can be suspended during the
    // add, and the session may report a torrent it already manages. Its id is returned all the
    // same.
    if (outcome->kind == AddOutcome::Kind::added) {
        log()->info("Added torrent ID {} ('{}') [sequential: {}]", id, *name, sequential_flag);
    } else {
        log()->info("Torrent already managed with ID {} [sequential: {}]", id, sequential_flag);
    }
    co_return id;
}

}  // namespace skelvan::engine
