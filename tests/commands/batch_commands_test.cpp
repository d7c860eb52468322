// The commands that act on many torrents at once, through the dispatcher as
// the front ends call them, on a real swarm on 127.0.0.1.

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <boost/asio/thread_pool.hpp>

#include "app/dispatcher.hpp"
#include "app/test_shell.hpp"
#include "support/engine_harness.hpp"
#include "support/swarm.hpp"

namespace skelvan::commands {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using engine::TorrentId;
using nlohmann::ordered_json;
using test::state_of;
using test::wait_until;

class BatchCommands : public ::testing::Test {
protected:
    void SetUp() override {
        m_engine = test::make_loopback_engine(m_dir / "data", m_clock, {m_tracker.announce_url()});
        m_dispatcher = std::make_unique<app::Dispatcher>(
            m_pool.get_executor(), CommandContext{m_engine, &m_shell}, make_command_table());
    }

    // A seeded single-file torrent, added and fully downloaded.
    TorrentId add_finished(const std::string& name) {
        test::TorrentSpec spec;
        spec.name = name;
        spec.files = {{name, 40000}};
        spec.trackers = {m_tracker.announce_url()};
        spec.seed = std::uint32_t(std::hash<std::string>{}(name));
        auto made = test::make_torrent(m_dir / "made", spec);
        EXPECT_TRUE(m_seeder.seed(made));
        engine::AddTorrentRequest request;
        request.source = made.torrent_file.string();
        auto id = test::run_sync(m_engine->add_torrent(request));
        if (!id) {
            ADD_FAILURE() << id.error();
            return TorrentId(-1);
        }
        EXPECT_TRUE(wait_until([&] { return state_of(*m_engine, *id) == "seeding"; }, 15s)) << name;
        return *id;
    }

    // The answer, and how many events had been emitted when it came.
    std::pair<CommandResult, std::size_t> call(const std::string& name, const ordered_json& args) {
        std::promise<std::pair<CommandResult, std::size_t>> promise;
        auto future = promise.get_future();
        m_dispatcher->dispatch(name, args.dump(), [&](CommandResult r) {
            promise.set_value({std::move(r), m_shell.events().size()});
        });
        if (future.wait_for(20s) != std::future_status::ready)
            return {make_error("test: no answer within 20 s"), 0};
        return future.get();
    }

    // The states of `ids` in a "torrent://stats" payload, "absent" for a missing one.
    static std::vector<std::string> states_in(const ordered_json& stats, const std::vector<TorrentId>& ids) {
        std::vector<std::string> states;
        for (TorrentId id : ids) {
            std::string state = "absent";
            for (const auto& row : stats["torrents"])
                if (row["id"] == id) state = row["state"];
            states.push_back(state);
        }
        return states;
    }

    fs::path downloads() const { return m_dir / "data" / "downloads"; }

