// Worker threads of the asynchronous runtime.
#include "runtime/runtime.hpp"

#include "utils/boundary.hpp"

namespace qorda::runtime {

Runtime::Runtime(unsigned workers, unsigned blocking_threads)
    : guard_(boost::asio::make_work_guard(io_)), blocking_(blocking_threads) {
    for (unsigned i = 0; i < workers; ++i) {
        workers_.emplace_back([this] {
            // A handler that throws must not take the worker down with it: the worker runs on.
            while (!guarded_or("runtime task", false, [this] {
                io_.run();
                return true;
            })) {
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
