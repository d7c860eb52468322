// Network, seeding-goal and queueing settings on a real loopback engine:
// what reaches libtorrent in each profile, a listen port changed while
// running, torrents paused at their goal and the queue's limits.

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "engine/session/session_impl.hpp"
#include "engine/settings_store.hpp"
#include "support/engine_harness.hpp"
#include "support/swarm.hpp"

namespace skelvan::engine {
namespace {

namespace fs = std::filesystem;
namespace ip = boost::asio::ip;
using namespace std::chrono_literals;
using sp = lt::settings_pack;
using test::run_sync;
using test::state_of;
using test::wait_until;

// Every setting that could reach beyond the machine switched on.
models::AppConfig outgoing_settings() {
    models::AppConfig c;
    c.listen_port = 51413;
    c.network_interface = "eth0";
    c.proxy_type = models::ProxyType::socks5;
    c.proxy_host = "proxy.lan";
    c.proxy_port = 9050;
    c.proxy_username = "ana";
    c.proxy_password = "secret";
    c.encryption = models::Encryption::require;
    c.max_connections = 300;
    c.alt_speed_enabled = true;
    c.alt_download_limit_kbps = 10;
    c.alt_upload_limit_kbps = 20;
    c.queueing_enabled = true;
    c.max_active_downloads = 2;
    c.max_active_uploads = 4;
    return c;
}

TEST(NetworkSettings, LoopbackOverridesWhatWouldLeaveTheMachine) {
    struct Row {
        int setting;
        int shipping;  // value from outgoing_settings() in the shipping profile
        int loopback;  // the same settings under the loopback profile
    };
    const Row ints[] = {
        {sp::proxy_type, sp::socks5_pw, sp::none},
        {sp::out_enc_policy, sp::pe_forced, sp::pe_forced},
        {sp::in_enc_policy, sp::pe_forced, sp::pe_forced},
        {sp::connections_limit, 300, 300},
        {sp::download_rate_limit, 10 * 1024, 10 * 1024},  // the alternative pair is on
        {sp::upload_rate_limit, 20 * 1024, 20 * 1024},
        {sp::active_downloads, 2, 2},
        {sp::active_seeds, 4, 4},
    };
    const Row bools[] = {
        {sp::enable_dht, true, false},
        {sp::enable_lsd, true, false},
        {sp::enable_upnp, true, false},
        {sp::enable_natpmp, true, false},
    };
    struct StrRow {
        int setting;
        const char* shipping;
        const char* loopback;
    };
    const StrRow strs[] = {
        {sp::listen_interfaces, "eth0:51413", "127.0.0.1:0"},
        {sp::outgoing_interfaces, "eth0", ""},
        {sp::proxy_hostname, "proxy.lan", ""},
        {sp::proxy_password, "secret", ""},
    };
    for (auto profile : {NetworkProfile::shipping, NetworkProfile::loopback}) {
        SessionConfig config;
        config.network = profile;
        config.settings = outgoing_settings();
        const lt::settings_pack pack = make_settings(config);
        const bool ship = profile == NetworkProfile::shipping;
        for (const auto& r : ints)
            EXPECT_EQ(pack.get_int(r.setting), ship ? r.shipping : r.loopback)
                << lt::name_for_setting(r.setting);
        for (const auto& r : bools)
            EXPECT_EQ(pack.get_bool(r.setting), bool(ship ? r.shipping : r.loopback))
                << lt::name_for_setting(r.setting);
        for (const auto& r : strs)
            EXPECT_EQ(pack.get_str(r.setting), ship ? r.shipping : r.loopback)
                << lt::name_for_setting(r.setting);
    }

    // Defaults: what the product did before these settings existed.
    SessionConfig plain;
    plain.network = NetworkProfile::shipping;
    const lt::settings_pack pack = make_settings(plain);
    EXPECT_EQ(pack.get_str(sp::listen_interfaces), "0.0.0.0:4240");
    EXPECT_EQ(pack.get_int(sp::out_enc_policy), sp::pe_enabled);
    EXPECT_EQ(pack.get_int(sp::proxy_type), sp::none);
    EXPECT_EQ(pack.get_int(sp::active_downloads), -1);
    EXPECT_EQ(pack.get_int(sp::active_limit), -1);
}

std::uint16_t free_port() {
    boost::asio::io_context io;
    ip::tcp::acceptor a(io, ip::tcp::endpoint(ip::make_address("127.0.0.1"), 0));
    return a.local_endpoint().port();
}

bool accepts_connection(std::uint16_t port) {
    boost::asio::io_context io;
    ip::tcp::socket s(io);
    boost::system::error_code ec;
    s.connect(ip::tcp::endpoint(ip::make_address("127.0.0.1"), port), ec);
    return !ec;
}

class NetworkEngineTest : public ::testing::Test {
protected:
    void SetUp() override { engine = test::make_loopback_engine(dir / "data", clock); }

