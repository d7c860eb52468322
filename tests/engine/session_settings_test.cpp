// The engine options of both profiles, read back from the settings pack the
// adapter builds (the shipping profile is never started here).

#include <gtest/gtest.h>

#include "engine/session/session_impl.hpp"

namespace skelvan::engine {
namespace {

using sp = lt::settings_pack;

TEST(SessionSettings, ShippingProfileOpensTheSessionWide) {
    SessionConfig config;
    config.network = NetworkProfile::shipping;
    config.download_limit_kbps = 500;
    config.upload_limit_kbps = 0;
    lt::settings_pack pack = make_settings(config);
    EXPECT_EQ(pack.get_str(sp::listen_interfaces), "0.0.0.0:4240");
    // If the port is taken, libtorrent must not quietly move to one picked by the system.
    EXPECT_FALSE(pack.get_bool(sp::listen_system_port_fallback));
    EXPECT_TRUE(pack.get_bool(sp::enable_dht));
    EXPECT_TRUE(pack.get_bool(sp::enable_upnp));
    EXPECT_EQ(pack.get_int(sp::active_checking), 16);
    EXPECT_EQ(pack.get_int(sp::listen_queue_size), 1024);
    EXPECT_GE(pack.get_int(sp::connections_limit), 1000);
    // 500 KiB/s times 1024. The upload limit of 0 stays 0, which libtorrent reads as unlimited.
    EXPECT_EQ(pack.get_int(sp::download_rate_limit), 512000);
    EXPECT_EQ(pack.get_int(sp::upload_rate_limit), 0);

    // Five routers, ports in the order 6881, 6881, 6881, 25401, 6881.
    std::string routers = pack.get_str(sp::dht_bootstrap_nodes);
    std::vector<std::string> ports;
    // Cuts the list at commas and keeps what follows the last colon of each node. After the last
    // node pos is set to the full length, which ends the loop.
    for (std::size_t pos = 0; pos < routers.size();) {
        auto comma = routers.find(',', pos);
        std::string node = routers.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        ports.push_back(node.substr(node.rfind(':') + 1));
        pos = comma == std::string::npos ? routers.size() : comma + 1;
    }
    EXPECT_EQ(ports, (std::vector<std::string>{"6881", "6881", "6881", "25401", "6881"}));
}

TEST(SessionSettings, LoopbackProfileStaysOnTheMachine) {
    SessionConfig config;
    config.network = NetworkProfile::loopback;
    lt::settings_pack pack = make_settings(config);
    // Port 0 lets the system pick a free one, so sessions can run side by side.
    EXPECT_EQ(pack.get_str(sp::listen_interfaces), "127.0.0.1:0");
    EXPECT_FALSE(pack.get_bool(sp::enable_dht));
    EXPECT_FALSE(pack.get_bool(sp::enable_lsd));
    EXPECT_FALSE(pack.get_bool(sp::enable_upnp));
    EXPECT_FALSE(pack.get_bool(sp::enable_natpmp));
    // Without this the address filter would not cover trackers, and announces could still leave
    // the machine.
    EXPECT_TRUE(pack.get_bool(sp::apply_ip_filter_to_trackers));
    // Local peers share an address, which libtorrent would otherwise limit to one connection.
    EXPECT_TRUE(pack.get_bool(sp::allow_multiple_connections_per_ip));
    EXPECT_EQ(pack.get_str(sp::dht_bootstrap_nodes), "");

    lt::ip_filter filter = loopback_ip_filter();
    EXPECT_EQ(filter.access(lt::make_address("127.0.0.1")), 0u);
    EXPECT_EQ(filter.access(lt::make_address("127.255.0.9")), 0u);
    EXPECT_EQ(filter.access(lt::make_address("10.0.0.1")), std::uint32_t(lt::ip_filter::blocked));
    EXPECT_EQ(filter.access(lt::make_address("8.8.8.8")), std::uint32_t(lt::ip_filter::blocked));
    EXPECT_EQ(filter.access(lt::make_address("::1")), std::uint32_t(lt::ip_filter::blocked));
}

// The check works on the URL text alone, since an address filter can act only once a name is
// resolved, and that lookup would already leave the machine.
TEST(SessionSettings, LoopbackDropsTrackersOutsideTheMachineBeforeAnyLookup) {
    struct Case {
        const char* url;
        bool allowed;
    };
    // The host decides; scheme, port and path do not. Its case is ignored and a user part before
    // the @ is skipped. The host must match as a whole: 127.0.0.1.example.org begins like a
    // loopback address but is a name that needs a lookup.
    const Case cases[] = {
        {"http://127.0.0.1:6969/announce", true},
        {"udp://127.4.5.6:80", true},
        {"http://localhost:8000/announce", true},
        {"http://LOCALHOST/announce", true},
        {"http://user@127.0.0.1:1/announce", true},
        {"udp://tracker.example.org:1337/announce", false},
        {"http://127.0.0.1.example.org/announce", false},
        {"http://10.0.0.1/announce", false},
        {"http://[::1]:6969/announce", false},
        {"not a url", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tracker_allowed(NetworkProfile::loopback, c.url), c.allowed) << c.url;
    EXPECT_TRUE(tracker_allowed(NetworkProfile::shipping, "udp://tracker.example.org:1337/announce"));

    // One entry is repeated and one is no URL. Both profiles drop those two and keep the order of
    // first appearance, so shipping ends with three trackers and loopback, which also refuses the
    // outside host, with two.
    std::vector<std::string> list = {"udp://tracker.example.org:1337/announce", "http://127.0.0.1:1/announce",
                                     "garbage", "http://127.0.0.1:1/announce", "wss://localhost:9/x"};
    EXPECT_EQ(session_tracker_set(NetworkProfile::loopback, list),
              (std::vector<std::string>{"http://127.0.0.1:1/announce", "wss://localhost:9/x"}));
    EXPECT_EQ(session_tracker_set(NetworkProfile::shipping, list),
              (std::vector<std::string>{"udp://tracker.example.org:1337/announce",
                                        "http://127.0.0.1:1/announce", "wss://localhost:9/x"}));
}

}  // namespace
}  // namespace skelvan::engine
