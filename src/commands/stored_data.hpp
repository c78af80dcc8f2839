// What the stored-data families share: the pool they take from managed state, and the step from
// the access layer's result to a command's answer (its error text passed on unchanged).
#pragma once

#include "commands/dispatcher.hpp"
#include "db/pool.hpp"

// Boost 1.74's awaitable.hpp uses std::exchange without including <utility>.
#include <boost/asio/awaitable.hpp>
#include <expected>
#include <memory>
#include <string>
#include <utility>

namespace qorda::commands {

using Pool = std::shared_ptr<db::DatabasePool>;

template <class T>
using Awaitable = boost::asio::awaitable<std::expected<T, std::string>>;

template <class T>
std::expected<T, std::string> sql_answer(db::DbResult<T>&& result) {
    if (!result) return std::unexpected(std::move(result.error().message));
    if constexpr (std::is_void_v<T>)
        return {};
    else
        return std::move(*result);
}

// A write of the access layer, then the value written as the answer. The value is taken by
// reference so it is moved only after the write has read it.
template <class T>
std::expected<std::decay_t<T>, std::string> written_answer(db::DbResult<void>&& written, T&& value) {
    if (!written) return std::unexpected(std::move(written.error().message));
    return std::forward<T>(value);
}

// The managed database pool every stored-data command takes.
inline StateArg<db::DatabasePool> database() { return state<db::DatabasePool>("database"); }

}  // namespace qorda::commands
