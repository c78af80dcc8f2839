// The remote receiver: this machine's identity for remote dictation, the receiver's shared state
// (pairing code, listener, the last delivery attempt), its TCP server and the handling of one
// sender's connection.
//
// Bounds a sender cannot lift (see RemoteLimits): a line of at most 1 MiB, a complete line at least
// every 30 s, at most 32 connections at once (more are closed as they are accepted), 5 s to write
// an answer. A (sender, event) pair delivered among the last 256 is acknowledged again without a
// second event, so a text is pasted once. Codes and secrets are compared in constant time; only a
// trusted row of role "sender" with a non-empty secret authenticates a session. Neither text,
// secret nor code is ever logged.
#pragma once

#include "db/pool.hpp"
#include "records/remote.hpp"
#include "system/remote_wire.hpp"

#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qorda::remote {

inline constexpr std::string_view kReceiverTarget = "desktop_lib::system::remote_receiver";
inline constexpr std::string_view kFallbackDeviceName = "Rarova Desktop";
inline constexpr std::string_view kDevicePlatform = "linux";
inline constexpr std::size_t kRememberedEvents = 256;

// The sending side of a listener's stop signal: sending, or dropping it, ends the accept loop.
class ReceiverStopSignal {
public:
    explicit ReceiverStopSignal(std::function<void()> stop) : stop_(std::move(stop)) {}
    ~ReceiverStopSignal() { send(); }
    ReceiverStopSignal(const ReceiverStopSignal&) = delete;
    ReceiverStopSignal& operator=(const ReceiverStopSignal&) = delete;
    void send() {
        if (auto stop = std::exchange(stop_, nullptr)) stop();
    }

private:
    std::function<void()> stop_;
};

class RemoteReceiverState {
public:
    RemoteReceiverState(std::string device_name, std::string pairing_code);

    // Fixed for the life of the process.
    const std::string device_id;
    const std::string device_name;
    const std::string device_platform{kDevicePlatform};

    // Connections being served, by every listener of this state, and those of them without a session.
    std::atomic<std::size_t> open_connections{0};
    std::atomic<std::size_t> sessionless_connections{0};

private:
    friend RemoteReceiverStatus snapshot_remote_receiver_status(const RemoteReceiverState&);
    friend bool is_remote_receiver_running(const RemoteReceiverState&);
    friend std::uint64_t mark_remote_receiver_started(RemoteReceiverState&, std::string, std::uint16_t,
                                                      std::unique_ptr<ReceiverStopSignal>);
    friend void remote_receiver_stop(RemoteReceiverState&);
    friend bool remote_receiver_listener_failed(RemoteReceiverState&, std::uint64_t);
    friend void regenerate_pairing_code(RemoteReceiverState&);
    friend bool pairing_code_matches(const RemoteReceiverState&, std::string_view);
    friend void record_remote_delivery_success(RemoteReceiverState&, std::optional<std::string>,
                                               std::optional<std::string>, std::string,
                                               std::optional<std::string>, std::optional<std::string>,
                                               std::optional<bool>);
    friend void record_remote_delivery_failure(RemoteReceiverState&, std::optional<std::string>,
                                               std::optional<std::string>, std::string,
                                               std::optional<std::string>, std::optional<std::string>,
                                               std::optional<bool>);
    friend bool claim_remote_event(RemoteReceiverState&, std::string_view, std::string_view);
    friend void release_remote_event(RemoteReceiverState&, std::string_view, std::string_view);

    mutable std::mutex mutex_;
    RemoteReceiverStatus status_;  // everything but the stop signal
    std::unique_ptr<ReceiverStopSignal> shutdown_signal_;
    std::uint64_t listener_generation_ = 0;
    std::deque<std::pair<std::string, std::string>> recent_events_;  // (sender, event id), oldest first
};

// The machine's host name (gethostname), nothing when it cannot be read.
[[nodiscard]] std::optional<std::string> read_host_name();
// The host name as it is, or "Rarova Desktop" when it is missing, not UTF-8, empty or blank.
[[nodiscard]] std::string device_name_from_host_name(const std::optional<std::string>& host_name);
// "device-" and the first 16 hexadecimal digits of SHA-256 over the name's bytes.
[[nodiscard]] std::string device_id_for_name(std::string_view device_name);
// 24 lowercase hexadecimal digits from 12 random bytes; empty (matching nothing) when the random
// source fails.
[[nodiscard]] std::string new_pairing_code();

// The state of this machine (from its host name), or of a given host name.
[[nodiscard]] std::shared_ptr<RemoteReceiverState> create_remote_receiver_state();
[[nodiscard]] std::shared_ptr<RemoteReceiverState> create_remote_receiver_state_for(
    const std::optional<std::string>& host_name);

