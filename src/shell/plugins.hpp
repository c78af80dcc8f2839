// The shell's plugins for the page: log, event, app version, path, opener, autostart, process and
// the HTTP client, behind the window capability tables.
#pragma once

#include "commands/invocation.hpp"

#include <memory>

namespace qorda::shell {

class Shell;
class ShellWindow;

// The HTTP plugin's requests in flight, by id.
struct HttpFetches;

class Plugins {
public:
    explicit Plugins(Shell& shell);
    ~Plugins();
    // Answers one "plugin:<module>|<command>" call (always answered, possibly with a refusal; the
    // HTTP plugin answers when its request has got that far, from another thread).
    void handle(ShellWindow& window, commands::Invocation& inv);

private:
    Shell& shell_;
    std::shared_ptr<HttpFetches> http_;
};

}  // namespace qorda::shell