    test::TempDir dir;
    test::FakeClock clock;
    std::shared_ptr<TorrentEngine> engine;
};

TEST_F(NetworkEngineTest, ListenPortChangesWhileRunningAndATakenPortIsRefused) {
    // Ports of 1024 and up; an ephemeral one is free and in range.
    std::uint16_t port = 0;
    ASSERT_TRUE(wait_until([&] { return (port = free_port()) >= 1024; }));
    auto config = engine->get_config();
    config.listen_port = port;
    ASSERT_TRUE(engine->update_config(config).has_value());
    EXPECT_TRUE(wait_until([&] { return accepts_connection(port); }, 10s)) << port;

    // A port something else listens on: refused with the reason, the old one stays.
    boost::asio::io_context io;
    ip::tcp::acceptor taken(io, ip::tcp::endpoint(ip::make_address("127.0.0.1"), 0));
    config.listen_port = taken.local_endpoint().port();
    config.language = "es";
    auto refused = engine->update_config(config);
    ASSERT_FALSE(refused.has_value());
    EXPECT_THAT(refused.error(),
                ::testing::HasSubstr(fmt::format("Port {} cannot be opened", config.listen_port)));
    EXPECT_EQ(engine->get_config().listen_port, port);
    EXPECT_EQ(engine->get_config().language, "es");  // the rest is saved
    EXPECT_TRUE(accepts_connection(port));
    auto reloaded = SettingsStore::load(dir / "data");
    EXPECT_EQ(reloaded->get().listen_port, port);
}

TEST_F(NetworkEngineTest, ProxyPasswordIsKeptApartFromTheSettingsFile) {
    auto config = engine->get_config();
    config.proxy_type = models::ProxyType::http;
    config.proxy_username = "ana";
    config.proxy_password = "pa55-w0rd";
    ASSERT_TRUE(engine->update_config(config).has_value());
    const auto text = test::read_bytes(dir / "data" / "config.json");
    EXPECT_EQ(text.find("pa55-w0rd"), std::string::npos);
    EXPECT_EQ(models::to_json(engine->get_config()).dump().find("pa55-w0rd"), std::string::npos);
    const fs::path secret = SettingsStore::secret_path(dir / "data");
    EXPECT_EQ(test::read_bytes(secret), "pa55-w0rd");
#ifndef _WIN32  // Windows folders have no group or other permission bits
    EXPECT_EQ(fs::status(secret.parent_path()).permissions() & (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none);
#endif

    // The page sends no password when none was typed: the stored one stays.
    config.proxy_password.reset();
    config.proxy_port = 3128;
    ASSERT_TRUE(engine->update_config(config).has_value());
    EXPECT_EQ(SettingsStore::load(dir / "data")->get().proxy_password, "pa55-w0rd");
    // An empty one removes it.
    config.proxy_password = "";
    ASSERT_TRUE(engine->update_config(config).has_value());
    EXPECT_FALSE(fs::exists(secret));
}

TEST_F(NetworkEngineTest, QueueKeepsTheSetMaximumRunningAndHonoursTheUsersPause) {
    // Three torrents nobody seeds: they stay downloading for ever.
    std::vector<TorrentId> ids;
    for (int i = 0; i < 3; ++i) {
        test::TorrentSpec spec;
        spec.name = "queued-" + std::to_string(i);
        spec.seed = std::uint32_t(100 + i);
        auto made = test::make_torrent(dir / "made", spec);
        AddTorrentRequest request;
        request.source = made.torrent_file.string();
        auto id = run_sync(engine->add_torrent(request));
        ASSERT_TRUE(id.has_value()) << id.error();
        ids.push_back(*id);
    }
    auto count = [&](const std::string& state) {
        return std::count_if(ids.begin(), ids.end(),
                             [&](TorrentId id) { return state_of(*engine, id) == state; });
    };
    EXPECT_EQ(count("queued"), 0);  // queueing is off by default

    auto config = engine->get_config();
    config.queueing_enabled = true;
    config.max_active_downloads = 1;
    ASSERT_TRUE(engine->update_config(config).has_value());
    ASSERT_TRUE(wait_until([&] { return count("queued") == 2; }, 15s)) << count("queued");

    // The first queued one goes to the top and takes the running place.
    TorrentId queued = 0;
    for (TorrentId id : ids)
        if (state_of(*engine, id) == "queued") queued = id;
    ASSERT_TRUE(engine->queue_move(queued, true).has_value());
    EXPECT_TRUE(
        wait_until([&] { return state_of(*engine, queued) != "queued" && count("queued") == 2; }, 15s));

    // A torrent the user pauses stays paused and frees its place.
    ASSERT_TRUE(run_sync(engine->pause_torrent(queued)).has_value());
    EXPECT_TRUE(wait_until([&] { return count("queued") == 1; }, 15s));
    EXPECT_EQ(state_of(*engine, queued), "paused");

    // Queueing off: everything the user did not pause runs again.
    config.queueing_enabled = false;
    ASSERT_TRUE(engine->update_config(config).has_value());
    EXPECT_TRUE(wait_until([&] { return count("queued") == 0; }, 15s));
    EXPECT_EQ(state_of(*engine, queued), "paused");
    EXPECT_EQ(engine->queue_move(999, true).error(), "Torrent ID 999 not found");
}

class SeedGoalTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine = test::make_loopback_engine(dir / "data", clock, {tracker.announce_url()});
    }

