// Paired remote machines in the database: the upsert shared by the pairing flows, the read by id
// shared by the sender's delivery and the receiver's session check, and the list and delete of the
// paired-device commands. The shared secret is handled here in its stored (sealed) form.
#pragma once

#include "db/pool.hpp"
#include "records/all.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace qorda::db {

// Inserts the device, or replaces all eight other columns of the row with its id (absent optional
// texts clear the stored ones). Result: a copy of the device given.
[[nodiscard]] DbResult<PairedRemoteDevice> upsert_paired_remote_device(const DatabasePool& pool,
                                                                       const PairedRemoteDevice& device);

// The device with this id, or nothing. `last_seen_at` and `last_known_address` that cannot be read
// as text read as absent; a `trusted` value that cannot be read as an integer reads as not trusted.
[[nodiscard]] DbResult<std::optional<PairedRemoteDevice>> get_paired_remote_device_by_id(
    const DatabasePool& pool, std::string_view id);

// Every device, newest `paired_at` first (text order). An optional column that cannot be read as
// text fails the whole list.
[[nodiscard]] DbResult<std::vector<PairedRemoteDevice>> list_paired_remote_devices(const DatabasePool& pool);

// Removes the row with this id; an id that is not stored is not an error.
[[nodiscard]] DbResult<void> delete_paired_remote_device(const DatabasePool& pool, std::string_view id);

// The row mapping used by the reads above.
[[nodiscard]] DbResult<PairedRemoteDevice> map_paired_remote_device_row(const Row& row);

}  // namespace qorda::db
