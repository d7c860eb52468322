// The statistics event: the delta builder on hand-made snapshots, and the
// publisher with the dispatcher on a real loopback engine.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <boost/asio/thread_pool.hpp>

#include "app/dispatcher.hpp"
#include "app/test_shell.hpp"
#include "commands/json_text.hpp"
#include "commands/stats_publisher.hpp"
#include "models/events.hpp"
#include "support/engine_harness.hpp"
#include "support/swarm.hpp"

namespace skelvan::commands {
namespace {

using namespace std::chrono_literals;
using models::TorrentId;
using nlohmann::json;
using nlohmann::ordered_json;

struct Row {
    TorrentId id;
    std::string name;
    double progress = 0;
};

struct DeltaStep {
    const char* label;
    bool reset_before = false;
    std::vector<Row> list;
    bool full;
    std::vector<TorrentId> rows;  // ids in "torrents", in list order
    std::vector<TorrentId> removed;
    bool same_rows = false;  // the caller knows the list is the previous one
};

models::GlobalStats snapshot_of(const std::vector<Row>& rows) {
    models::GlobalStats stats;
    for (const auto& r : rows) {
        models::TorrentSummary s;
        s.id = r.id;
        s.name = r.name;
        s.info_hash = std::string(40, 'a');
        s.progress = r.progress;
        stats.torrents.push_back(s);
    }
    stats.total_torrents = rows.size();
    stats.total_download_speed = std::numeric_limits<double>::quiet_NaN();  // written as null
    stats.total_upload_speed = 2.5;
    return stats;
}

// One builder through a sequence of snapshots: each event names exactly the
// rows that are new or changed and the ids that left, seq counts one per
// event, and a reset makes the next event whole again.
TEST(StatsDelta, EachEventCarriesOnlyWhatChanged) {
    const std::vector<DeltaStep> steps = {
        {"first event is whole", false, {{1, "a"}, {2, "b"}}, true, {1, 2}, {}},
        {"nothing changed", false, {{1, "a"}, {2, "b"}}, false, {}, {}},
        {"the same list, not compared", false, {{1, "a"}, {2, "b"}}, false, {}, {}, true},
        {"one field changed", false, {{1, "a"}, {2, "b", 50}}, false, {2}, {}},
        {"a new row", false, {{1, "a"}, {2, "b", 50}, {3, "c"}}, false, {3}, {}},
        {"the same list again", false, {{1, "a"}, {2, "b", 50}, {3, "c"}}, false, {}, {}, true},
        {"a row left after it", false, {{2, "b", 50}, {3, "c"}}, false, {}, {1}},
        {"one replaced by another, same count", false, {{2, "b", 50}, {4, "d"}}, false, {4}, {3}},
        {"a returning id and a changed name", false, {{2, "b", 50}, {4, "d2"}, {3, "c"}}, false, {4, 3}, {}},
        {"two left at once", false, {{4, "d2"}}, false, {}, {2, 3}},
        {"whole after a reset", true, {{4, "d2"}, {5, "e"}}, true, {4, 5}, {}},
        {"empty list", false, {}, false, {}, {4, 5}},
    };
    StatsDelta delta;
    std::uint64_t seq = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.label);
        if (step.reset_before) delta.reset();
        const auto snapshot = snapshot_of(step.list);
        EXPECT_EQ(delta.differs(snapshot), step.full || !step.rows.empty() || !step.removed.empty());
        const StatsEvent event = delta.next(snapshot, step.same_rows);
        ++seq;
        EXPECT_EQ(event.seq, seq);
        EXPECT_EQ(delta.seq(), seq);
        EXPECT_FALSE(delta.differs(snapshot));

        const auto payload = ordered_json::parse(event.json);
        std::vector<std::string> keys;
        for (const auto& item : payload.items()) keys.push_back(item.key());
        EXPECT_THAT(keys, ::testing::ElementsAre("seq", "full", "total_download_speed", "total_upload_speed",
                                                 "active_downloads", "active_seeds", "total_torrents",
                                                 "torrents", "removed"));
        EXPECT_EQ(payload["seq"], seq);
        EXPECT_EQ(payload["full"], step.full);
        EXPECT_TRUE(payload["total_download_speed"].is_null());
        EXPECT_EQ(payload["total_upload_speed"], 2.5);
        EXPECT_EQ(payload["total_torrents"], step.list.size());
        std::vector<TorrentId> ids;
        for (const auto& row : payload["torrents"]) {
            ids.push_back(row["id"]);
            // Whole rows, exactly as the list writes them.
            const auto& source = *std::find_if(snapshot.torrents.begin(), snapshot.torrents.end(),
                                               [&](const auto& t) { return t.id == ids.back(); });
            EXPECT_EQ(row, models::to_json(source));
        }
        EXPECT_EQ(ids, step.rows);
        EXPECT_EQ(payload["removed"].get<std::vector<TorrentId>>(), step.removed);
    }
}