    TorrentId add_seeded(const std::string& name) {
        test::TorrentSpec spec;
        spec.name = name;
        spec.trackers = {tracker.announce_url()};
        spec.seed = std::uint32_t(std::hash<std::string>{}(name));
        auto made = test::make_torrent(dir / "made", spec);
        EXPECT_TRUE(seeder.seed(made));
        AddTorrentRequest request;
        request.source = made.torrent_file.string();
        auto id = run_sync(engine->add_torrent(request));
        EXPECT_TRUE(id.has_value()) << (id ? "" : id.error());
        EXPECT_TRUE(wait_until([&] { return state_of(*engine, *id) == "seeding"; }, 20s));
        return *id;
    }

    test::TempDir dir;
    test::LocalTracker tracker{1};
    test::Seeder seeder;
    test::FakeClock clock;
    std::shared_ptr<TorrentEngine> engine;
};

TEST_F(SeedGoalTest, GoalsAreReachedOnceAndPerTorrentValuesWin) {
    TorrentId a = add_seeded("goal-a");
    TorrentId b = add_seeded("goal-b");
    EXPECT_TRUE(engine->seed_goals_reached().empty());  // off by default

    // A global ratio of 0 is reached at once; torrent b has its own goal of 5.
    ASSERT_TRUE(engine->set_torrent_seed_limits(b, 5.0, std::nullopt).has_value());
    auto config = engine->get_config();
    config.ratio_limit = 0.0;
    ASSERT_TRUE(engine->update_config(config).has_value());
    auto hits = engine->seed_goals_reached();
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].id, a);
    EXPECT_TRUE(hits[0].by_ratio);
    EXPECT_TRUE(engine->seed_goals_reached().empty());  // answered once

    // Seeding time: b's own goal of 0 minutes (its ratio goal of 5 kept).
    ASSERT_TRUE(engine->set_torrent_seed_limits(b, 5.0, 0).has_value());
    hits = engine->seed_goals_reached();
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].id, b);
    EXPECT_FALSE(hits[0].by_ratio);

    EXPECT_EQ(engine->set_torrent_seed_limits(77, 1.0, std::nullopt).error(), "Torrent ID 77 not found");
    // Kept across restarts.
    engine.reset();
    engine = test::make_loopback_engine(dir / "data", clock);
    ASSERT_TRUE(wait_until(
        [&] { return state_of(*engine, a) == "seeding" && state_of(*engine, b) == "seeding"; }, 20s));
    auto again = engine->seed_goals_reached();
    EXPECT_EQ(again.size(), 2u);
    // The detail shows each torrent's own goals; none = it follows the global one.
    auto detail_b = engine->get_torrent_detail(b);
    ASSERT_TRUE(detail_b);
    EXPECT_EQ(detail_b->seed_ratio_limit, std::optional<double>(5.0));
    EXPECT_EQ(detail_b->seed_time_limit_minutes, std::optional<std::uint64_t>(0));
    auto detail_a = engine->get_torrent_detail(a);
    ASSERT_TRUE(detail_a);
    EXPECT_FALSE(detail_a->seed_ratio_limit);
    EXPECT_FALSE(detail_a->seed_time_limit_minutes);
}