[[nodiscard]] RemoteReceiverStatus snapshot_remote_receiver_status(const RemoteReceiverState& state);
[[nodiscard]] bool is_remote_receiver_running(const RemoteReceiverState& state);
// Running at this address and port with a new pairing code; an earlier stop signal is dropped
// (ending its loop). Answers the listener's generation, which `remote_receiver_listener_failed` names.
std::uint64_t mark_remote_receiver_started(RemoteReceiverState& state, std::string listen_address,
                                           std::uint16_t port, std::unique_ptr<ReceiverStopSignal> signal);
// Stops the listener (if any) and clears `enabled`, the address and the port; the code, the
// identity and the last attempt stay.
void remote_receiver_stop(RemoteReceiverState& state);
// The listener of this generation can accept no more: the state says stopped, unless a later
// start has replaced that listener. True when the state was changed.
bool remote_receiver_listener_failed(RemoteReceiverState& state, std::uint64_t generation);
void regenerate_pairing_code(RemoteReceiverState& state);
// Whether `code` is the current pairing code, compared in constant time; an empty code never is.
[[nodiscard]] bool pairing_code_matches(const RemoteReceiverState& state, std::string_view code);
void record_remote_delivery_success(RemoteReceiverState& state, std::optional<std::string> sender_device_id,
                                    std::optional<std::string> event_id, std::string delivered_at,
                                    std::optional<std::string> target_class_name,
                                    std::optional<std::string> target_title,
                                    std::optional<bool> target_editable);
void record_remote_delivery_failure(RemoteReceiverState& state, std::optional<std::string> sender_device_id,
                                    std::optional<std::string> event_id, std::string error,
                                    std::optional<std::string> target_class_name,
                                    std::optional<std::string> target_title,
                                    std::optional<bool> target_editable);
// Marks (sender, event) as delivered; false when it is among the last 256 marked already.
[[nodiscard]] bool claim_remote_event(RemoteReceiverState& state, std::string_view sender,
                                      std::string_view event_id);
// Forgets a mark whose delivery failed, so the sender may try again.
void release_remote_event(RemoteReceiverState& state, std::string_view sender, std::string_view event_id);

// Where a received text was going: the window in front and whether the focus takes text.
struct ReceiverTarget {
    std::optional<std::string> class_name;
    std::optional<std::string> title;
    std::optional<bool> editable;
};

// What the receiver needs of the application. `read_target` blocks and runs on the blocking pool;
// `emit_final_text` sends "remote_final_text_received" to every window.
struct ReceiverHost {
    std::shared_ptr<db::DatabasePool> pool;
    asio::thread_pool* blocking = nullptr;
    std::function<ReceiverTarget()> read_target;
    std::function<std::expected<void, std::string>(const RemoteFinalTextPayload&)> emit_final_text;
};

// Binds 0.0.0.0:port (0 or none: a free port), records the LAN address and the port, starts the
// accept loop and answers the status; a running receiver answers its status unchanged.
// (Taken by reference, like every coroutine here that is awaited: g++ 12 destroys a temporary made
// inside a co_await expression twice.)
Task<std::expected<RemoteReceiverStatus, std::string>> remote_receiver_start(
    std::optional<std::uint16_t> port, const std::shared_ptr<RemoteReceiverState>& state,
    const ReceiverHost& host);

// The accept loop over a listening acceptor (bound to a strand, the loop running on it) until its
// stop signal; transient accept errors are retried, any other one ends the loop and marks the
// listener of `generation` failed.
struct ReceiverListener {
    // `strand` serves the acceptor; `io` is where connections get strands of their own.
    ReceiverListener(asio::any_io_executor strand, asio::any_io_executor io)
        : acceptor(strand), io(std::move(io)) {}
    tcp::acceptor acceptor;
    asio::any_io_executor io;
    bool stopped = false;
};
Task<void> run_remote_receiver_accept_loop(std::shared_ptr<ReceiverListener> listener,
                                           std::shared_ptr<RemoteReceiverState> state, ReceiverHost host,
                                           std::uint64_t generation);

// Whether an accept error leaves the listener usable (aborted connections, descriptor or buffer
// exhaustion, interrupted calls, the network errors accept passes on from a pending connection).
[[nodiscard]] bool is_transient_accept_error(const boost::system::error_code& ec);

// Serves one connection until the sender closes it (normal end) or the connection fails (its text).
// Until a session opens it lives at most the idle time-out from its start, heartbeats or not; then
// `on_session` runs once (it gives back the connection's sessionless slot).
Task<std::expected<void, std::string>> handle_remote_receiver_connection(
    tcp::socket& socket, RemoteReceiverState& state, const ReceiverHost& host,
    const std::function<void()>& on_session = {});

}  // namespace qorda::remote
