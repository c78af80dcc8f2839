/*
 * Stores, reads and deletes rows of paired_remote_devices through a DatabasePool, with one
 * statement for each call and no state kept between calls. Both reads build their results with the
 * same row mapping, which treats unreadable optional columns as absent. The list then checks those
 * columns again and fails, while the read by id accepts the mapped device. Pool and mapping errors
 * go back to the caller, and the shared secret passes through unchanged.
 */
#include "db/paired_remote_device_queries.hpp"

#include "db/row_read.hpp"

namespace qorda::db {

DbResult<PairedRemoteDevice> map_paired_remote_device_row(const Row& row) {
    PairedRemoteDevice d;
    QORDA_READ(d.id, row.text("id"));
    QORDA_READ(d.name, row.text("name"));
    QORDA_READ(d.platform, row.text("platform"));
    QORDA_READ(d.role, row.text("role"));
    QORDA_READ(d.shared_secret, row.text("shared_secret"));
    QORDA_READ(d.paired_at, row.text("paired_at"));
    // optional_text can fail as well as find no value; value_or folds the failure into "absent". A
    // caller that must tell the two apart has to read the column again, as
    // list_paired_remote_devices does.
    d.last_seen_at = row.optional_text("last_seen_at").value_or(std::nullopt);
    d.last_known_address = row.optional_text("last_known_address").value_or(std::nullopt);
    // Trust fails closed: a value that is not an integer (NULL included) does not trust the peer.
    auto trusted = row.integer("trusted");
    // Any non-zero integer counts as trusted: 1 and 2 give true, 0 gives false.
    d.trusted = trusted && *trusted != 0;
    return d;
}

DbResult<PairedRemoteDevice> upsert_paired_remote_device(const DatabasePool& pool,
                                                         const PairedRemoteDevice& device) {
    // DO UPDATE changes the existing row in place, where a REPLACE would delete and insert it. The
    // values must stay in the order of ?1 to ?9.
    auto done = pool.execute(
        "INSERT INTO paired_remote_devices (id, name, platform, role, shared_secret, paired_at, "
        "last_seen_at, "
        "last_known_address, trusted) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) "
        "ON CONFLICT(id) DO UPDATE SET name = excluded.name, platform = excluded.platform, role = "
        "excluded.role, "
        "shared_secret = excluded.shared_secret, paired_at = excluded.paired_at, last_seen_at = "
        "excluded.last_seen_at, "
        "last_known_address = excluded.last_known_address, trusted = excluded.trusted",
        {device.id, device.name, device.platform, device.role, device.shared_secret, device.paired_at,
         optional_value(device.last_seen_at), optional_value(device.last_known_address),
         flag_value(device.trusted)});
    if (!done) return std::unexpected(done.error());
    return device;
}

DbResult<std::optional<PairedRemoteDevice>> get_paired_remote_device_by_id(const DatabasePool& pool,
                                                                           std::string_view id) {
    auto row = pool.fetch_optional(
        "SELECT id, name, platform, role, shared_secret, paired_at, last_seen_at, last_known_address, "
        "trusted "
        "FROM paired_remote_devices WHERE id = ?1 LIMIT 1",
        {std::string(id)});
    if (!row) return std::unexpected(row.error());
    // The outer result carries a database error and the inner optional a missing row, so an
    // unknown id is a success with no device.
    if (!*row) return std::optional<PairedRemoteDevice>{};
    auto device = map_paired_remote_device_row(**row);
    if (!device) return std::unexpected(device.error());
    return std::optional<PairedRemoteDevice>{std::move(*device)};
}

DbResult<std::vector<PairedRemoteDevice>> list_paired_remote_devices(const DatabasePool& pool) {
    auto rows = pool.fetch_all(
        "SELECT id, name, platform, role, shared_secret, paired_at, last_seen_at, last_known_address, "
        "trusted "
        "FROM paired_remote_devices ORDER BY paired_at DESC");
    if (!rows) return std::unexpected(rows.error());
    std::vector<PairedRemoteDevice> out;
    out.reserve(rows->size());
    for (const Row& row : *rows) {
        auto device = map_paired_remote_device_row(row);
        if (!device) return std::unexpected(device.error());
        // Repeats the reads whose failures the mapping hid, so one bad optional value fails the
        // list instead of showing as empty.
        for (const char* column : {"last_seen_at", "last_known_address"})
            if (auto text = row.optional_text(column); !text) return std::unexpected(text.error());
        out.push_back(std::move(*device));
    }
    return out;
}

DbResult<void> delete_paired_remote_device(const DatabasePool& pool, std::string_view id) {
    auto done = pool.execute("DELETE FROM paired_remote_devices WHERE id = ?1", {std::string(id)});
    // The value execute() returns is dropped, so the caller cannot tell whether a row was removed.
    if (!done) return std::unexpected(done.error());
    return {};
}

}  // namespace qorda::db
