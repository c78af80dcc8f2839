#include "system/remote_receiver.hpp"

#include "db/paired_remote_device_queries.hpp"
#include "system/crypto.hpp"
#include "system/local_transcription.hpp"
#include "utils/log.hpp"
#include "utils/text.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <unistd.h>
#include <algorithm>
#include <climits>
#include <utility>

namespace qorda::remote {

namespace {

constexpr std::string_view kPairingCodeInvalid = "Pairing code is invalid.";
constexpr std::string_view kSenderNotPaired = "Sender is not paired.";
constexpr std::string_view kSenderAuthFailed = "Sender authentication failed.";
constexpr std::string_view kNoSession = "No authenticated sender session.";

// The last attempt, delivered or failed, as the status shows it; the caller holds the lock.
void record_delivery(RemoteReceiverStatus& s, std::optional<std::string> sender_device_id,
                     std::optional<std::string> event_id, std::string_view status, std::string at,
                     std::optional<std::string> error, std::optional<std::string> target_class_name,
                     std::optional<std::string> target_title, std::optional<bool> target_editable) {
    s.last_sender_device_id = std::move(sender_device_id);
    s.last_event_id = std::move(event_id);
    s.last_delivery_status = std::string(status);
    s.last_delivery_at = std::move(at);
    s.last_error = std::move(error);
    s.last_target_class_name = std::move(target_class_name);
    s.last_target_title = std::move(target_title);
    s.last_target_editable = target_editable;
}

DeliveryError refusal(std::string session_id, std::string event_id, std::uint64_t sequence,
                      std::string_view code, std::string message) {
    return DeliveryError{std::move(session_id), std::move(event_id), sequence, std::string(code),
                         std::move(message)};
}

// The window and focus query on the blocking pool; a query that throws tells nothing.
Task<ReceiverTarget> read_target_off_loop(const ReceiverHost& host) {
    if (!host.read_target || host.blocking == nullptr) co_return ReceiverTarget{};
    auto back = co_await asio::this_coro::executor;
    co_await asio::post(*host.blocking, asio::use_awaitable);
    ReceiverTarget target;
    try {
        target = host.read_target();
    } catch (...) {
        target = ReceiverTarget{};
    }
    co_await asio::post(back, asio::use_awaitable);
    co_return target;
}

// One handled message: the answer to write, or the text that ends the connection.
using Handled = std::expected<ReceiverMessage, std::string>;

Handled handle_pairing_request(const PairingRequest& request, RemoteReceiverState& state,
                               const ReceiverHost& host) {
    if (!pairing_code_matches(state, request.pairing_code)) {
        record_remote_delivery_failure(state, request.sender_device_id, std::nullopt,
                                       std::string(kPairingCodeInvalid), std::nullopt, std::nullopt,
                                       std::nullopt);
        return refusal("", "", 0, "invalid_pairing_code", std::string(kPairingCodeInvalid));
    }
    auto secret = random_hex(16);
    if (!secret) return std::unexpected("Failed to store paired sender: " + secret.error());
    auto stored_secret = protect_shared_secret(*secret);
    if (!stored_secret) return std::unexpected("Failed to store paired sender: " + stored_secret.error());
    PairedRemoteDevice row{request.sender_device_id,
                           request.sender_device_name,
                           request.sender_platform,
                           "sender",
                           std::move(*stored_secret),
                           remote_time_now(),
                           std::nullopt,
                           std::nullopt,
                           true};
    if (auto stored = db::upsert_paired_remote_device(*host.pool, row); !stored)
        return std::unexpected("Failed to store paired sender: " + stored.error().message);
    regenerate_pairing_code(state);
    return PairingAccept{request.request_id, state.device_id, state.device_name, state.device_platform,
                         std::move(*secret)};
}

Handled handle_session_hello(const SessionHello& hello, RemoteReceiverState& state, const ReceiverHost& host,
                             std::optional<std::string>& authenticated) {
    auto row = db::get_paired_remote_device_by_id(*host.pool, hello.sender_device_id);
    if (!row) return std::unexpected("Failed to validate sender device: " + row.error().message);
    if (!*row) {
        record_remote_delivery_failure(state, hello.sender_device_id, std::nullopt,
                                       std::string(kSenderNotPaired), std::nullopt, std::nullopt,
                                       std::nullopt);
        return refusal(hello.session_id, "", 0, "unknown_sender", std::string(kSenderNotPaired));
    }
    const PairedRemoteDevice& device = **row;
    // Only a machine that paired with us as a sender may open a session; a row without a usable
    // secret never authenticates.
    bool accepted = device.trusted && device.role == "sender";
    if (accepted) {
        auto secret = reveal_shared_secret(device.shared_secret);
        if (!secret) {
            log::warn(kReceiverTarget, "Failed to reveal shared secret for device {}: {}", device.id,
                      secret.error());
            accepted = false;
        } else {
            accepted = !secret->empty() && crypto::constant_time_equal(*secret, hello.auth_token);
        }
    }
    if (!accepted) {
        record_remote_delivery_failure(state, hello.sender_device_id, std::nullopt,
                                       std::string(kSenderAuthFailed), std::nullopt, std::nullopt,
                                       std::nullopt);
        return refusal(hello.session_id, "", 0, "unauthorized", std::string(kSenderAuthFailed));
    }
    authenticated = hello.sender_device_id;
    return SessionAck{hello.session_id, state.device_id};
}

Task<Handled> handle_final_text(const FinalText& message, RemoteReceiverState& state,
                                const ReceiverHost& host, const std::optional<std::string>& authenticated) {
    if (!authenticated) {
        record_remote_delivery_failure(state, std::nullopt, message.event_id, std::string(kNoSession),
                                       std::nullopt, std::nullopt, std::nullopt);
        co_return refusal(message.session_id, message.event_id, message.sequence, "unauthorized",
                          std::string(kNoSession));
    }
    if (message.mode == "test") {
        std::string delivered_at = remote_time_now();
        record_remote_delivery_success(state, authenticated, message.event_id, delivered_at, std::nullopt,
                                       std::nullopt, std::nullopt);
        co_return DeliveryAck{message.session_id, message.event_id, message.sequence,
                              std::move(delivered_at)};
    }
    // A sender that repeats an event (it did not see our answer) gets its answer, not a second paste.
    if (!claim_remote_event(state, *authenticated, message.event_id))
        co_return DeliveryAck{message.session_id, message.event_id, message.sequence, remote_time_now()};
    const ReceiverTarget target = co_await read_target_off_loop(host);
    RemoteFinalTextPayload payload{*authenticated, message.event_id, message.text, message.mode,
                                   message.created_at};
    std::expected<void, std::string> emitted = host.emit_final_text
                                                   ? host.emit_final_text(payload)
                                                   : std::unexpected(std::string("no window to deliver to"));
    if (!emitted) {
        release_remote_event(state, *authenticated, message.event_id);
        std::string error = "Failed to emit remote transcript event: " + emitted.error();
        record_remote_delivery_failure(state, authenticated, message.event_id, error, target.class_name,
                                       target.title, target.editable);
        co_return refusal(message.session_id, message.event_id, message.sequence, "event_emit_failed",
                          std::move(error));
    }
    std::string delivered_at = remote_time_now();
    record_remote_delivery_success(state, authenticated, message.event_id, delivered_at, target.class_name,
                                   target.title, target.editable);
    co_return DeliveryAck{message.session_id, message.event_id, message.sequence, std::move(delivered_at)};
}

Task<void> serve_remote_receiver_connection(tcp::socket socket, std::shared_ptr<RemoteReceiverState> state,
                                            ReceiverHost host) {
    // The accept loop counted the connection as open and without a session; both are given back here,
    // the second as soon as a session opens.
    struct Count {
        RemoteReceiverState& state;
        bool sessionless = true;
        void session_opened() {
            if (std::exchange(sessionless, false)) state.sessionless_connections.fetch_sub(1);
        }
        ~Count() {
            session_opened();
            state.open_connections.fetch_sub(1);
        }
    } count{*state};
    std::expected<void, std::string> done;
    try {
        done = co_await handle_remote_receiver_connection(socket, *state, host,
                                                          [&count] { count.session_opened(); });
    } catch (const std::exception& e) {
        done = std::unexpected(std::string("connection task panicked: ") + e.what());
    }
    if (!done) log::error(kReceiverTarget, "Remote receiver connection failed: {}", done.error());
    boost::system::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_send, ignored);
    socket.close(ignored);
}

}  // namespace

