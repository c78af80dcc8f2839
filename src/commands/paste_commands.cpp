// Text insertion: the command bodies and their rows. The insertion blocks for the whole paste,
// so `paste` runs it on the blocking pool.
#include "commands/blocking.hpp"
#include "commands/families.hpp"
#include "platform/text_insertion.hpp"
#include "utils/log.hpp"

namespace qorda::commands {

std::expected<bool, std::string> supports_paste_keybinds() { return true; }

boost::asio::awaitable<std::expected<void, std::string>> paste(std::shared_ptr<AppHandle> app,
                                                               std::string text,
                                                               std::optional<std::string> keybind) {
    constexpr std::string_view kTarget = "desktop_lib::commands";
    // The work reads the arguments in this frame, which outlives the wait; g++ 12 mishandles a
    // lambda built inside the co_await expression.
    auto work = [&text, &keybind] {
        return platform::input::inject_text(platform::input::system_insertion_backend(), text, keybind);
    };
    auto done = co_await run_blocking(app->runtime(), work);
    if (!done) {
        std::string message = "Paste task join error: " + done.error();
        log::error(kTarget, "{}", message);
        co_return std::unexpected(std::move(message));
    }
    if (!*done) {
        log::error(kTarget, "Paste failed: {}", done->error());
        co_return std::unexpected(std::move(done->error()));
    }
    co_return std::expected<void, std::string>{};
}

void add_paste_rows(std::vector<CommandRow>& r) {
    r.push_back(sync_command("supports_paste_keybinds", supports_paste_keybinds));
    r.push_back(async_command("paste", paste, app(), arg<std::string>("text"),
                              arg<std::optional<std::string>>("keybind")));
}

}  // namespace qorda::commands
