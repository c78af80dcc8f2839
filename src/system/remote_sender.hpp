// The remote sender: one connection to a paired receiver per delivery or pairing, one message and
// its one reply at a time, each under a deadline (5 s to connect, 5 s for a reply, 5 s to write).
// A reply line over 1 MiB fails the read; a pairing whose secret is empty or over 1 KiB is refused.
#pragma once

#include "db/pool.hpp"
#include "records/remote.hpp"
#include "system/remote_receiver.hpp"
#include "system/remote_wire.hpp"

#include <expected>
#include <memory>
#include <string>

namespace qorda::remote {

inline constexpr std::string_view kSenderTarget = "desktop_lib::system::remote_sender";
inline constexpr std::size_t kMaxSharedSecretBytes = 1024;

// One open connection to a receiver. Not movable: the reader holds the socket. Dropping it shuts
// the write side down and closes the socket.
class ReceiverConnection {
public:
    explicit ReceiverConnection(tcp::socket socket);
    ~ReceiverConnection();
    ReceiverConnection(const ReceiverConnection&) = delete;
    ReceiverConnection& operator=(const ReceiverConnection&) = delete;

    tcp::socket socket;
    LineReader reader;
};

// These run on a strand of their own (the public flows below see to it). Arguments are taken by
// reference: g++ 12 destroys a temporary made inside a co_await expression twice, so callers name
// what they pass and the callee copies nothing out of the expression.
Task<std::expected<std::unique_ptr<ReceiverConnection>, std::string>> connect_to_receiver(
    const std::string& address);
Task<std::expected<void, std::string>> write_sender_message(ReceiverConnection& connection,
                                                            const OutgoingEnvelope& message);
Task<std::expected<remote_sender::IncomingEnvelope, std::string>> read_receiver_response(
    ReceiverConnection& connection);

// The delivery of one final text to the paired receiver `target_device_id`: nothing when it was
// acknowledged (or the text is blank), else the text of the step that failed.
Task<std::expected<void, std::string>> deliver_final_text(const std::shared_ptr<db::DatabasePool>& pool,
                                                          const std::shared_ptr<RemoteReceiverState>& state,
                                                          const RemoteSenderDeliverArgs& args);

// Pairs with a receiver by its pairing code and stores it; answers the stored record (plain secret).
Task<std::expected<PairedRemoteDevice, std::string>> pair_with_receiver(
    const std::shared_ptr<db::DatabasePool>& pool, const std::shared_ptr<RemoteReceiverState>& state,
    const RemoteSenderPairArgs& args);

}  // namespace qorda::remote
