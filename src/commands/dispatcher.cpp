// Name lookup and the pieces of the dispatcher that need no template.
#include "commands/dispatcher.hpp"

#include "utils/log.hpp"

namespace qorda::commands {

// Keeps command rows sorted by name, so that a call's name is found by binary search and the call
// is moved into its row's function. `create` sets up the order and uniqueness that `find` relies
// on, and `dispatch_command` joins lookup and run. The text helpers word the errors that argument
// reading and the rows' catch blocks answer with.
std::string state_not_managed_text(std::string_view key, std::string_view command) {
    return "state not managed for field `" + std::string(key) + "` on command `" + std::string(command) +
           "`. You must call `.manage()` before using this command";
}

Answer panic_answer(std::string_view command, std::string_view what) {
    log::error("desktop_lib::app", "PANIC: command {} panicked: {}", command, what);
    return std::unexpected("command " + std::string(command) + " panicked: " + std::string(what));
}

std::expected<CommandTable, std::string> CommandTable::create(std::vector<CommandRow> rows) {
    std::stable_sort(rows.begin(), rows.end(),
                     [](const CommandRow& a, const CommandRow& b) { return a.name < b.name; });
    // The sort has put equal names side by side, so comparing neighbours finds any duplicate.
    auto same = std::adjacent_find(rows.begin(), rows.end(),
                                   [](const CommandRow& a, const CommandRow& b) { return a.name == b.name; });
    if (same != rows.end()) return std::unexpected("duplicate command name `" + same->name + "`");
    return CommandTable(std::move(rows));
}

const CommandRow* CommandTable::find(std::string_view name) const {
    auto it = std::lower_bound(rows_.begin(), rows_.end(), name,
                               [](const CommandRow& row, std::string_view n) { return row.name < n; });
    // The search stops at the first name not less than the one asked: with rows `a` and `c`, `b`
    // lands on `c`, so equality is still checked.
    if (it == rows_.end() || it->name != name) return nullptr;
    return &*it;
}

bool dispatch_command(const CommandTable& table, Invocation& inv) {
    const CommandRow* row = table.find(inv.command);
    if (!row) return false;
    row->run(std::move(inv));
    return true;
}

bool dispatch_command(Invocation& inv) { return dispatch_command(app_command_table(), inv); }

CommandRow main_window_only(CommandRow row) {
    // The captures take the old function before `run` is overwritten, so the wrapper calls the
    // original row.
    row.run = [run = std::move(row.run), name = row.name](Invocation&& inv) {
        if (inv.window_label != "main") {
            inv.respond(std::unexpected("Command " + name + " is only available to the main window"));
            return;
        }
        run(std::move(inv));
    };
    return row;
}

}  // namespace qorda::commands
