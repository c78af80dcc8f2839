// The command dispatcher: the one door from the pages to the back end.
//
// A command is found by its exact name in the table. Its arguments are read one at a time in the
// table's order, the first failure answering the call before the body runs: JSON arguments by the
// record rules (camelCase key in the argument object), the application handle and the managed
// states from the host, the raw request as it came. Synchronous commands run on the calling (main)
// thread; asynchronous ones become one task on the runtime each.
//
// Rows are declared with typed argument kinds:
//
//     sync_command("set_pill_hover_enabled", set_pill_hover_enabled, arg<bool>("enabled"),
//                  state<OverlayState>("overlayState"))
//     async_command("tone_get", tone_get, arg<std::string>("id"), state<DatabasePool>("database"))
//
// where a sync body returns std::expected<R, std::string> and an async body returns
// boost::asio::awaitable<std::expected<R, std::string>>, R being void or any type the JSON writer
// knows; its parameters take the kinds' values in order (see `KindValue`).
#pragma once

#include "commands/invocation.hpp"
#include "json/record.hpp"
#include "json/value.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <algorithm>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace qorda::commands {

// ---- argument kinds -------------------------------------------------------------------------

struct AppArg {};  // `app` / `appHandle`: the calling web view's application handle
template <class T>
struct StateArg {  // a managed state, looked up by type; the key names it in the error text
    std::string_view key;
};
struct RawArg {};          // the body bytes and headers as they came
struct WindowLabelArg {};  // the label of the calling window ("main", "pill-overlay", ...)
template <class T>
struct JsonArg {  // a JSON argument; T = std::optional<U> makes it optional
    std::string_view key;
};

inline AppArg app() { return {}; }
template <class T>
StateArg<T> state(std::string_view key) {
    return {key};
}
inline RawArg raw() { return {}; }
inline WindowLabelArg window_label() { return {}; }
template <class T>
JsonArg<T> arg(std::string_view key) {
    return {key};
}

struct RawRequest {
    BodyKind kind = BodyKind::Raw;
    std::string body;
    std::vector<Header> headers;

    [[nodiscard]] const std::string* header(std::string_view name) const {
        return find_header(headers, name);
    }
};

template <class K>
struct KindValue;
template <>
struct KindValue<AppArg> {
    using type = std::shared_ptr<AppHandle>;
};
template <class T>
struct KindValue<StateArg<T>> {
    using type = std::shared_ptr<T>;
};
template <>
struct KindValue<RawArg> {
    using type = RawRequest;
};
template <>
struct KindValue<WindowLabelArg> {
    using type = std::string;
};
template <class T>
struct KindValue<JsonArg<T>> {
    using type = T;
};

// "state not managed for field `k` on command `c`. You must call `.manage()` before using this command"
[[nodiscard]] std::string state_not_managed_text(std::string_view key, std::string_view command);

// Reads the arguments of one invocation; the argument text is checked once, on first need.
class ArgReader {
public:
    explicit ArgReader(Invocation& inv) : inv_(inv) {}

    std::expected<std::shared_ptr<AppHandle>, std::string> read(const AppArg&) { return inv_.app; }

    template <class T>
    std::expected<std::shared_ptr<T>, std::string> read(const StateArg<T>& k) {
        std::shared_ptr<T> value = inv_.app ? inv_.app->states().template get<T>() : nullptr;
        if (!value) return std::unexpected(state_not_managed_text(k.key, inv_.command));
        return value;
    }

    std::expected<std::string, std::string> read(const WindowLabelArg&) { return inv_.window_label; }

    std::expected<RawRequest, std::string> read(const RawArg&) {
        return RawRequest{inv_.body_kind, inv_.body, inv_.headers};
    }

    // Read from the body's text straight into T, so a large argument costs about its own size.
    template <class T>
    std::expected<T, std::string> read(const JsonArg<T>& k) {
        if (!args_) {
            if (inv_.body_kind == BodyKind::Raw)
                args_.emplace(inv_.command);
            else
                args_.emplace(inv_.command, inv_.body);
        }
        return args_->argument<T>(k.key);
    }

private:
    Invocation& inv_;
    std::optional<json::ArgumentText> args_;
};