RemoteReceiverState::RemoteReceiverState(std::string name, std::string pairing_code)
    : device_id(device_id_for_name(name)), device_name(std::move(name)) {
    status_.device_id = device_id;
    status_.device_name = device_name;
    status_.device_platform = device_platform;
    status_.pairing_code = std::move(pairing_code);
}

std::optional<std::string> read_host_name() {
    char buffer[HOST_NAME_MAX + 1] = {};
    if (::gethostname(buffer, sizeof buffer) != 0) return std::nullopt;
    buffer[HOST_NAME_MAX] = '\0';
    return std::string(buffer);
}

std::string device_name_from_host_name(const std::optional<std::string>& host_name) {
    if (!host_name || !is_valid_utf8(*host_name) || trim_white_space(*host_name).empty())
        return std::string(kFallbackDeviceName);
    return *host_name;
}

std::string device_id_for_name(std::string_view device_name) {
    return "device-" + crypto::sha256_hex(device_name).substr(0, 16);
}

std::string new_pairing_code() { return random_hex(12).value_or(std::string()); }

std::shared_ptr<RemoteReceiverState> create_remote_receiver_state() {
    return create_remote_receiver_state_for(read_host_name());
}

std::shared_ptr<RemoteReceiverState> create_remote_receiver_state_for(
    const std::optional<std::string>& host_name) {
    return std::make_shared<RemoteReceiverState>(device_name_from_host_name(host_name), new_pairing_code());
}

