// Ogg Opus encoding of a recording, in memory (RFC 7845 inside RFC 3533): mono 16-bit samples at
// 16 or 48 kHz, 24 kbit/s, 20 ms frames with shorter frames at the end, pre-skip = the encoder's
// look-ahead. libopus and libogg are included by this module only.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace qorda::opus {

// The whole file, or the encoder's or writer's description of what failed. `sample_rate` must be
// 16000 or 48000 (any other rate is refused).
[[nodiscard]] std::expected<std::string, std::string> encode_ogg_opus(std::span<const std::int16_t> samples,
                                                                      std::uint32_t sample_rate);

}  // namespace qorda::opus