// A port whose listener can come and go, recording the stats events it sends.
class ListeningShell : public app::testing::RecordingShell {
public:
    bool has_listeners() const override { return listening.load(); }
    std::atomic<bool> listening{true};

    std::vector<json> stats() const {
        std::vector<json> out;
        for (const auto& [name, payload] : events())
            if (name == models::k_stats_event) out.push_back(json::parse(payload.dump()));
        return out;
    }
};

class StatsPublisherTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_engine = test::make_loopback_engine(m_dir / "data", m_clock);
        m_dispatcher = std::make_unique<app::Dispatcher>(
            m_pool.get_executor(), CommandContext{m_engine, &m_shell}, make_command_table());
    }

    CommandResult call(const std::string& name, const ordered_json& args = ordered_json::object()) {
        std::promise<CommandResult> promise;
        auto future = promise.get_future();
        m_dispatcher->dispatch(name, args.dump(), [&](CommandResult r) { promise.set_value(std::move(r)); });
        if (future.wait_for(20s) != std::future_status::ready) return make_error("test: no answer within 20 s");
        return future.get();
    }

    TorrentId add(const std::string& name) {
        test::TorrentSpec spec;
        spec.name = name;
        spec.seed = std::uint32_t(std::hash<std::string>{}(name));
        auto made = test::make_torrent(m_dir / "made", spec);
        auto id = call("add_torrent", {{"source", made.torrent_file.string()}});
        if (!id) ADD_FAILURE() << id.error();
        return id ? id->get<TorrentId>() : TorrentId(-1);
    }

    bool wait_for_events(std::size_t n) {
        return test::wait_until([&] { return m_shell.stats().size() >= n; }, 20s);
    }

    test::TempDir m_dir{"skelvan-stats"};
    test::FakeClock m_clock;
    // The shell outlives the pool: a late event from a pool thread still finds it.
    ListeningShell m_shell;
    boost::asio::thread_pool m_pool{4};
    std::shared_ptr<engine::TorrentEngine> m_engine;
    std::unique_ptr<app::Dispatcher> m_dispatcher;
};

// Commands: one event per command (or per burst of commands), a delta naming
// what the command changed; get_global_stats answers the whole list with the
// seq the page continues from.
TEST_F(StatsPublisherTest, CommandEventsAreDeltasAndTheAnswerNamesItsSeq) {
    const TorrentId first = add("first");
    ASSERT_TRUE(wait_for_events(1));
    auto events = m_shell.stats();
    EXPECT_EQ(events[0]["seq"], 1);
    EXPECT_EQ(events[0]["full"], true);

    const TorrentId second = add("second");
    ASSERT_TRUE(test::wait_until([&] {
        for (const auto& e : m_shell.stats())
            for (const auto& row : e["torrents"])
                if (row["id"] == second) return true;
        return false;
    }, 20s));

    ASSERT_TRUE(call("pause_torrents", {{"ids", {first, second}}}).has_value());
    ASSERT_TRUE(test::wait_until([&] { return test::state_of(*m_engine, second) == "paused"; }, 20s));
    ASSERT_TRUE(call("delete_torrents", {{"ids", {first}}, {"deleteFiles", false}}).has_value());
    ASSERT_TRUE(test::wait_until([&] {
        const auto all = m_shell.stats();
        return all.back()["removed"] == json::array({first});
    }, 20s));

    events = m_shell.stats();
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i]["seq"], i + 1);
        EXPECT_EQ(events[i]["full"], i == 0);
    }
    for (const auto& row : events.back()["torrents"]) EXPECT_NE(row["id"], first);
    EXPECT_EQ(events.back()["total_torrents"], 1);

    auto raw = call("get_global_stats");
    ASSERT_TRUE(raw.has_value()) << raw.error();
    const auto answer = std::optional<json>(json::parse(result_text(*raw)));
    // Any change not yet sent went out first, so the answer is the state at its seq.
    EXPECT_EQ((*answer)["seq"], m_shell.stats().size());
    EXPECT_EQ((*answer)["full"], true);
    EXPECT_EQ((*answer)["removed"], json::array());
    ASSERT_EQ((*answer)["torrents"].size(), 1u);
    EXPECT_EQ((*answer)["torrents"][0]["id"], second);
}

