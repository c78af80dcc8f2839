// The connection settings of the application database.
#include "db/settings.hpp"

namespace qorda::db {

DbResult<void> apply_connection_settings(Connection& c) {
    for (std::string_view pragma : kConnectionPragmas) {
        if (auto done = c.execute_script(pragma); !done) return done;
    }
    return {};
}

}  // namespace qorda::db
