// The application's start-up steps that exist so far: the logger (with its start-up rotation) and
// the log purge. The desktop shell takes over from here.
#include "app.hpp"

#include "utils/log.hpp"
#include "utils/log_purge.hpp"
#include "utils/paths.hpp"

#include <cstdlib>

namespace qorda {

AppContext build_app_context() {
    return AppContext{std::string(paths::kAppIdentifier), "Rarova", QORDA_VERSION};
}

std::string run(AppContext context) {
    auto log_dir = paths::resolve_app_log_dir(context.identifier);
    if (!log_dir) return "failed to set up logging: " + log_dir.error();
    if (auto ready = log::setup_logging({.log_dir = *log_dir}); !ready) return "failed to set up logging: " + ready.error();
    log::purge_old_logs(context.identifier);
    log::info("desktop_lib::app", "{} {}: the desktop shell is not built yet", context.product_name, context.version);
    std::exit(0);
}

}  // namespace qorda
