// Epoch milliseconds and RFC 3339 texts from the system clock.
#include "utils/clock.hpp"

#include <fmt/format.h>

#include <limits>

namespace qorda::clock {
namespace {

constexpr std::string_view kBeforeEpoch = "second time provided was later than self";

}  // namespace

std::expected<std::int64_t, std::string> millis_since_epoch(std::chrono::system_clock::time_point t) {
    const auto since = t.time_since_epoch();
    if (since < std::chrono::system_clock::duration::zero())
        return std::unexpected(std::string(kBeforeEpoch));
    // duration_cast cuts toward zero; the check above leaves only non-negative values, so this
    // equals rounding down: 1,999,999 ns gives 1 ms.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    if (ms > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(ms);
}

std::expected<std::int64_t, std::string> current_time_millis() {
    return millis_since_epoch(std::chrono::system_clock::now());
}

std::expected<std::string, std::string> rfc3339_utc(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    const auto since = t.time_since_epoch();
    if (since < system_clock::duration::zero()) return std::unexpected(std::string(kBeforeEpoch));
    // Splitting off whole seconds leaves nanos in 0..999,999,999, so the fraction below never
    // needs more than nine digits.
    const auto secs = floor<seconds>(t);
    const auto nanos = duration_cast<nanoseconds>(t - secs).count();
    const auto day = floor<days>(secs);
    const year_month_day ymd{day};
    // The time of day is what remains after the start of the day, less than 86,400 s: 90,061 s is
    // day 1 plus 3,661 s, printed as 1970-01-02T01:01:01.
    const hh_mm_ss hms{secs - day};
    std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                                  hms.hours().count(), hms.minutes().count(), hms.seconds().count());
    if (nanos != 0) {
        // The coarsest unit is tested first, since a multiple of 1,000,000 is also one of 1,000:
        // 500,000,000 ns gives .500 and 1,000 ns gives .000001.
        if (nanos % 1'000'000 == 0)
            out += fmt::format(".{:03}", nanos / 1'000'000);
        else if (nanos % 1'000 == 0)
            out += fmt::format(".{:06}", nanos / 1'000);
        else
            out += fmt::format(".{:09}", nanos);
    }
    return out + "+00:00";
}

}  // namespace qorda::clock
