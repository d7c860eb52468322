#include "engine/session/listing_parse.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <libtorrent/bdecode.hpp>
#include <libtorrent/error_code.hpp>
#include <libtorrent/file_storage.hpp>
#include <libtorrent/info_hash.hpp>

namespace skelvan::engine {

namespace {

#ifdef _WIN32
constexpr bool k_backslash_separates = true;
#else
constexpr bool k_backslash_separates = false;
#endif

bool is_separator(char c) { return c == '/' || (k_backslash_separates && c == '\\'); }

// libtorrent compares names by folding A-Z only; equal folded texts give
// equal hashes (a hash match that is no real match only costs the full parse).
std::uint64_t folded_hash(std::string_view text) {
    std::uint64_t h = 14695981039346656037ull;
    for (char c : text) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return h;
}

// A folder as libtorrent's check names it: its combine_path of the torrent's
// name and a leading part of a folder path.
std::string combined(std::string_view lhs, std::string_view rhs) {
    if (lhs.empty() || lhs == ".") return std::string(rhs);
    if (rhs.empty() || rhs == ".") return std::string(lhs);
    std::string out(lhs);
    if (!is_separator(out.back())) out += k_backslash_separates ? '\\' : '/';
    out += rhs;
    return out;
}

// libtorrent's reading of the announce list (tiers; a blank URL or one
// that is not a string is skipped; leading white space trimmed), then the
// single "announce" when that list gives none. libtorrent orders the list by
// tier (a tier number wraps at 256) before a URL given twice is dropped.
void read_trackers(const lt::bdecode_node& root, lt::torrent_info& info) {
    auto trimmed = [](lt::string_view url) {
        auto is_space = [](char c) {
            return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
        };
        while (!url.empty() && is_space(url.front())) url.remove_prefix(1);
        return std::string(url);
    };
    std::vector<std::pair<std::uint8_t, std::string>> urls;
    if (const lt::bdecode_node tiers = root.dict_find_list("announce-list")) {
        for (int j = 0, end = tiers.list_size(); j < end; ++j) {
            const lt::bdecode_node tier = tiers.list_at(j);
            if (tier.type() != lt::bdecode_node::list_t) continue;
            for (int k = 0, end2 = tier.list_size(); k < end2; ++k) {
                std::string url = trimmed(tier.list_string_value_at(k));
                if (!url.empty()) urls.emplace_back(std::uint8_t(j), std::move(url));
            }
        }
    }
    if (urls.empty()) {
        std::string url = trimmed(root.dict_find_string_value("announce"));
        if (!url.empty()) urls.emplace_back(std::uint8_t(0), std::move(url));
    }
    std::stable_sort(urls.begin(), urls.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [tier, url] : urls) info.add_tracker(url, tier);
}

}  // namespace

bool may_rename_files(const lt::file_storage& storage) {
    // libtorrent renames a file only where its path equals, ignoring case,
    // a folder (the torrent's name joined to a leading part of any folder
    // path) or an earlier file's path.
    const std::string& name = storage.name();
    if (name.find('\0') != std::string::npos) return true;
    std::vector<std::uint64_t> folders;
    for (const std::string& path : storage.paths()) {
        // A NUL cuts libtorrent's own joining of the two (printf): not ours.
        if (path.find('\0') != std::string::npos) return true;
        for (std::size_t k = 0; k < path.size(); ++k) {
            if (is_separator(path[k])) folders.push_back(folded_hash(combined(name, path.substr(0, k))));
        }
        folders.push_back(folded_hash(combined(name, path)));
    }
    std::sort(folders.begin(), folders.end());
    // Pad files may share a path when their sizes are equal: libtorrent
    // keeps those as they are.
    struct Entry {
        std::uint64_t hash;
        std::int64_t pad_size;  // -1: not a pad file
    };
    std::vector<Entry> files;
    files.reserve(std::size_t(storage.num_files()));
    for (lt::file_index_t i : storage.file_range()) {
        const std::uint64_t h = folded_hash(storage.file_path(i));
        if (std::binary_search(folders.begin(), folders.end(), h)) return true;
        files.push_back({h, storage.pad_file_at(i) ? storage.file_size(i) : -1});
    }
    std::sort(files.begin(), files.end(), [](const Entry& a, const Entry& b) { return a.hash < b.hash; });
    for (std::size_t k = 1; k < files.size(); ++k) {
        if (files[k].hash != files[k - 1].hash) continue;
        if (files[k].pad_size < 0 || files[k].pad_size != files[k - 1].pad_size) return true;
    }
    return false;
}

std::shared_ptr<lt::torrent_info> parse_listing(std::string_view bytes,
                                                const lt::load_torrent_limits& limits) {
    try {
        lt::error_code ec;
        const lt::bdecode_node root =
            lt::bdecode(lt::span<const char>(bytes.data(), std::ptrdiff_t(bytes.size())), ec, nullptr,
                        limits.max_decode_depth, limits.max_decode_tokens);
        if (ec || root.type() != lt::bdecode_node::dict_t) return nullptr;
        // The full parse checks v2 piece layers and may refuse the file.
        if (root.dict_find("piece layers")) return nullptr;
        const lt::bdecode_node dict = root.dict_find_dict("info");
        if (!dict) return nullptr;
        auto info = std::make_shared<lt::torrent_info>(lt::info_hash_t{});
        if (!info->parse_info_section(dict, ec, limits.max_pieces) || ec) return nullptr;
        if (!info->is_valid() || info->num_files() <= 0) return nullptr;
        if (may_rename_files(info->files())) return nullptr;
        read_trackers(root, *info);
        return info;
    } catch (const std::exception&) {
        return nullptr;
    }
}

}  // namespace skelvan::engine
