// Runs the start-up health check on the database file named by its argument and exits: the test of
// interrupted backups kills it at random moments.
#include "db/health.hpp"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    qorda::db::run_database_health_check(argv[1]);
    return 0;
}