RemoteReceiverStatus snapshot_remote_receiver_status(const RemoteReceiverState& state) {
    std::lock_guard lock(state.mutex_);
    return state.status_;
}

bool is_remote_receiver_running(const RemoteReceiverState& state) {
    std::lock_guard lock(state.mutex_);
    return state.status_.enabled;
}

std::uint64_t mark_remote_receiver_started(RemoteReceiverState& state, std::string listen_address,
                                           std::uint16_t port, std::unique_ptr<ReceiverStopSignal> signal) {
    std::string code = new_pairing_code();
    std::unique_ptr<ReceiverStopSignal> earlier;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(state.mutex_);
        state.status_.enabled = true;
        state.status_.listen_address = std::move(listen_address);
        state.status_.port = port;
        state.status_.pairing_code = std::move(code);
        earlier = std::exchange(state.shutdown_signal_, std::move(signal));
        generation = ++state.listener_generation_;
    }
    // Dropped outside the lock: it ends the earlier loop.
    earlier.reset();
    return generation;
}

void remote_receiver_stop(RemoteReceiverState& state) {
    std::unique_ptr<ReceiverStopSignal> signal;
    {
        std::lock_guard lock(state.mutex_);
        signal = std::move(state.shutdown_signal_);
        state.status_.enabled = false;
        state.status_.listen_address.reset();
        state.status_.port.reset();
    }
    if (signal) signal->send();
}

bool remote_receiver_listener_failed(RemoteReceiverState& state, std::uint64_t generation) {
    std::unique_ptr<ReceiverStopSignal> signal;
    {
        std::lock_guard lock(state.mutex_);
        if (generation != state.listener_generation_ || !state.shutdown_signal_) return false;
        signal = std::move(state.shutdown_signal_);
        state.status_.enabled = false;
        state.status_.listen_address.reset();
        state.status_.port.reset();
    }
    return true;
}

void regenerate_pairing_code(RemoteReceiverState& state) {
    std::string code = new_pairing_code();
    std::lock_guard lock(state.mutex_);
    state.status_.pairing_code = std::move(code);
}

bool pairing_code_matches(const RemoteReceiverState& state, std::string_view code) {
    std::lock_guard lock(state.mutex_);
    const std::string& current = state.status_.pairing_code;
    return !current.empty() && crypto::constant_time_equal(current, code);
}

void record_remote_delivery_success(RemoteReceiverState& state, std::optional<std::string> sender_device_id,
                                    std::optional<std::string> event_id, std::string delivered_at,
                                    std::optional<std::string> target_class_name,
                                    std::optional<std::string> target_title,
                                    std::optional<bool> target_editable) {
    std::lock_guard lock(state.mutex_);
    record_delivery(state.status_, std::move(sender_device_id), std::move(event_id), "delivered",
                    std::move(delivered_at), std::nullopt, std::move(target_class_name),
                    std::move(target_title), target_editable);
}

