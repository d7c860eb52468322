/*
 * Bridges uploads to the engine: the returned handler only posts a job, whose own share of the
 * engine keeps it alive until the bytes are stored and the reply, JSON or error text, is given.
 */
#include "web/upload.hpp"

#include <string>
#include <utility>

#include <boost/asio/post.hpp>

#include "models/records.hpp"

namespace skelvan::web {

Uploader make_engine_uploader(std::shared_ptr<engine::TorrentEngine> engine,
                              boost::asio::any_io_executor executor) {
    return [engine = std::move(engine), executor](std::string bytes, app::Dispatcher::Reply reply) {
        boost::asio::post(executor, [engine, bytes = std::move(bytes), reply = std::move(reply)] {
            if (!engine) return reply(make_error("Engine not available"));
            auto kept = engine->store_upload(bytes);
            if (!kept) return reply(make_error(kept.error()));
            reply(models::to_json(*kept));
        });
    };
}

}  // namespace skelvan::web
