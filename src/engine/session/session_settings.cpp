// The engine's options for each network profile. Every value set here is
// commented with why; everything else keeps libtorrent's default.

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>
#include <string_view>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <fmt/format.h>

#include <libtorrent/address.hpp>
#include <libtorrent/alert.hpp>
#include <libtorrent/error_code.hpp>
#include <libtorrent/ip_filter.hpp>
#include <libtorrent/settings_pack.hpp>

#include "engine/session/session_impl.hpp"
#include "logging/logging.hpp"

namespace skelvan::engine {

namespace {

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
    // (status), resume data and file operations (storage), announce outcomes
    // for the list's tracker warning (tracker), failures (error), verified
    // pieces that streaming readers wait for (piece_progress).
    pack.set_int(sp::alert_mask, lt::alert_category::status | lt::alert_category::storage |
                                     lt::alert_category::tracker | lt::alert_category::error |
                                     lt::alert_category::file_progress | lt::alert_category::piece_progress);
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
    // A running torrent without peers or transfer leaves the engine's
    // once-a-second pass over torrents once it counts as inactive, which
    // libtorrent decides only while it does not count slow torrents (see the
    // queueing settings below) and only this long after the torrent's start
    // (60 s by default, meant for the queue). Thousands of idle torrents
    // otherwise stay in that pass for nothing; a peer or a transfer brings a
    // torrent back.
    pack.set_int(sp::auto_manage_startup, 10);

    pack.set_int(sp::connections_limit, k_connections_limit);
    // Keep more block requests in flight to a fast peer (libtorrent's
    // default of 500 caps a single LAN or loopback peer well below the
    // link's speed; the entries cost a few bytes each).
    pack.set_int(sp::max_out_request_queue, 1500);
    // Rarest first from the first piece on. libtorrent otherwise picks its
    // first four pieces at random, whatever their priority, and a fast peer's
    // request queue (up to the above) fills with random pieces meanwhile: the
    // first and last pieces of a file raised for a player then came after
    // dozens of others.
    pack.set_int(sp::initial_picker_threshold, 0);
    // Up to 1024 incoming connections may wait in the listen backlog while
    // their handshakes are read (the closest knob libtorrent has for
    // "incoming handshakes in progress"; its default is 5).
    pack.set_int(sp::listen_queue_size, 1024);

    // Rate limits: KiB/s from the settings, 0 = unlimited.
    pack.set_int(sp::download_rate_limit, kbps_to_rate_limit(config.download_limit_kbps));
    pack.set_int(sp::upload_rate_limit, kbps_to_rate_limit(config.upload_limit_kbps));
    // The user's network, limit and queueing settings (the loopback profile
    // overrides what would reach beyond the machine).
    apply_user_settings(pack, config.settings, config.network);
    if (!config.settings.alt_speed_enabled) {
        pack.set_int(sp::download_rate_limit, kbps_to_rate_limit(config.download_limit_kbps));
        pack.set_int(sp::upload_rate_limit, kbps_to_rate_limit(config.upload_limit_kbps));
    }

    // The global tracker list is meant to be announced in every torrent:
    // announce to all tiers, not only to the first that answers.
    pack.set_bool(sp::announce_to_all_tiers, true);
    // A failing tracker is retried after 5 + 5 * x / 100 * fails^2 seconds:
    // x = 300 (libtorrent: 250) gives 20 s, 65 s, 140 s, ... instead of
    // 17.5 s, 55 s, 117.5 s, ... A tracker down for a moment is still
    // retried within 20 s and later ones still come far sooner than in
    // Transmission (20 s, then 5, 15, 30 min), while the first two retries of a
    // dead tracker, more than a minute apart, no longer fall into one
    // minute together (with thousands of torrents each round costs a burst
    // of failed connections).
    pack.set_int(sp::tracker_backoff, 300);

    // Identify as this client.
    pack.set_str(sp::user_agent, "Skelvan/0.6.0 libtorrent/2.0.8");

