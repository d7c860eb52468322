#pragma once

#include <memory>
#include <string_view>

#include <libtorrent/load_torrent.hpp>
#include <libtorrent/torrent_info.hpp>

namespace skelvan::engine {

// The torrent as a preview lists it: libtorrent's parse of the info
// dictionary and the announce list, without its search for repeated file
// names, which is most of the cost for a torrent of many files. Null
// whenever that search could rename a file (a path equal, ignoring ASCII
// case, to another file's or to a folder's), for v2 piece layers, and for any
// error: the full parse then decides, with its own refusal text. Names,
// sizes, hashes and trackers are then those of the full parse (trackers in
// the file's order; the full parse shuffles each tier). Web seeds, nodes,
// comment and dates are not read: a preview shows none of them.
std::shared_ptr<lt::torrent_info> parse_listing(std::string_view bytes,
                                                const lt::load_torrent_limits& limits);

// Whether libtorrent's duplicate-name check could rename a file of
// `storage`; false only when it provably renames none.
bool may_rename_files(const lt::file_storage& storage);

}  // namespace skelvan::engine
