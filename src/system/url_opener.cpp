// The browser opener.
#include "system/url_opener.hpp"

#include "platform/child_process.hpp"
#include "utils/boundary.hpp"

#include <memory>
#include <thread>

namespace qorda::system {

std::expected<void, std::string> open_url(const std::string& url) {
    platform::SpawnOptions spawn;
    spawn.argv = {"xdg-open", url};
    spawn.environment = platform::ChildEnvironment::Foreign;
    spawn.stdout_mode = platform::ChildStdio::Null;
    spawn.stderr_mode = platform::ChildStdio::Null;
    auto child = platform::Child::spawn(spawn);
    if (!child) return std::unexpected(child.error());
    // xdg-open may stay until the browser it started ends: a thread of its own reaps it.
    std::thread([c = std::shared_ptr<platform::Child>(std::move(*child))] {
        guarded("browser opener reaper", [&] { (void)c->wait(); });
    }).detach();
    return {};
}

}  // namespace qorda::system
