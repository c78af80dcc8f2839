// Remote dictation: the paired-device commands, the receiver's start, status and stop, and the
// sender's delivery and pairing. The protocol itself lives in src/system/remote_*.
#include "commands/families.hpp"
#include "commands/stored_data.hpp"
#include "db/paired_remote_device_queries.hpp"
#include "platform/accessibility.hpp"
#include "platform/foreground_window.hpp"
#include "system/remote_receiver.hpp"
#include "system/remote_sender.hpp"

namespace qorda::commands {

namespace {

using ReceiverState = std::shared_ptr<remote::RemoteReceiverState>;

// Connects the remote dictation commands to the database, the receiver state and the `remote`
// functions. A start call packs what the receiver needs from the application into a
// `ReceiverHost`: the pool, the blocking pool, a reader of the focused window and a way to emit
// the final text. Start, status, stop, delivery and pairing are all given the same managed
// `RemoteReceiverState`, so they see one receiver. Shared secrets are converted on the way into
// the database and back on the way out, so the page deals only in the revealed form.
remote::ReceiverHost receiver_host(const std::shared_ptr<AppHandle>& app, Pool pool) {
    remote::ReceiverHost host;
    host.pool = std::move(pool);
    host.blocking = &app->runtime().blocking();
    host.read_target = [] {
        platform::ForegroundWindowInfo window = platform::read_foreground_window_info();
        return remote::ReceiverTarget{std::move(window.class_name), std::move(window.title),
                                      platform::a11y::check_focused_element_editable()};
    };
    // The accept loop outlives no application, but it must not keep one alive either.
    std::weak_ptr<AppHandle> weak = app;
    host.emit_final_text = [weak](const RemoteFinalTextPayload& payload) -> std::expected<void, std::string> {
        auto application = weak.lock();
        if (!application) return std::unexpected(std::string("the application has ended"));
        return application->emit("remote_final_text_received", json::to_json(payload));
    };
    return host;
}

}  // namespace

Awaitable<PairedRemoteDevice> paired_remote_device_upsert(PairedRemoteDeviceUpsertArgs args, Pool pool) {
    // The values are matched to the fields by position, so this order must follow the declaration
    // of `PairedRemoteDevice`; two swapped values of the same type would still compile.
    PairedRemoteDevice device{
        args.id,        args.name,         args.platform,           args.role,   args.shared_secret,
        args.paired_at, args.last_seen_at, args.last_known_address, args.trusted};
    // The secret is protected before anything is written, so a failure here leaves the stored row
    // as it was.
    auto stored_secret = remote::protect_shared_secret(device.shared_secret);
    if (!stored_secret) co_return std::unexpected(std::move(stored_secret.error()));
    // Two copies are kept on purpose: `row` carries the protected secret to the database, while
    // `device` keeps the secret as the page sent it and becomes the answer.
    PairedRemoteDevice row = device;
    row.shared_secret = std::move(*stored_secret);
    if (auto stored = db::upsert_paired_remote_device(*pool, row); !stored)
        co_return std::unexpected(std::move(stored.error().message));
    co_return device;
}

Awaitable<std::vector<PairedRemoteDevice>> paired_remote_device_list(Pool pool) {
    auto devices = db::list_paired_remote_devices(*pool);
    if (!devices) co_return std::unexpected(std::move(devices.error().message));
    // Each secret is replaced in place, by reference, in the list that is returned. One that can't
    // be revealed fails the whole call: with three devices and a bad second one, the page gets the
    // error naming that device and no list.
    for (PairedRemoteDevice& device : *devices) {
        auto secret = remote::reveal_shared_secret(device.shared_secret);
        // A sealed value never goes to the page as if it were the secret.
        if (!secret)
            co_return std::unexpected("Failed to reveal shared secret for device " + device.id + ": " +
                                      secret.error());
        device.shared_secret = std::move(*secret);
    }
    co_return std::move(*devices);
}

Awaitable<void> paired_remote_device_delete(PairedRemoteDeviceDeleteArgs args, Pool pool) {
    co_return sql_answer(db::delete_paired_remote_device(*pool, args.id));
}

std::expected<RemoteReceiverStatus, std::string> remote_receiver_status(ReceiverState state) {
    // The answer is a snapshot taken at the time of the call; later changes in the receiver don't
    // reach it.
    return remote::snapshot_remote_receiver_status(*state);
}

std::expected<void, std::string> remote_receiver_stop(ReceiverState state) {
    remote::remote_receiver_stop(*state);
    return {};
}

Awaitable<RemoteReceiverStatus> remote_receiver_start(StartRemoteReceiverArgs args,
                                                      std::shared_ptr<AppHandle> app, Pool pool,
                                                      ReceiverState state) {
    // Named: g++ 12 destroys a temporary made inside a co_await expression twice.
    const remote::ReceiverHost host = receiver_host(app, std::move(pool));
    // `host` and `state` live in this coroutine's frame, which stays until the awaited start has
    // finished, so they remain valid across its suspensions even if they are taken by reference.
    co_return co_await remote::remote_receiver_start(args.port, state, host);
}

Awaitable<void> remote_sender_deliver_final_text(RemoteSenderDeliverArgs args, Pool pool,
                                                 ReceiverState state) {
    // The arguments are passed as named parameters of this frame, which outlives the await, and
    // the result of the delivery is answered unchanged.
    co_return co_await remote::deliver_final_text(pool, state, args);
}

Awaitable<PairedRemoteDevice> remote_sender_pair_with_receiver(RemoteSenderPairArgs args, Pool pool,
                                                               ReceiverState state) {
    co_return co_await remote::pair_with_receiver(pool, state, args);
}

void add_remote_rows(std::vector<CommandRow>& r) {
    // These two kinds are shared by the rows below and copied into each. The key only names the
    // state in the error text; the lookup goes by type. The local `database` hides the function of
    // that name used by other families.
    const auto database = state<db::DatabasePool>("database");
    const auto receiver = state<remote::RemoteReceiverState>("receiverState");
    r.push_back(async_command("paired_remote_device_upsert", paired_remote_device_upsert,
                              arg<PairedRemoteDeviceUpsertArgs>("args"), database));
    r.push_back(async_command("paired_remote_device_list", paired_remote_device_list, database));
    r.push_back(async_command("paired_remote_device_delete", paired_remote_device_delete,
                              arg<PairedRemoteDeviceDeleteArgs>("args"), database));
    // Status and stop run on the calling thread, so their answer is given before the dispatcher
    // returns.
    r.push_back(sync_command("remote_receiver_status", remote_receiver_status, receiver));
    r.push_back(sync_command("remote_receiver_stop", remote_receiver_stop, receiver));
    // The kinds must stand in the order of the body's parameters, here arguments, application,
    // pool, receiver. They are also read in that order, so a bad `args` is reported before a
    // missing state.
    r.push_back(async_command("remote_receiver_start", remote_receiver_start,
                              arg<StartRemoteReceiverArgs>("args"), app(), database, receiver));
    r.push_back(async_command("remote_sender_deliver_final_text", remote_sender_deliver_final_text,
                              arg<RemoteSenderDeliverArgs>("args"), database, receiver));
    r.push_back(async_command("remote_sender_pair_with_receiver", remote_sender_pair_with_receiver,
                              arg<RemoteSenderPairArgs>("args"), database, receiver));
}

}  // namespace qorda::commands
