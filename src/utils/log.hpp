// The program's one logger. Every module writes through these functions with a module-path target
// ("desktop_lib::db::health"); the logging set-up decides where records go (file, standard output,
// the page). Before set-up, records go to standard error.
#pragma once

#include <fmt/format.h>

#include <string_view>
#include <utility>

namespace qorda::log {

// Numbers as the page's log plugin sends them.
enum class Level : int { Trace = 1, Debug = 2, Info = 3, Warn = 4, Error = 5 };

void write(Level level, std::string_view target, std::string_view message);
[[nodiscard]] bool enabled(Level level, std::string_view target);

template <class... A>
void error(std::string_view target, fmt::format_string<A...> f, A&&... a) {
    if (enabled(Level::Error, target)) write(Level::Error, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void warn(std::string_view target, fmt::format_string<A...> f, A&&... a) {
    if (enabled(Level::Warn, target)) write(Level::Warn, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void info(std::string_view target, fmt::format_string<A...> f, A&&... a) {
    if (enabled(Level::Info, target)) write(Level::Info, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void debug(std::string_view target, fmt::format_string<A...> f, A&&... a) {
    if (enabled(Level::Debug, target)) write(Level::Debug, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void trace(std::string_view target, fmt::format_string<A...> f, A&&... a) {
    if (enabled(Level::Trace, target)) write(Level::Trace, target, fmt::format(f, std::forward<A>(a)...));
}

}  // namespace qorda::log
