// The desktop application's entry from `main`: the compiled-in context and `run`.
#pragma once

#include <string>

namespace qorda {

struct AppContext {
    std::string identifier;    // names the data directory
    std::string product_name;
    std::string version;
};

// The context the program was built with.
[[nodiscard]] AppContext build_app_context();

// Starts the desktop application. Returns only when the application cannot be built, with the
// error text; otherwise the process ends from inside the application.
[[nodiscard]] std::string run(AppContext context);

}  // namespace qorda