// Reads every kind in order; the first failure is the answer and the later kinds are not read.
template <class... K>
std::expected<std::tuple<typename KindValue<K>::type...>, std::string> read_arguments(ArgReader& reader,
                                                                                      const K&... kinds) {
    std::optional<std::string> failure;
    // Unused for a command without arguments.
    [[maybe_unused]] auto one = [&]<class Kind>(const Kind& k) -> typename KindValue<Kind>::type {
        if (failure) return {};
        auto v = reader.read(k);
        if (!v) {
            failure = std::move(v.error());
            return {};
        }
        return std::move(*v);
    };
    // Braced initialisation evaluates its elements left to right.
    std::tuple<typename KindValue<K>::type...> values{one(kinds)...};
    if (failure) return std::unexpected(std::move(*failure));
    return values;
}

template <class R>
Answer to_answer(std::expected<R, std::string>&& result) {
    if (!result) return std::unexpected(std::move(result.error()));
    if constexpr (std::is_void_v<R>)
        return std::string("null");
    else
        return json::to_json(*result);
}

// What a body throws is answered, not let through: exceptions never leave a command.
Answer panic_answer(std::string_view command, std::string_view what);

// ---- the table ------------------------------------------------------------------------------

enum class Path { Sync, Async };

struct CommandRow {
    std::string name;
    Path path;
    std::function<void(Invocation&&)> run;
};

template <class F, class... K>
CommandRow sync_command(std::string name, F body, K... kinds) {
    return {name, Path::Sync, [body, kinds...](Invocation&& inv) {
                Answer answer;
                try {
                    ArgReader reader(inv);
                    auto values = read_arguments(reader, kinds...);
                    if (!values)
                        answer = std::unexpected(std::move(values.error()));
                    else
                        answer = to_answer(std::apply(body, std::move(*values)));
                } catch (const std::exception& e) {
                    answer = panic_answer(inv.command, e.what());
                } catch (...) {
                    answer = panic_answer(inv.command, "unknown exception");
                }
                inv.respond(std::move(answer));
            }};
}

namespace detail {
template <class F, class... K>
boost::asio::awaitable<void> run_async(Invocation inv, F body, K... kinds) {
    Answer answer;
    try {
        ArgReader reader(inv);
        auto values = read_arguments(reader, kinds...);
        if (!values) {
            answer = std::unexpected(std::move(values.error()));
        } else {
            auto result = co_await std::apply(body, std::move(*values));
            answer = to_answer(std::move(result));
        }
    } catch (const std::exception& e) {
        answer = panic_answer(inv.command, e.what());
    } catch (...) {
        answer = panic_answer(inv.command, "unknown exception");
    }
    inv.respond(std::move(answer));
}
}  // namespace detail

template <class F, class... K>
CommandRow async_command(std::string name, F body, K... kinds) {
    return {name, Path::Async, [body, kinds...](Invocation&& inv) {
                boost::asio::io_context& io = inv.app->runtime().io();
                boost::asio::co_spawn(io, detail::run_async(std::move(inv), body, kinds...),
                                      boost::asio::detached);
            }};
}

// The row answering only calls from the main window; calls from the overlays are refused with
// "Command <name> is only available to the main window" before any argument is read.
CommandRow main_window_only(CommandRow row);

class CommandTable {
public:
    // The table of these rows; a name given to two rows is refused ("duplicate command name `x`").
    static std::expected<CommandTable, std::string> create(std::vector<CommandRow> rows);
    // Exact, case-sensitive match of the whole name.
    [[nodiscard]] const CommandRow* find(std::string_view name) const;
    [[nodiscard]] std::size_t size() const { return rows_.size(); }
    [[nodiscard]] const std::vector<CommandRow>& rows() const { return rows_; }

private:
    explicit CommandTable(std::vector<CommandRow> rows) : rows_(std::move(rows)) {}
    std::vector<CommandRow> rows_;  // sorted by name, each name once
};

// Hands one invocation to its command. True when the name is a command (the invocation has then
// been answered, or will be by its task); false when it is not, the invocation untouched.
bool dispatch_command(const CommandTable& table, Invocation& inv);

// The application's commands: the rows of every family (see families.hpp). Built on first use,
// which the program and the probe make at start-up; a duplicate name ends the process there.
const CommandTable& app_command_table();
bool dispatch_command(Invocation& inv);

}  // namespace qorda::commands
