// Awaiting the application's save dialog from an asynchronous command: the task is suspended, not a
// runtime thread, while the user chooses.
#pragma once

#include "commands/app_handle.hpp"

// Boost 1.74's awaitable.hpp uses std::exchange without including <utility>.
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>
#include <utility>

namespace qorda::commands {

inline boost::asio::awaitable<SaveDialogAnswer> await_save_dialog(AppHandle& app, SaveDialogOptions options) {
    return boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void(SaveDialogAnswer)>(
        [&app](auto handler, SaveDialogOptions opts) {
            // The handler resumes the task on its own executor, whichever thread the dialog answers on.
            auto executor = boost::asio::get_associated_executor(handler);
            auto shared = std::make_shared<decltype(handler)>(std::move(handler));
            app.show_save_dialog(std::move(opts), [shared, executor](SaveDialogAnswer answer) mutable {
                boost::asio::post(executor, [shared, answer = std::move(answer)]() mutable {
                    (*shared)(std::move(answer));
                });
            });
        },
        boost::asio::use_awaitable, std::move(options));
}

}  // namespace qorda::commands
