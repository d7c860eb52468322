// Command calls through the dispatcher: the first line of the input is the
// command name, the rest its argument text. Every call must be answered,
// with a value or a non-empty error, within a deadline and without a crash,
// by a dispatcher without an engine and by one with a loopback engine on a
// scratch data folder.
//
// Left out: send_support_ticket (posts to the product's endpoint) in both,
// and add_torrent and preview_torrent with the engine (they would fetch
// sources and start torrents; their argument decoding is still fuzzed
// without the engine).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include <boost/asio/thread_pool.hpp>
#include <nlohmann/json.hpp>

#include "app/dispatcher.hpp"
#include "engine/torrent_engine.hpp"

namespace fs = std::filesystem;
using namespace skelvan;

namespace {

[[noreturn]] void fail(const char* what, std::string_view detail) {
    std::fprintf(stderr, "fuzz_dispatcher: %s\n%.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

app::CommandTable table_without(std::initializer_list<std::string_view> left_out) {
    const app::CommandTable all = commands::make_command_table();
    app::CommandTable table;
    for (const auto& command : all.commands()) {
        bool keep = true;
        for (auto name : left_out) keep = keep && command.name != name;
        if (keep) table.add(command);
    }
    return table;
}

struct Fixture {
    boost::asio::thread_pool pool{2};
    fs::path data_dir;
    std::unique_ptr<app::Dispatcher> bare;
    std::unique_ptr<app::Dispatcher> with_engine;
};

Fixture* fixture = nullptr;

std::shared_ptr<engine::TorrentEngine> start_engine(const fs::path& data_dir) {
    fs::create_directories(data_dir / "downloads");
    // Downloads stay inside the scratch folder.
    nlohmann::json config = {{"download_dir", (data_dir / "downloads").string()},
                             {"close_to_tray", true},
                             {"auto_start_seeding", true},
                             {"notify_on_finished", false}};
    std::ofstream(data_dir / "config.json") << config.dump();
    engine::EngineOptions options;
    options.data_dir = data_dir;
    options.network = engine::NetworkProfile::loopback;
    auto created = engine::TorrentEngine::create(std::move(options));
    if (!created) fail("the engine does not start", created.error());
    return std::move(*created);
}

void call(app::Dispatcher& dispatcher, const std::string& name, const std::string& args) {
    auto answer = std::make_shared<std::promise<app::CommandResult>>();
    auto future = answer->get_future();
    dispatcher.dispatch(name, args,
                        [answer](app::CommandResult result) { answer->set_value(std::move(result)); });
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
        fail("no answer within 20 s", name + "\n" + args);
    auto result = future.get();
    if (!result && result.error().empty()) fail("an error without a message", name + "\n" + args);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fixture = new Fixture;
    std::string pattern = (fs::temp_directory_path() / "skelvan-fuzz-dispatcher-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) fail("cannot create a scratch folder", pattern);
    fixture->data_dir = pattern;
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(fixture->data_dir, ignored);
    });

    fixture->bare = std::make_unique<app::Dispatcher>(fixture->pool.get_executor(), app::CommandContext{},
                                                      table_without({"send_support_ticket"}));
    fixture->with_engine = std::make_unique<app::Dispatcher>(
        fixture->pool.get_executor(), app::CommandContext{start_engine(fixture->data_dir / "data"), nullptr},
        table_without({"send_support_ticket", "add_torrent", "preview_torrent"}));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto newline = input.find('\n');
    const std::string name(input.substr(0, newline));
    const std::string args(newline == std::string_view::npos ? std::string_view{}
                                                             : input.substr(newline + 1));
    call(*fixture->bare, name, args);
    call(*fixture->with_engine, name, args);
    return 0;
}
