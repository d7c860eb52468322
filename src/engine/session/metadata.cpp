#include <algorithm>
#include <string_view>
#include <vector>

#include <libtorrent/announce_entry.hpp>
#include <libtorrent/file_storage.hpp>
#include <libtorrent/hex.hpp>
#include <libtorrent/info_hash.hpp>

#include "engine/session/session_impl.hpp"
#include "text/paths.hpp"
#include "text/utf8.hpp"
#include "text/windows_names.hpp"

namespace fs = std::filesystem;

namespace skelvan::engine {

std::string info_hash_hex(const lt::info_hash_t& hashes) {
    if (hashes.has_v1()) return lt::aux::to_hex(hashes.v1);
    // A v2-only torrent: its truncated hash, as the engine's get_best() does.
    return lt::aux::to_hex(hashes.get_best());
}

std::vector<std::string> hash_candidates(const lt::info_hash_t& hashes) {
    std::vector<std::string> out;
    if (hashes.has_v1()) out.push_back(lt::aux::to_hex(hashes.v1));
    if (hashes.has_v2()) out.push_back(lt::aux::to_hex(hashes.get(lt::protocol_version::V2)));
    return out;
}

bool TorrentMetadata::has_video_in(const std::optional<std::set<std::size_t>>& selection) const {
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (selection && !selection->count(i)) continue;
        if (models::is_video_extension(files[i].name)) return true;
    }
    return false;
}

