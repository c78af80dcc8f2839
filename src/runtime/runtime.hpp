// The asynchronous runtime: an Asio io_context served by a few worker threads for async commands,
// servers and timers, and a separate pool for blocking work.
#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <thread>
#include <vector>

namespace qorda::runtime {

class Runtime {
public:
    explicit Runtime(unsigned workers = 4, unsigned blocking_threads = 8);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    boost::asio::io_context& io() { return io_; }
    boost::asio::thread_pool& blocking() { return blocking_; }

    // Stops the workers and joins them; tasks not yet run are dropped. Call it from outside the
    // runtime (the main thread): a worker cannot join itself. The owner stops the runtime before
    // releasing what its tasks hold, so the last release never happens on a worker.
    void stop();

private:
    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
    boost::asio::thread_pool blocking_;
    std::vector<std::thread> workers_;
};

}  // namespace qorda::runtime
