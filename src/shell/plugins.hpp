// The shell's plugins for the page: log, event, app version, path, opener, autostart and process,
// behind the window capability tables.
#pragma once

#include "commands/invocation.hpp"

namespace qorda::shell {

class Shell;
class ShellWindow;

class Plugins {
public:
    explicit Plugins(Shell& shell) : shell_(shell) {}
    // Answers one "plugin:<module>|<command>" call (always answered, possibly with a refusal).
    void handle(ShellWindow& window, commands::Invocation& inv);

private:
    Shell& shell_;
};

}  // namespace qorda::shell
