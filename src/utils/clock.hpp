// The wall clock as the stored rows keep it: epoch milliseconds for the stamps the back end fills in,
// and the RFC 3339 text of the application targets' creation times.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>

namespace qorda::clock {

// Milliseconds since 1970-01-01 00:00:00 UTC, rounded down; a time before that instant fails with
// "second time provided was later than self". Saturates at the largest signed 64-bit value.
[[nodiscard]] std::expected<std::int64_t, std::string> millis_since_epoch(
    std::chrono::system_clock::time_point t);
[[nodiscard]] std::expected<std::int64_t, std::string> current_time_millis();

// "YYYY-MM-DDTHH:MM:SS[.fff|.ffffff|.fffffffff]+00:00" in UTC: the fraction only when the
// nanoseconds are not 0, with 3, 6 or 9 digits, whichever is the shortest exact one. Fails like
// millis_since_epoch for a time before 1970.
[[nodiscard]] std::expected<std::string, std::string> rfc3339_utc(std::chrono::system_clock::time_point t);

}  // namespace qorda::clock