namespace {

// The components of a path as libtorrent gives it, split on its separator;
// false where the generic path code must decide (Windows, a root, empty,
// "." or ".." components).
bool split_plain(std::string_view path, std::vector<std::string_view>& parts) {
    parts.clear();
#ifdef _WIN32
    return false;
#else
    if (path.empty()) return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find('/', start);
        const std::string_view part =
            path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (part.empty() || part == "." || part == "..") return false;
        parts.push_back(part);
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
#endif
}

// A component as shown: ASCII as it is, anything else made valid UTF-8.
void append_shown(std::string& out, std::string_view part) {
    if (std::all_of(part.begin(), part.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        out += part;
    } else {
        out += text::lossy_utf8(part);
    }
}

}  // namespace

#ifdef _WIN32
constexpr bool k_map_windows_names = true;
#else
// Elsewhere the names stay as the torrent gives them.
constexpr bool k_map_windows_names = false;
#endif

fs::path RelativePath::path() const { return text::utf8_to_path(m_utf8); }

namespace {

// File `path`'s shown name (TorrentFile::name) into `shown` and, when
// `relative` is given, its place under the torrent's folder; `multi` drops
// the torrent's root folder.
void name_file(const std::string& path, bool multi, std::vector<std::string_view>& parts, std::string& shown,
               std::string* relative) {
    shown.clear();
    if (split_plain(path, parts)) {
        // The common case, without a path object per component (a torrent
        // may list 100,000 files).
        const std::size_t first = multi && parts.size() > 1 ? 1 : 0;
        const std::size_t size = first ? path.size() - parts[0].size() - 1 : path.size();
        shown.reserve(size);
        if (relative) relative->reserve(size);
        for (std::size_t k = first; k < parts.size(); ++k) {
            if (k > first) {
                shown += '\\';
                if (relative) *relative += '/';
            }
            append_shown(shown, parts[k]);
            if (relative) *relative += parts[k];
        }
        return;
    }
    fs::path full = text::utf8_to_path(path);
    fs::path joined;
    bool first = true;
    for (const auto& part : full) {
        if (first && multi) {
            first = false;
            continue;
        }
        first = false;
        joined /= part;
        if (!shown.empty()) shown += '\\';
        shown += text::lossy_utf8(text::path_to_utf8(part));
    }
    if (joined.empty()) {
        joined = full.filename();
        shown = text::lossy_utf8(text::path_to_utf8(joined));
    }
    if (relative) *relative = text::path_to_utf8(joined);
}

std::uint64_t file_length(const lt::file_storage& storage, lt::file_index_t i) {
    return std::uint64_t(std::max<std::int64_t>(0, storage.file_size(i)));
}

}  // namespace

std::shared_ptr<const TorrentMetadata> make_metadata(std::shared_ptr<const lt::torrent_info> info,
                                                     MetadataForm form) {
    auto native = std::make_shared<NativeMetadata>();
    auto meta = std::make_shared<TorrentMetadata>();
    // The engine's own file names: where a path repeats, the engine has
    // already renamed the later copy ("same.1.txt"), and our root-stripping
    // renames must keep that or two files would share one place on disk.
    const lt::file_storage& storage = info->files();
    meta->name = text::lossy_utf8(info->name());
    meta->info_hash = info_hash_hex(info->info_hashes());
    meta->piece_length = std::size_t(std::max(0, info->piece_length()));
    meta->num_pieces = std::size_t(std::max(0, info->num_pieces()));
    meta->hashes = hash_candidates(info->info_hashes());
    for (const auto& ae : info->trackers()) meta->trackers.push_back(ae.url);

    // Every file of a multi-file torrent sits under the torrent's name; the
    // product puts the torrent in a folder of its own already, so that root
    // is dropped (the file is renamed in the engine accordingly).
    bool multi = storage.num_files() > 1 ||
                 text::utf8_to_path(storage.file_path(lt::file_index_t{0})).has_parent_path();
    native->strip_root = multi;
    native->rename_files = multi;
    if (form == MetadataForm::summary) {
        native->files_listed = false;
        for (lt::file_index_t i : storage.file_range()) {
            if (!storage.pad_file_at(i)) meta->total_size += file_length(storage, i);
        }
        native->info = std::move(info);
        meta->native = std::move(native);
        return meta;
    }
    meta->files.reserve(std::size_t(storage.num_files()));
    native->real_files.reserve(std::size_t(storage.num_files()));
    std::vector<std::string_view> parts;
    for (lt::file_index_t i : storage.file_range()) {
        if (storage.pad_file_at(i)) continue;
        std::string shown;
        std::string relative;
        name_file(storage.file_path(i), multi, parts, shown, &relative);
        native->real_files.push_back(i);
        const std::uint64_t length = file_length(storage, i);
        meta->files.push_back(TorrentFile{std::move(shown), RelativePath(std::move(relative)), length});
        meta->total_size += length;
    }
    if (k_map_windows_names) {
        // Names such as CON, "a?b" or "name." cannot be created (or opened
        // again) on Windows: such files are stored under a safe name.
        std::vector<std::string> given;
        for (const auto& f : meta->files) given.push_back(f.relative.utf8());
        const std::vector<std::string> safe = text::windows_safe_paths(given);
        for (std::size_t i = 0; i < safe.size(); ++i) {
            const fs::path mapped = text::utf8_to_path(safe[i]);
            if (mapped == meta->files[i].relative.path()) continue;
            meta->files[i].relative = RelativePath(text::path_to_utf8(mapped.lexically_normal()));
            native->rename_files = true;
        }
    }
    native->info = std::move(info);
    meta->native = std::move(native);
    return meta;
}

std::size_t file_count(const TorrentMetadata& meta) {
    if (!meta.native || meta.native->files_listed) return meta.files.size();
    const lt::file_storage& storage = meta.native->info->files();
    std::size_t count = 0;
    for (lt::file_index_t i : storage.file_range()) count += storage.pad_file_at(i) ? 0 : 1;
    return count;
}

void for_each_file(const TorrentMetadata& meta, const FileVisitor& visit) {
    if (!meta.native || meta.native->files_listed) {
        for (const auto& f : meta.files) visit(f.name, f.length);
        return;
    }
    // The names as make_metadata gives them, one at a time.
    const lt::file_storage& storage = meta.native->info->files();
    std::vector<std::string_view> parts;
    std::string shown;
    for (lt::file_index_t i : storage.file_range()) {
        if (storage.pad_file_at(i)) continue;
        name_file(storage.file_path(i), meta.native->strip_root, parts, shown, nullptr);
        visit(shown, file_length(storage, i));
    }
}

}  // namespace skelvan::engine
