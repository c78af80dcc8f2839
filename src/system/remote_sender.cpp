#include "system/remote_sender.hpp"

#include "db/paired_remote_device_queries.hpp"
#include "utils/log.hpp"
#include "utils/text.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace qorda::remote {

namespace {

constexpr std::string_view kUnexpectedPairingAccept =
    "Remote receiver returned an unexpected pairing accept.";
constexpr std::string_view kUnexpectedSessionAck = "Remote receiver returned an unexpected session ack.";
constexpr std::string_view kUnexpectedDeliveryAck = "Remote receiver returned an unexpected delivery ack.";

template <class T>
std::expected<T, std::string> fail(std::string_view text) {
    return std::unexpected(std::string(text));
}

bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

Task<std::expected<void, std::string>> deliver_on_strand(std::shared_ptr<db::DatabasePool> pool,
                                                         std::shared_ptr<RemoteReceiverState> state,
                                                         RemoteSenderDeliverArgs args) {
    using Result = std::expected<void, std::string>;
    if (is_blank(args.text)) co_return Result{};
    auto row = db::get_paired_remote_device_by_id(*pool, args.target_device_id);
    if (!row) co_return std::unexpected("Failed to load target device: " + row.error().message);
    if (!*row) co_return fail<void>("Target device is not paired.");
    const PairedRemoteDevice& device = **row;
    if (!device.trusted) co_return fail<void>("Target device is not trusted.");
    if (!device.last_known_address || is_blank(*device.last_known_address))
        co_return fail<void>("Target device does not have a known receiver address.");
    // A secret that cannot be revealed is a row that cannot be loaded: nothing is sent with it.
    auto secret = reveal_shared_secret(device.shared_secret);
    if (!secret) co_return std::unexpected("Failed to load target device: " + secret.error());

    const std::string sender_device_id = snapshot_remote_receiver_status(*state).device_id;
    const std::string session_id = new_remote_id("session");
    const std::string event_id = new_remote_id("event");

    const std::string address = *device.last_known_address;
    auto connection = co_await connect_to_receiver(address);
    if (!connection) co_return std::unexpected(std::move(connection.error()));
    ReceiverConnection& link = **connection;

    const OutgoingEnvelope hello = SessionHello{session_id, sender_device_id, *secret};
    if (auto sent = co_await write_sender_message(link, hello); !sent)
        co_return std::unexpected(std::move(sent.error()));
    auto hello_reply = co_await read_receiver_response(link);
    if (!hello_reply) co_return std::unexpected(std::move(hello_reply.error()));
    if (const auto* ack = std::get_if<SessionAck>(&*hello_reply)) {
        if (ack->session_id != session_id)
            co_return fail<void>("Remote receiver acknowledged the wrong session.");
        if (ack->receiver_device_id != device.id)
            co_return fail<void>("Connected receiver does not match the selected device.");
    } else if (const auto* error = std::get_if<DeliveryError>(&*hello_reply)) {
        co_return std::unexpected(error->message);
    } else if (std::holds_alternative<PairingAccept>(*hello_reply)) {
        co_return fail<void>(kUnexpectedPairingAccept);
    } else {
        co_return fail<void>(kUnexpectedDeliveryAck);
    }

    const OutgoingEnvelope text = FinalText{session_id, event_id, 1, args.text, args.mode, remote_time_now()};
    if (auto sent = co_await write_sender_message(link, text); !sent)
        co_return std::unexpected(std::move(sent.error()));
    auto text_reply = co_await read_receiver_response(link);
    if (!text_reply) co_return std::unexpected(std::move(text_reply.error()));
    if (const auto* ack = std::get_if<DeliveryAck>(&*text_reply)) {
        if (ack->session_id != session_id || ack->event_id != event_id || ack->sequence != 1)
            co_return fail<void>("Remote receiver acknowledged the wrong delivery.");
        log::info(kSenderTarget, "Remote final text delivered at {}", ack->delivered_at);
        co_return Result{};
    }
    if (const auto* error = std::get_if<DeliveryError>(&*text_reply))
        co_return std::unexpected(
            fmt::format("Remote delivery failed ({}) for session {}, event {}, sequence {}: {}", error->code,
                        error->session_id, error->event_id, error->sequence, error->message));
    if (std::holds_alternative<PairingAccept>(*text_reply)) co_return fail<void>(kUnexpectedPairingAccept);
    co_return fail<void>(kUnexpectedSessionAck);
}

Task<std::expected<PairedRemoteDevice, std::string>> pair_on_strand(
    std::shared_ptr<db::DatabasePool> pool, std::shared_ptr<RemoteReceiverState> state,
    RemoteSenderPairArgs args) {
    using Result = std::expected<PairedRemoteDevice, std::string>;
    const RemoteReceiverStatus me = snapshot_remote_receiver_status(*state);
    const std::string request_id = new_remote_id("pair");
    auto connection = co_await connect_to_receiver(args.receiver_address);
    if (!connection) co_return std::unexpected(std::move(connection.error()));
    ReceiverConnection& link = **connection;
    const OutgoingEnvelope request =
        PairingRequest{request_id, me.device_id, me.device_name, me.device_platform, args.pairing_code};
    if (auto sent = co_await write_sender_message(link, request); !sent)
        co_return std::unexpected(std::move(sent.error()));
    auto reply = co_await read_receiver_response(link);
    if (!reply) co_return std::unexpected(std::move(reply.error()));
    if (std::holds_alternative<SessionAck>(*reply)) co_return fail<PairedRemoteDevice>(kUnexpectedSessionAck);
    if (std::holds_alternative<DeliveryAck>(*reply))
        co_return fail<PairedRemoteDevice>(kUnexpectedDeliveryAck);
    if (const auto* error = std::get_if<DeliveryError>(&*reply)) co_return std::unexpected(error->message);
    const PairingAccept& accept = std::get<PairingAccept>(*reply);
    if (accept.request_id != request_id)
        co_return fail<PairedRemoteDevice>("Remote receiver acknowledged the wrong pairing request.");
    if (accept.receiver_device_id != args.receiver_device_id)
        co_return fail<PairedRemoteDevice>("Connected receiver does not match the imported pairing code.");
    // Every later session presents this secret: one that is empty authenticates nothing, and one
    // of any length would be stored and sent as is.
    if (accept.shared_secret.empty() || accept.shared_secret.size() > kMaxSharedSecretBytes)
        co_return fail<PairedRemoteDevice>("Remote receiver returned an invalid shared secret.");

    PairedRemoteDevice device{
        accept.receiver_device_id,
        is_blank(accept.receiver_device_name) ? args.receiver_name : accept.receiver_device_name,
        is_blank(accept.receiver_platform) ? args.receiver_platform : accept.receiver_platform,
        "receiver",
        accept.shared_secret,
        remote_time_now(),
        std::nullopt,
        args.receiver_address,
        true};
    auto stored_secret = protect_shared_secret(device.shared_secret);
    if (!stored_secret) co_return std::unexpected("Failed to save paired receiver: " + stored_secret.error());
    PairedRemoteDevice row = device;
    row.shared_secret = std::move(*stored_secret);
    if (auto stored = db::upsert_paired_remote_device(*pool, row); !stored)
        co_return std::unexpected("Failed to save paired receiver: " + stored.error().message);
    co_return Result{std::move(device)};
}

}  // namespace