// The answer and the events are joined from the engine's kept row texts:
// byte for byte what writing every row through its JSON tree gives, on a
// real engine with several torrents (a name with quotes and non-ASCII text
// among them), key order included.
TEST_F(StatsPublisherTest, KeptTextsWriteWhatTheTreesWrite) {
    const TorrentId first = add("plain");
#ifdef _WIN32
    // The fixture's files are named from narrow text, which Windows reads
    // in its code page, and a double quote cannot name a file there.
    add("Nandu 'quoted' name");
#else
    add("Ñandú \"quoted\" name");
#endif
    add("third");
    const auto tree_answer = [&] {
        return whole_list_answer(m_engine->get_global_stats(), m_shell.stats().size())
            .dump(-1, ' ', false, ordered_json::error_handler_t::replace);
    };
    // Rows keep changing while libtorrent settles: compare until both reads see one state.
    std::string text;
    ASSERT_TRUE(test::wait_until([&] {
        auto answer = call("get_global_stats");
        if (!answer) return false;
        text = result_text(*answer);
        return text == tree_answer();
    }, 30s)) << text << "\n" << tree_answer();
    const auto keys = [](const ordered_json& object) {
        std::vector<std::string> out;
        for (const auto& item : object.items()) out.push_back(item.key());
        return out;
    };
    const auto parsed = ordered_json::parse(text);
    EXPECT_THAT(keys(parsed), ::testing::ElementsAre("total_download_speed", "total_upload_speed", "active_downloads",
                                                     "active_seeds", "total_torrents", "torrents", "seq", "full",
                                                     "removed"));
    EXPECT_EQ(parsed["torrents"].size(), 3u);

    // Events: a builder given the kept texts writes what one writing each row writes.
    StatsDelta from_text;
    StatsDelta from_rows;
    const auto compare = [&](const char* when) {
        const auto view = m_engine->list_view();
        ASSERT_EQ(view.text->starts.size(), view.stats->torrents.size()) << when;
        EXPECT_EQ(from_text.next(*view.stats, false, view.text.get()).json, from_rows.next(*view.stats).json)
            << when;
    };
    compare("whole");
    ASSERT_TRUE(call("pause_torrent", {{"id", first}}).has_value());
    ASSERT_TRUE(test::wait_until([&] { return test::state_of(*m_engine, first) == "paused"; }, 20s));
    compare("one row changed");
    compare("nothing changed");
    from_text.reset();
    from_rows.reset();
    compare("whole again");
}

// Nothing is built while nobody listens; the first event heard again is whole.
TEST_F(StatsPublisherTest, NoEventWithoutListenersAndWholeOnReturn) {
    add("lonely");
    ASSERT_TRUE(wait_for_events(1));
    m_shell.listening = false;
    auto publisher = std::make_shared<StatsPublisher>(m_pool.get_executor(), m_engine, m_shell);
    publisher->publish(m_engine->get_global_stats());
    EXPECT_EQ(publisher->seq(), 0u);

    m_shell.listening = true;
    const auto before = m_shell.stats().size();
    publisher->publish(m_engine->get_global_stats());
    publisher->publish(m_engine->get_global_stats());
    const auto after = m_shell.stats();
    ASSERT_EQ(after.size(), before + 2);
    EXPECT_EQ(after[before]["full"], true);
    EXPECT_EQ(after[before]["torrents"].size(), 1u);
    EXPECT_EQ(after[before + 1]["seq"], 2);
    EXPECT_EQ(after[before + 1]["full"], false);

    // A page that (re)starts gets the whole list next.
    publisher->reset();
    publisher->publish(m_engine->get_global_stats());
    EXPECT_EQ(m_shell.stats().back()["full"], true);
    EXPECT_EQ(m_shell.stats().back()["seq"], 3);
}

// A burst of requests shares one event instead of building one each.
TEST_F(StatsPublisherTest, RequestsInOneFrameShareAnEvent) {
    auto publisher = std::make_shared<StatsPublisher>(m_pool.get_executor(), m_engine, m_shell);
    for (int i = 0; i < 200; ++i) publisher->publish_soon();
    ASSERT_TRUE(test::wait_until([&] { return publisher->seq() >= 1; }, 20s));
    // The burst takes far less than a frame; a stalled machine may split it once.
    EXPECT_LE(publisher->seq(), 2u);
}

}  // namespace
}  // namespace skelvan::commands