    test::TempDir m_dir;
    test::LocalTracker m_tracker{1};
    test::Seeder m_seeder;
    test::FakeClock m_clock;
    // The shell outlives the pool: a late event from a pool thread still finds it.
    app::testing::RecordingShell m_shell;
    boost::asio::thread_pool m_pool{4};
    std::shared_ptr<engine::TorrentEngine> m_engine;
    std::unique_ptr<app::Dispatcher> m_dispatcher;
};

// Unknown ids are answered with the engine's own texts and do not stop the
// others; a repeated id acts once. The one statistics event (which may follow
// the answer) already shows every change, as does the list.
TEST_F(BatchCommands, PauseAndResumeApplyWhatTheyCanInOneEvent) {
    const std::vector<TorrentId> ids = {add_finished("One"), add_finished("Two"), add_finished("Three")};

    auto [paused, events] = call("pause_torrents", {{"ids", {ids[0], 999, ids[1], ids[0], ids[2], 998}}});
    ASSERT_TRUE(paused.has_value()) << paused.error();
    EXPECT_EQ(paused->dump(), R"({"failed":[{"id":999,"error":"Torrent ID 999 not found"},)"
                              R"({"id":998,"error":"Torrent ID 998 not found"}]})");
    ASSERT_LE(events, 1u);
    ASSERT_TRUE(wait_until([&] { return m_shell.events().size() == 1; }));
    EXPECT_EQ(m_shell.events()[0].first, "torrent://stats");
    const std::vector<std::string> all_paused(3, "paused");
    EXPECT_EQ(states_in(m_shell.events()[0].second, ids), all_paused);
    for (TorrentId id : ids) EXPECT_EQ(state_of(*m_engine, id), "paused") << id;

    auto [resumed, events_after] = call("resume_torrents", {{"ids", {ids[2], ids[1], ids[0]}}});
    ASSERT_TRUE(resumed.has_value()) << resumed.error();
    EXPECT_EQ(resumed->dump(), R"({"failed":[]})");
    EXPECT_LE(events_after, 2u);
    ASSERT_TRUE(wait_until([&] { return m_shell.events().size() == 2; }));
    // A delta after the whole first list.
    EXPECT_EQ(m_shell.events()[1].second["seq"], 2);
    EXPECT_EQ(m_shell.events()[1].second["full"], false);
    for (TorrentId id : ids)
        EXPECT_TRUE(wait_until([&] { return state_of(*m_engine, id) == "seeding"; })) << id;

    // Only unknown ids: nothing to do, still an answer (and an event).
    auto [none, _] = call("resume_torrents", {{"ids", {5000}}});
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(none->dump(), R"({"failed":[{"id":5000,"error":"Torrent ID 5000 not found"}]})");

    // Arguments that cannot be read change nothing and send nothing.
    ASSERT_TRUE(wait_until([&] { return m_shell.events().size() == 3; }));
    const auto before = m_shell.events().size();
    for (const auto& bad :
         {ordered_json{{"ids", ids[0]}}, ordered_json{{"ids", {ids[0], "2"}}}, ordered_json::object()}) {
        auto [refused, count] = call("pause_torrents", bad);
        ASSERT_FALSE(refused.has_value()) << bad.dump();
        EXPECT_NE(refused.error().find("`ids` for command `pause_torrents`"), std::string::npos)
            << refused.error();
        EXPECT_EQ(count, before);
    }
    for (TorrentId id : ids) EXPECT_EQ(state_of(*m_engine, id), "seeding");
}

TEST_F(BatchCommands, DeleteRemovesTorrentsWithOrWithoutTheirFiles) {
    const TorrentId a = add_finished("Alpha"), b = add_finished("Beta"), kept = add_finished("Kept");

    auto [deleted, events] = call("delete_torrents", {{"ids", {a, 777, b}}, {"deleteFiles", true}});
    ASSERT_TRUE(deleted.has_value()) << deleted.error();
    EXPECT_EQ(deleted->dump(), R"({"failed":[{"id":777,"error":"torrent with id 777 did not exist"}]})");
    EXPECT_LE(events, 1u);
    ASSERT_TRUE(wait_until([&] { return m_shell.events().size() == 1; }));
    EXPECT_EQ(states_in(m_shell.events()[0].second, {a, b, kept}),
              (std::vector<std::string>{"absent", "absent", "seeding"}));
    for (const char* name : {"Alpha", "Beta"}) {
        EXPECT_TRUE(wait_until([&] { return !fs::exists(downloads() / name); })) << name;
    }
    for (TorrentId id : {a, b})
        EXPECT_FALSE(fs::exists(m_dir / "data" / "session_data" / fmt::format("{}.resume", id)));

    // A second delete of the same ids fails for each; without deleteFiles the data stays.
    auto [again, _] = call("delete_torrents", {{"ids", {kept, a}}, {"deleteFiles", false}});
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ((*again)["failed"].size(), 1u);
    EXPECT_EQ((*again)["failed"][0]["id"], a);
    EXPECT_TRUE(m_engine->list_torrents().empty());
    EXPECT_TRUE(fs::exists(downloads() / "Kept" / "Kept"));
    // That event names the one torrent that left.
    ASSERT_TRUE(wait_until([&] { return m_shell.events().size() == 2; }));
    EXPECT_EQ(m_shell.events()[1].second["removed"], ordered_json::array({kept}));
    EXPECT_EQ(m_shell.events()[1].second["total_torrents"], 0);
}

}  // namespace
}  // namespace skelvan::commands