void record_remote_delivery_failure(RemoteReceiverState& state, std::optional<std::string> sender_device_id,
                                    std::optional<std::string> event_id, std::string error,
                                    std::optional<std::string> target_class_name,
                                    std::optional<std::string> target_title,
                                    std::optional<bool> target_editable) {
    std::lock_guard lock(state.mutex_);
    record_delivery(state.status_, std::move(sender_device_id), std::move(event_id), "failed",
                    remote_time_now(), std::move(error), std::move(target_class_name),
                    std::move(target_title), target_editable);
}

bool claim_remote_event(RemoteReceiverState& state, std::string_view sender, std::string_view event_id) {
    std::lock_guard lock(state.mutex_);
    for (const auto& [s, e] : state.recent_events_)
        if (s == sender && e == event_id) return false;
    state.recent_events_.emplace_back(std::string(sender), std::string(event_id));
    if (state.recent_events_.size() > kRememberedEvents) state.recent_events_.pop_front();
    return true;
}

void release_remote_event(RemoteReceiverState& state, std::string_view sender, std::string_view event_id) {
    std::lock_guard lock(state.mutex_);
    auto& events = state.recent_events_;
    for (auto it = events.begin(); it != events.end(); ++it) {
        if (it->first == sender && it->second == event_id) {
            events.erase(it);
            return;
        }
    }
}

bool is_transient_accept_error(const boost::system::error_code& ec) {
    if (ec.category() != boost::system::system_category()) return false;
    switch (ec.value()) {
        case ECONNABORTED:
        case EINTR:
        case EAGAIN:
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
        case EPROTO:
        case EPERM:
        case ENETDOWN:
        case ENOPROTOOPT:
        case EHOSTDOWN:
        case ENONET:
        case EHOSTUNREACH:
        case EOPNOTSUPP:
        case ENETUNREACH:
        case ETIMEDOUT:
            return true;
        default:
            return false;
    }
}

Task<void> run_remote_receiver_accept_loop(std::shared_ptr<ReceiverListener> listener,
                                           std::shared_ptr<RemoteReceiverState> state, ReceiverHost host,
                                           std::uint64_t generation) {
    const RemoteLimits& limits = remote_limits();
    asio::steady_timer pause(listener->acceptor.get_executor());
    for (;;) {
        if (listener->stopped) break;
        // Each connection gets its own strand: its deadlines and its coroutine never overlap.
        asio::any_io_executor connection_executor = asio::make_strand(listener->io);
        boost::system::error_code ec;
        tcp::socket socket = co_await listener->acceptor.async_accept(
            connection_executor, asio::redirect_error(asio::use_awaitable, ec));
        if (listener->stopped) break;
        if (ec) {
            if (is_transient_accept_error(ec)) {
                log::warn(kReceiverTarget, "Remote receiver accept failed, retrying: {}",
                          socket_error_text(ec));
                // A pending connection that cannot be taken yet (no descriptors) would come straight back.
                pause.expires_after(std::chrono::milliseconds(100));
                boost::system::error_code ignored;
                co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
                continue;
            }
            log::error(kReceiverTarget, "Remote receiver accept failed: {}", socket_error_text(ec));
            remote_receiver_listener_failed(*state, generation);
            break;
        }
        const bool over_all = state->open_connections.fetch_add(1) >= limits.max_connections;
        const bool over_sessionless =
            state->sessionless_connections.fetch_add(1) >= limits.max_sessionless_connections;
        if (over_all || over_sessionless) {
            state->open_connections.fetch_sub(1);
            state->sessionless_connections.fetch_sub(1);
            boost::system::error_code ignored;
            socket.close(ignored);
            continue;
        }
        boost::system::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        asio::co_spawn(connection_executor, serve_remote_receiver_connection(std::move(socket), state, host),
                       asio::detached);
    }
    boost::system::error_code ignored;
    listener->acceptor.close(ignored);
}