ReceiverConnection::ReceiverConnection(tcp::socket s)
    : socket(std::move(s)), reader(socket, remote_limits().max_line_bytes) {}

ReceiverConnection::~ReceiverConnection() {
    boost::system::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_send, ignored);
    socket.close(ignored);
}

Task<std::expected<std::unique_ptr<ReceiverConnection>, std::string>> connect_to_receiver(
    const std::string& address) {
    auto executor = co_await asio::this_coro::executor;
    const auto failed = [&](const std::string& cause) {
        return std::unexpected("Failed to connect to remote receiver at " + address + ": " + cause);
    };
    const auto colon = address.rfind(':');
    if (colon == std::string::npos) co_return failed("invalid socket address");
    std::string host = address.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const std::string service = address.substr(colon + 1);

    tcp::resolver resolver(executor);
    tcp::socket socket(executor);
    // Resolution and every connect attempt share the one deadline; the handler runs on our strand.
    struct Flags {
        bool done = false;
        bool fired = false;
    };
    auto flags = std::make_shared<Flags>();
    asio::steady_timer timer(executor);
    timer.expires_after(remote_limits().connect_timeout);
    timer.async_wait([flags, &resolver, &socket](const boost::system::error_code& ec) {
        if (ec || flags->done) return;
        flags->fired = true;
        resolver.cancel();
        boost::system::error_code ignored;
        socket.close(ignored);
    });
    boost::system::error_code ec;
    auto endpoints = co_await resolver.async_resolve(host, service, tcp::resolver::numeric_service,
                                                     asio::redirect_error(asio::use_awaitable, ec));
    if (!ec && !flags->fired)
        co_await asio::async_connect(socket, endpoints, asio::redirect_error(asio::use_awaitable, ec));
    flags->done = true;
    timer.cancel();
    if (flags->fired) co_return std::unexpected("Timed out connecting to remote receiver at " + address);
    if (ec) co_return failed(socket_error_text(ec));
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    co_return std::make_unique<ReceiverConnection>(std::move(socket));
}

