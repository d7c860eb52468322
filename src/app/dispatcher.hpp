#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>  // before Boost.Asio 1.74's awaitable.hpp, which uses std::exchange without it
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "app/shell_port.hpp"
#include "commands/command.hpp"

namespace skelvan::app {

// The dispatcher's side of the command table (commands/command.hpp).
using commands::CommandContext;
using commands::CommandResult;
using commands::CommandTable;

// Runs calls as tasks on the pool, each the same way: decode the argument
// object, check that the engine is there if the command needs it, read the
// command's arguments, log its "IPC" line, run its body and, after success,
// emit the statistics if the command changes them. dispatch() never blocks:
// an unknown name is answered at once on the calling thread; everything else
// answers later from a pool thread.
class Dispatcher {
public:
    using Reply = std::function<void(CommandResult)>;

    Dispatcher(boost::asio::any_io_executor executor, CommandContext context, CommandTable table);

    void dispatch(std::string name, std::string args_json, Reply reply);

    const CommandContext& context() const { return m_context; }

private:
    boost::asio::any_io_executor m_executor;
    CommandContext m_context;
    CommandTable m_table;
};

}  // namespace skelvan::app