Task<std::expected<RemoteReceiverStatus, std::string>> remote_receiver_start(
    std::optional<std::uint16_t> port, const std::shared_ptr<RemoteReceiverState>& state,
    const ReceiverHost& host) {
    if (is_remote_receiver_running(*state)) co_return snapshot_remote_receiver_status(*state);
    auto executor = co_await asio::this_coro::executor;
    asio::any_io_executor listener_executor = asio::make_strand(executor);
    auto listener = std::make_shared<ReceiverListener>(listener_executor, executor);
    tcp::acceptor& acceptor = listener->acceptor;
    boost::system::error_code ec;
    const tcp::endpoint wanted(asio::ip::address_v4::any(), port.value_or(0));
    if (acceptor.open(wanted.protocol(), ec); !ec)
        acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(wanted, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) co_return std::unexpected("Failed to bind receiver listener: " + socket_error_text(ec));
    const tcp::endpoint bound = acceptor.local_endpoint(ec);
    if (ec) {
        boost::system::error_code ignored;
        acceptor.close(ignored);
        co_return std::unexpected("Failed to get receiver listener address: " + socket_error_text(ec));
    }
    std::string address = local_transcription::detect_lan_ipv4_address().value_or("127.0.0.1");
    // The stop runs on the listener's strand: it closes the acceptor, which ends the pending accept.
    // A listener that is gone (its loop ended, or the runtime was torn down) needs no stop, and its
    // strand may no longer exist.
    std::weak_ptr<ReceiverListener> weak = listener;
    auto signal = std::make_unique<ReceiverStopSignal>([weak] {
        auto alive = weak.lock();
        if (!alive) return;
        asio::post(alive->acceptor.get_executor(), [weak] {
            if (auto l = weak.lock()) {
                l->stopped = true;
                boost::system::error_code ignored;
                l->acceptor.close(ignored);
            }
        });
    });
    const std::uint64_t generation =
        mark_remote_receiver_started(*state, std::move(address), bound.port(), std::move(signal));
    asio::co_spawn(listener_executor, run_remote_receiver_accept_loop(listener, state, host, generation),
                   asio::detached);
    co_return snapshot_remote_receiver_status(*state);
}

Task<std::expected<void, std::string>> handle_remote_receiver_connection(
    tcp::socket& socket, RemoteReceiverState& state, const ReceiverHost& host,
    const std::function<void()>& on_session) {
    const RemoteLimits& limits = remote_limits();
    LineReader reader(socket, limits.max_line_bytes);
    std::optional<std::string> authenticated;
    // Heartbeats are answered without a session, but they do not keep a connection that never
    // logs in: its time is counted from its start.
    const auto sessionless_until = std::chrono::steady_clock::now() + limits.idle_timeout;
    for (;;) {
        std::chrono::milliseconds wait = limits.idle_timeout;
        if (!authenticated)
            wait = std::min(wait, std::max(std::chrono::milliseconds(0),
                                           std::chrono::duration_cast<std::chrono::milliseconds>(
                                               sessionless_until - std::chrono::steady_clock::now())));
        LineRead line = co_await reader.read_line(wait);
        switch (line.status) {
            case LineRead::Status::End:
                co_return std::expected<void, std::string>{};
            case LineRead::Status::TimedOut:
            case LineRead::Status::Failed:
                co_return std::unexpected("Failed to read receiver message: " + line.text);
            case LineRead::Status::Line:
                break;
        }
        auto message = deserialize_receiver_incoming_envelope(line.text);
        if (!message) co_return std::unexpected("Failed to parse receiver message: " + message.error());
        Handled answer = std::unexpected(std::string());
        if (const auto* request = std::get_if<PairingRequest>(&*message)) {
            answer = handle_pairing_request(*request, state, host);
        } else if (const auto* hello = std::get_if<SessionHello>(&*message)) {
            answer = handle_session_hello(*hello, state, host, authenticated);
            if (authenticated && on_session) on_session();
        } else if (const auto* text = std::get_if<FinalText>(&*message)) {
            answer = co_await handle_final_text(*text, state, host, authenticated);
        } else {
            answer = SessionAck{std::get<Heartbeat>(*message).session_id, state.device_id};
        }
        if (!answer) co_return std::unexpected(std::move(answer.error()));
        const std::string json = serialize_receiver_message(*answer);
        auto written = co_await write_line(socket, json, limits.write_timeout);
        if (!written)
            co_return std::unexpected((written.error().in_line_feed ? "Failed to finalize receiver message: "
                                                                    : "Failed to write receiver message: ") +
                                      written.error().cause);
    }
}

}  // namespace qorda::remote