Task<std::expected<void, std::string>> write_sender_message(ReceiverConnection& connection,
                                                            const OutgoingEnvelope& message) {
    const std::string json = serialize_sender_message(message);
    auto written = co_await write_line(connection.socket, json, remote_limits().write_timeout);
    if (written) co_return std::expected<void, std::string>{};
    co_return std::unexpected((written.error().in_line_feed ? "Failed to finalize remote sender message: "
                                                            : "Failed to write remote sender message: ") +
                              written.error().cause);
}

Task<std::expected<remote_sender::IncomingEnvelope, std::string>> read_receiver_response(
    ReceiverConnection& connection) {
    LineRead line = co_await connection.reader.read_line(remote_limits().reply_timeout);
    switch (line.status) {
        case LineRead::Status::TimedOut:
            co_return std::unexpected(std::string("Timed out waiting for remote receiver response."));
        case LineRead::Status::End:
            co_return std::unexpected(std::string("Remote receiver closed the connection."));
        case LineRead::Status::Failed:
            co_return std::unexpected("Failed to read remote receiver response: " + line.text);
        case LineRead::Status::Line:
            break;
    }
    auto reply = deserialize_sender_incoming_envelope(line.text);
    if (!reply) co_return std::unexpected("Failed to parse remote receiver response: " + reply.error());
    co_return std::move(*reply);
}

Task<std::expected<void, std::string>> deliver_final_text(const std::shared_ptr<db::DatabasePool>& pool,
                                                          const std::shared_ptr<RemoteReceiverState>& state,
                                                          const RemoteSenderDeliverArgs& args) {
    auto executor = co_await asio::this_coro::executor;
    auto strand = asio::make_strand(executor);
    auto task = deliver_on_strand(pool, state, args);
    co_return co_await asio::co_spawn(strand, std::move(task), asio::use_awaitable);
}

Task<std::expected<PairedRemoteDevice, std::string>> pair_with_receiver(
    const std::shared_ptr<db::DatabasePool>& pool, const std::shared_ptr<RemoteReceiverState>& state,
    const RemoteSenderPairArgs& args) {
    auto executor = co_await asio::this_coro::executor;
    auto strand = asio::make_strand(executor);
    auto task = pair_on_strand(pool, state, args);
    co_return co_await asio::co_spawn(strand, std::move(task), asio::use_awaitable);
}

}  // namespace qorda::remote
