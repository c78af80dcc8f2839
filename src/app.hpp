// The desktop application: the compiled-in context, `run` (single instance, database check,
// logging, migrations, the shell and its loop) and the set-up step with the managed states.
#pragma once

#include "commands/app_handle.hpp"
#include "shell/app_config.hpp"
#include "shell/shell.hpp"

#include <expected>
#include <string>
#include <vector>

namespace qorda {

struct AppContext {
    std::string identifier;  // names the data directory
    std::string product_name;
    std::string version;
    shell::AppConfig config;
    shell::PackageInfo package;
};

// The context the program was built with.
[[nodiscard]] AppContext build_app_context();

// Starts the desktop application. Returns only when the application cannot be built, with the
// error text; otherwise the process ends from inside the application. A failed set-up step is
// raised as the exception "Failed to setup app: <error>".
[[nodiscard]] std::string run(AppContext context);

// Closing a window is refused; closing "main" hides it.
void handle_window_event(commands::Window& window, shell::WindowEvent& event);

// Another start of the executable: bring "main" to the user. The arguments and the working
// directory are not looked at.
void handle_second_instance(commands::AppHandle& app, const std::vector<std::string>& args,
                            const std::string& cwd);

// The set-up step, run once on the main thread when the loop is ready.
[[nodiscard]] std::expected<void, std::string> setup_app(shell::Shell& app);

}  // namespace qorda
