// The engine's options for each network profile. Every value set here is
// commented with why; everything else keeps libtorrent's default.

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>
#include <string_view>

#include <libtorrent/address.hpp>
#include <libtorrent/alert.hpp>
#include <libtorrent/error_code.hpp>
#include <libtorrent/ip_filter.hpp>
#include <libtorrent/settings_pack.hpp>

#include "engine/session/session_impl.hpp"

namespace skelvan::engine {

namespace {

constexpr int k_listen_port = 4240;

// Public DHT routers for the first contact: ports 6881, 6881, 6881, 25401, 6881.
constexpr const char* k_dht_routers =
    "router.bittorrent.com:6881,router.utorrent.com:6881,dht.transmissionbt.com:6881,"
    "dht.libtorrent.org:25401,dht.aelitis.com:6881";

// Room for every torrent's peer limit (500 added, 1000 restored) to matter
// for a handful of busy torrents at once; libtorrent's default of 200 for the
// whole session would cap a single torrent far below its own limit.
constexpr int k_connections_limit = 8000;

}  // namespace

lt::settings_pack make_settings(const SessionConfig& config) {
    using sp = lt::settings_pack;
    sp pack;

    // Alerts the adapter acts on: state changes and added/removed torrents
    // (status), resume data and file operations (storage), failures (error),
    // verified pieces that streaming readers wait for (piece_progress).
    pack.set_int(sp::alert_mask, lt::alert_category::status | lt::alert_category::storage |
                                     lt::alert_category::error | lt::alert_category::file_progress |
                                     lt::alert_category::piece_progress);
    // Restoring or adding thousands of torrents posts one alert each; the
    // default queue of 2000 would drop some and leave operations waiting.
    pack.set_int(sp::alert_queue_size, 200000);

    // 16 torrents may check their data at once (libtorrent's default is 3).
    pack.set_int(sp::active_checking, 16);
    // Torrents are never queued: paused stays paused, running stays running,
    // so the auto-manager's limits must not stop anything either.
    pack.set_int(sp::active_downloads, -1);
    pack.set_int(sp::active_seeds, -1);
    pack.set_int(sp::active_limit, -1);
    pack.set_bool(sp::dont_count_slow_torrents, false);

    pack.set_int(sp::connections_limit, k_connections_limit);
    // Keep more block requests in flight to a fast peer (libtorrent's
    // default of 500 caps a single LAN or loopback peer well below the
    // link's speed; the entries cost a few bytes each).
    pack.set_int(sp::max_out_request_queue, 1500);
    // Up to 1024 incoming connections may wait in the listen backlog while
    // their handshakes are read (the closest knob libtorrent has for
    // "incoming handshakes in progress"; its default is 5).
    pack.set_int(sp::listen_queue_size, 1024);

    // Rate limits: KiB/s from the settings, 0 = unlimited.
    pack.set_int(sp::download_rate_limit, kbps_to_rate_limit(config.download_limit_kbps));
    pack.set_int(sp::upload_rate_limit, kbps_to_rate_limit(config.upload_limit_kbps));

    // The global tracker list is meant to be announced in every torrent:
    // announce to all tiers, not only to the first that answers.
    pack.set_bool(sp::announce_to_all_tiers, true);

    // Identify as this client.
    pack.set_str(sp::user_agent, "Skelvan/0.6.0 libtorrent/2.0.8");

    if (config.network == NetworkProfile::shipping) {
        // TCP and uTP on port 4240, all IPv4 interfaces; the advertised port
        // is the listen port. No silent fallback to another port: a taken
        // port must fail start-up instead of listening somewhere unexpected.
        pack.set_str(sp::listen_interfaces, "0.0.0.0:" + std::to_string(k_listen_port));
        pack.set_bool(sp::listen_system_port_fallback, false);
        pack.set_bool(sp::enable_upnp, true);
        pack.set_bool(sp::enable_dht, true);
        pack.set_str(sp::dht_bootstrap_nodes, k_dht_routers);
        // Outgoing connections: libtorrent tries uTP first and falls back
        // to TCP. On the open internet uTP's delay-based congestion control
        // keeps the user's link responsive, which is worth its extra CPU.
        pack.set_bool(sp::enable_outgoing_utp, true);
        pack.set_bool(sp::enable_outgoing_tcp, true);
    } else {
        // Loopback: 127.0.0.1 on an ephemeral port, nothing that reaches
        // beyond the machine.
        pack.set_str(sp::listen_interfaces, "127.0.0.1:0");
        pack.set_bool(sp::enable_dht, false);
        pack.set_str(sp::dht_bootstrap_nodes, "");
        pack.set_bool(sp::enable_lsd, false);
        pack.set_bool(sp::enable_upnp, false);
        pack.set_bool(sp::enable_natpmp, false);
        // The IP filter applies to trackers too, not only to peers.
        pack.set_bool(sp::apply_ip_filter_to_trackers, true);
        // Every peer here is 127.0.0.1.
        pack.set_bool(sp::allow_multiple_connections_per_ip, true);
        // Outgoing connections use TCP: on loopback and LAN links there is no
        // congestion for uTP to avoid, and its user-space stack costs far
        // more CPU per byte than the kernel's TCP (see bench/ for figures).
        // Incoming uTP stays accepted.
        pack.set_bool(sp::enable_outgoing_utp, false);
        pack.set_bool(sp::enable_outgoing_tcp, true);
        pack.set_bool(sp::enable_incoming_utp, true);
        // Quit quickly: a local tracker answers at once or not at all.
        pack.set_int(sp::stop_tracker_timeout, 1);
    }
    return pack;
}

lt::ip_filter loopback_ip_filter() {
    lt::ip_filter filter;
    filter.add_rule(lt::make_address("0.0.0.0"), lt::make_address("255.255.255.255"), lt::ip_filter::blocked);
    filter.add_rule(lt::make_address("127.0.0.0"), lt::make_address("127.255.255.255"), 0);
    filter.add_rule(lt::make_address("::"), lt::make_address("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"),
                    lt::ip_filter::blocked);
    return filter;
}

namespace {

// Scheme and host of a hierarchical URL ("scheme://[user@]host[:port]/..."),
// or nothing when the text is not one. libtorrent's own parser is not
// exported by the shared library.
struct UrlParts {
    std::string scheme;
    std::string host;
};

std::optional<UrlParts> parse_url(std::string_view url) {
    auto sep = url.find("://");
    if (sep == std::string_view::npos || sep == 0) return std::nullopt;
    std::string_view scheme = url.substr(0, sep);
    if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return std::nullopt;
    for (char c : scheme) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'))
            return std::nullopt;
    }
    std::string_view rest = url.substr(sep + 3);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
    std::string_view host;
    if (!authority.empty() && authority.front() == '[') {
        auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = authority.substr(0, close + 1);
    } else {
        host = authority.substr(0, authority.find(':'));
    }
    if (host.empty()) return std::nullopt;
    for (char c : host) {
        if (std::isspace(static_cast<unsigned char>(c))) return std::nullopt;
    }
    return UrlParts{std::string(scheme), std::string(host)};
}

bool host_is_loopback(std::string host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        return false;  // IPv6: filtered out anyway
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (host == "localhost") return true;
    lt::error_code ec;
    lt::address addr = lt::make_address(host, ec);
    if (ec || !addr.is_v4()) return false;
    return (addr.to_v4().to_uint() >> 24) == 127;
}

}  // namespace

bool tracker_allowed(NetworkProfile profile, const std::string& url) {
    if (profile == NetworkProfile::shipping) return true;
    // Decided before any lookup: only literal 127.0.0.0/8 addresses and
    // "localhost", so no name of the outside world is ever resolved.
    auto parts = parse_url(url);
    return parts && host_is_loopback(parts->host);
}

std::vector<std::string> session_tracker_set(NetworkProfile profile, const std::vector<std::string>& list) {
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const auto& entry : list) {
        // Only absolute URLs: a scheme and a host.
        if (!parse_url(entry)) continue;
        if (!tracker_allowed(profile, entry)) continue;
        if (seen.insert(entry).second) out.push_back(entry);
    }
    return out;
}

}  // namespace skelvan::engine
