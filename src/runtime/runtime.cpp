// Worker threads of the asynchronous runtime.
#include "runtime/runtime.hpp"

#include "utils/log.hpp"

#include <exception>

namespace qorda::runtime {

Runtime::Runtime(unsigned workers, unsigned blocking_threads)
    : guard_(boost::asio::make_work_guard(io_)), blocking_(blocking_threads) {
    for (unsigned i = 0; i < workers; ++i) {
        workers_.emplace_back([this] {
            for (;;) {
                try {
                    io_.run();
                    return;
                } catch (const std::exception& e) {
                    // A handler that throws must not take the worker down with it.
                    log::error("desktop_lib::app", "PANIC: runtime task: {}", e.what());
                } catch (...) {
                    log::error("desktop_lib::app", "PANIC: runtime task: unknown exception");
                }
            }
        });
    }
}

Runtime::~Runtime() { stop(); }

void Runtime::stop() {
    guard_.reset();
    io_.stop();
    for (std::thread& t : workers_)
        if (t.joinable()) t.join();
    workers_.clear();
    blocking_.stop();
    blocking_.join();
}

}  // namespace qorda::runtime