    if (config.network == NetworkProfile::shipping) {
        // TCP and uTP on port 4240, all IPv4 interfaces; the advertised port
        // is the listen port. No silent fallback to another port: a taken
        // port must fail start-up instead of listening somewhere unexpected.
        pack.set_str(sp::listen_interfaces, listen_interfaces_for(config.network, config.settings));
        pack.set_bool(sp::listen_system_port_fallback, false);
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

std::string listen_interfaces_for(NetworkProfile profile, const models::AppConfig& settings,
                                  bool loopback_port) {
    const std::string port = std::to_string(settings.listen_port);
    if (profile == NetworkProfile::loopback) return "127.0.0.1:" + (loopback_port ? port : std::string("0"));
    return settings.network_interface.value_or("0.0.0.0") + ":" + port;
}

void apply_user_settings(lt::settings_pack& pack, const models::AppConfig& c, NetworkProfile profile) {
    using sp = lt::settings_pack;
    const bool alt = c.alt_speed_enabled;
    pack.set_int(sp::download_rate_limit,
                 kbps_to_rate_limit(alt ? c.alt_download_limit_kbps : c.download_limit_kbps));
    pack.set_int(sp::upload_rate_limit, kbps_to_rate_limit(alt ? c.alt_upload_limit_kbps : c.upload_limit_kbps));

    auto clamp_int = [](std::uint64_t v) { return static_cast<int>(std::min<std::uint64_t>(v, 1u << 30)); };
    pack.set_int(sp::connections_limit, c.max_connections ? std::max(2, clamp_int(*c.max_connections))
                                                          : k_connections_limit);

    const int policy = c.encryption == models::Encryption::require ? sp::pe_forced
                       : c.encryption == models::Encryption::off   ? sp::pe_disabled
                                                                   : sp::pe_enabled;
    pack.set_int(sp::out_enc_policy, policy);
    pack.set_int(sp::in_enc_policy, policy);
    // Required encryption means the whole stream, not only the handshake.
    pack.set_int(sp::allowed_enc_level, c.encryption == models::Encryption::require ? sp::pe_rc4 : sp::pe_both);
    pack.set_bool(sp::prefer_rc4, c.encryption == models::Encryption::require);

    // Queueing: the auto-manager's limits only apply to auto-managed
    // torrents, which exist only while queueing is on.
    if (c.queueing_enabled) {
        const int downloads = clamp_int(c.max_active_downloads);
        const int seeds = clamp_int(c.max_active_uploads);
        pack.set_int(sp::active_downloads, downloads);
        pack.set_int(sp::active_seeds, seeds);
        pack.set_int(sp::active_limit, downloads + seeds);
        // The user's limits count every running torrent, slow ones too.
        pack.set_bool(sp::dont_count_slow_torrents, false);
    } else {
        pack.set_int(sp::active_downloads, -1);
        pack.set_int(sp::active_seeds, -1);
        pack.set_int(sp::active_limit, -1);
        // Nothing is queued, so this only lets idle torrents count as
        // inactive and leave the once-a-second pass (see above).
        pack.set_bool(sp::dont_count_slow_torrents, true);
    }

    if (profile == NetworkProfile::loopback) {
        // Whatever the settings say: nothing that reaches beyond the machine.
        pack.set_bool(sp::enable_dht, false);
        pack.set_bool(sp::enable_lsd, false);
        pack.set_bool(sp::enable_upnp, false);
        pack.set_bool(sp::enable_natpmp, false);
        pack.set_int(sp::proxy_type, sp::none);
        pack.set_str(sp::proxy_hostname, "");
        pack.set_str(sp::proxy_username, "");
        pack.set_str(sp::proxy_password, "");
        pack.set_str(sp::outgoing_interfaces, "");
        return;
    }
    pack.set_bool(sp::enable_dht, c.enable_dht);
    pack.set_bool(sp::enable_lsd, c.enable_lsd);
    pack.set_bool(sp::enable_upnp, c.enable_upnp);
    pack.set_bool(sp::enable_natpmp, c.enable_upnp);
    pack.set_str(sp::outgoing_interfaces, c.network_interface.value_or(""));

    const bool with_login = c.proxy_username && !c.proxy_username->empty();
    switch (c.proxy_type) {
        case models::ProxyType::none: pack.set_int(sp::proxy_type, sp::none); break;
        case models::ProxyType::socks5: pack.set_int(sp::proxy_type, with_login ? sp::socks5_pw : sp::socks5); break;
        case models::ProxyType::http: pack.set_int(sp::proxy_type, with_login ? sp::http_pw : sp::http); break;
    }
    pack.set_str(sp::proxy_hostname, c.proxy_type == models::ProxyType::none ? "" : c.proxy_host);
    pack.set_int(sp::proxy_port, c.proxy_port);
    pack.set_str(sp::proxy_username, with_login ? *c.proxy_username : "");
    pack.set_str(sp::proxy_password, with_login ? c.proxy_password.value_or("") : "");
    pack.set_bool(sp::proxy_peer_connections, c.proxy_peer_connections);
    pack.set_bool(sp::proxy_tracker_connections, true);
    // Names are resolved by the proxy, so lookups do not leak around it.
    pack.set_bool(sp::proxy_hostnames, true);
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

auto settings_log() { return logging::logger("skelvan::engine"); }

// Whether a TCP port can be opened on `host` (an address; anything else is
// probed on every interface). libtorrent opens its sockets later, on its own
// thread: probing first lets a taken port be refused with the reason while
// the old one stays in use.
Result<void> probe_listen_port(const std::string& host, std::uint16_t port) {
    namespace ip = boost::asio::ip;
    boost::system::error_code ec;
    ip::address addr = ip::make_address(host, ec);
    if (ec) addr = ip::address_v4::any();
    boost::asio::io_context io;
    ip::tcp::acceptor acceptor(io);
    ip::tcp::endpoint endpoint(addr, port);
    acceptor.open(endpoint.protocol(), ec);
    // libtorrent sets SO_REUSEADDR too; a port another socket listens on still fails.
    if (!ec) acceptor.set_option(ip::tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(1, ec);
    if (ec) return make_error(fmt::format("Port {} cannot be opened: {}", port, ec.message()));
    return {};
}

}  // namespace

void Session::Impl::apply_torrent_settings(const lt::torrent_handle& h, bool was_queueing) const {
    if (pex_enabled) h.unset_flags(lt::torrent_flags::disable_pex);
    else h.set_flags(lt::torrent_flags::disable_pex);
    if (int n = per_torrent_connections; n > 0) h.set_max_connections(n);
    if (queueing == was_queueing) return;
    const auto flags = h.flags();
    if (queueing) {
        // Running torrents join the queue; paused ones stay the user's.
        if (!(flags & lt::torrent_flags::paused)) h.set_flags(lt::torrent_flags::auto_managed);
    } else if (flags & lt::torrent_flags::auto_managed) {
        // Queued or running under the queue: back to plain running.
        h.unset_flags(lt::torrent_flags::auto_managed);
        h.resume();
    }
}

Result<void> Session::apply_settings(models::AppConfig& settings) {
    auto& d = *m_impl;
    std::lock_guard lock(d.settings_mutex);
    const models::AppConfig previous = d.applied_settings;

    lt::settings_pack pack;
    Result<void> outcome;
    if (settings.listen_port != previous.listen_port || settings.network_interface != previous.network_interface) {
        const bool loopback = d.config.network == NetworkProfile::loopback;
        const std::string host = loopback ? "127.0.0.1" : settings.network_interface.value_or("0.0.0.0");
        if (auto probe = probe_listen_port(host, settings.listen_port); !probe) {
            settings_log()->warn("{}; still listening on port {}", probe.error(), d.session->listen_port());
            settings.listen_port = previous.listen_port;
            outcome = probe;
        }
        if (settings.listen_port != previous.listen_port ||
            (!loopback && settings.network_interface != previous.network_interface)) {
            pack.set_str(lt::settings_pack::listen_interfaces,
                         listen_interfaces_for(d.config.network, settings, /*loopback_port=*/true));
        }
    }
    apply_user_settings(pack, settings, d.config.network);
    d.session->apply_settings(std::move(pack));
    const bool shipping = d.config.network == NetworkProfile::shipping;
    d.dht_enabled = shipping && settings.enable_dht;
    d.lsd_enabled = shipping && settings.enable_lsd;

    const bool was_queueing = d.queueing;
    d.queueing = settings.queueing_enabled;
    d.pex_enabled = settings.enable_pex;
    d.per_torrent_connections =
        settings.max_connections_per_torrent
            ? static_cast<int>(std::clamp<std::uint64_t>(*settings.max_connections_per_torrent, 2, 1u << 24))
            : 0;
    std::vector<lt::torrent_handle> handles;
    {
        std::shared_lock table(d.mutex);
        for (const auto& [id, e] : d.torrents)
            if (e.handle.is_valid()) handles.push_back(e.handle);
    }
    for (const auto& h : handles) {
        try {
            d.apply_torrent_settings(h, was_queueing);
        } catch (const lt::system_error& e) {
            settings_log()->warn("Applying settings to a torrent failed: {}", e.code().message());
        }
    }
    d.applied_settings = settings;
    return outcome;
}

void Session::Impl::on_listen(lt::alert* a) {
    if (auto* ok = lt::alert_cast<lt::listen_succeeded_alert>(a)) {
        if (ok->socket_type != lt::socket_type_t::tcp) return;
        std::lock_guard lock(settings_mutex);
        listen_ok = session->get_settings().get_str(lt::settings_pack::listen_interfaces);
    } else if (auto* failed = lt::alert_cast<lt::listen_failed_alert>(a)) {
        settings_log()->warn("Cannot listen on {}:{}: {}", failed->address.to_string(), failed->port,
                             failed->error.message());
        if (failed->socket_type != lt::socket_type_t::tcp) return;
        // The port passed the probe but the engine could not open it: go back
        // to the last address that worked rather than listen nowhere.
        std::lock_guard lock(settings_mutex);
        if (listen_ok.empty() ||
            listen_ok == session->get_settings().get_str(lt::settings_pack::listen_interfaces))
            return;
        lt::settings_pack pack;
        pack.set_str(lt::settings_pack::listen_interfaces, listen_ok);
        session->apply_settings(std::move(pack));
    }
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