TEST_F(SeedGoalTest, TorrentsThatStartSeedingLaterAndChangedGoalsAreFollowed) {
    auto config = engine->get_config();
    config.ratio_limit = 0.0;
    ASSERT_TRUE(engine->update_config(config).has_value());
    // Checked before the torrent exists: it is found once it seeds.
    EXPECT_TRUE(engine->seed_goals_reached().empty());
    TorrentId late = add_seeded("goal-late");
    auto hits = engine->seed_goals_reached();
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].id, late);
    EXPECT_EQ(hits[0].name, "goal-late");

    // Paused at its goal and resumed by the user: it keeps running.
    ASSERT_TRUE(run_sync(engine->pause_torrent(late)).has_value());
    EXPECT_TRUE(engine->seed_goals_reached().empty());
    ASSERT_TRUE(run_sync(engine->resume_torrent(late)).has_value());
    ASSERT_TRUE(wait_until([&] { return state_of(*engine, late) == "seeding"; }, 20s));
    EXPECT_TRUE(engine->seed_goals_reached().empty());

    // A goal raised above it forgets it; lowered again, it is answered again.
    config.ratio_limit = 5.0;
    ASSERT_TRUE(engine->update_config(config).has_value());
    EXPECT_TRUE(engine->seed_goals_reached().empty());
    config.ratio_limit = 0.0;
    ASSERT_TRUE(engine->update_config(config).has_value());
    hits = engine->seed_goals_reached();
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].id, late);

    // Removed, it is never answered again.
    ASSERT_TRUE(run_sync(engine->delete_torrent(late, false)).has_value());
    config.ratio_limit = 5.0;
    ASSERT_TRUE(engine->update_config(config).has_value());
    EXPECT_TRUE(engine->seed_goals_reached().empty());
    config.ratio_limit = 0.0;
    ASSERT_TRUE(engine->update_config(config).has_value());
    EXPECT_TRUE(engine->seed_goals_reached().empty());
}

}  // namespace
}  // namespace skelvan::engine
