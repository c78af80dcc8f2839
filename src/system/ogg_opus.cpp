// The encoder: a virtual signal of look-ahead zeros followed by the samples, cut into 20 ms frames
// and a tail of 10, 5 and 2.5 ms frames, the last one zero-padded; each packet on a page of its own
// whose granule position is the packet's end in 48 kHz samples (the end-of-stream packet carries
// the signal's true end, so a decoder trims the padding).
#include "system/ogg_opus.hpp"

#include <ogg/ogg.h>
#include <opus/opus.h>

#include <array>
#include <memory>
#include <random>
#include <vector>

namespace qorda::opus {
namespace {

constexpr std::int32_t kBitrate = 24000;
constexpr int kMaxPacket = 4000;

struct EncoderDeleter {
    void operator()(OpusEncoder* e) const { opus_encoder_destroy(e); }
};

class OggStream {
public:
    explicit OggStream(int serial) { ok_ = ogg_stream_init(&os_, serial) == 0; }
    ~OggStream() {
        if (ok_) ogg_stream_clear(&os_);
    }
    OggStream(const OggStream&) = delete;
    OggStream& operator=(const OggStream&) = delete;
    [[nodiscard]] bool ok() const { return ok_; }

    // Puts one packet on a page of its own and appends the page to `out`.
    std::expected<void, std::string> write(const unsigned char* data, long size, ogg_int64_t granule,
                                           bool bos, bool eos, std::string& out) {
        ogg_packet p{};
        p.packet = const_cast<unsigned char*>(data);
        p.bytes = size;
        p.b_o_s = bos ? 1 : 0;
        p.e_o_s = eos ? 1 : 0;
        p.granulepos = granule;
        p.packetno = packetno_++;
        if (ogg_stream_packetin(&os_, &p) != 0) return std::unexpected("Ogg writer refused a packet");
        ogg_page page;
        while (ogg_stream_flush(&os_, &page) != 0) {
            out.append(reinterpret_cast<const char*>(page.header), static_cast<std::size_t>(page.header_len));
            out.append(reinterpret_cast<const char*>(page.body), static_cast<std::size_t>(page.body_len));
        }
        if (ogg_stream_check(&os_) != 0) return std::unexpected("Ogg writer is in an error state");
        return {};
    }

private:
    ogg_stream_state os_{};
    bool ok_ = false;
    ogg_int64_t packetno_ = 0;
};

void put_le16(std::string& s, std::uint16_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
}
void put_le32(std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

std::expected<std::string, std::string> encode_ogg_opus(std::span<const std::int16_t> samples,
                                                        std::uint32_t rate) {
    if (rate != 16000 && rate != 48000)
        return std::unexpected("unsupported sample rate " + std::to_string(rate));
    int err = OPUS_OK;
    std::unique_ptr<OpusEncoder, EncoderDeleter> enc(
        opus_encoder_create(static_cast<opus_int32>(rate), 1, OPUS_APPLICATION_AUDIO, &err));
    if (err != OPUS_OK || !enc)
        return std::unexpected(std::string("encoder creation failed: ") + opus_strerror(err));
    if (int e = opus_encoder_ctl(enc.get(), OPUS_SET_BITRATE(kBitrate)); e != OPUS_OK)
        return std::unexpected(std::string("bit-rate setting failed: ") + opus_strerror(e));
    opus_int32 lookahead = 0;
    if (int e = opus_encoder_ctl(enc.get(), OPUS_GET_LOOKAHEAD(&lookahead)); e != OPUS_OK)
        return std::unexpected(std::string("look-ahead query failed: ") + opus_strerror(e));

    const std::size_t L = static_cast<std::size_t>(lookahead);
    const std::size_t F = rate / 50;
    const std::int64_t g = 48000 / rate;

    std::random_device rd;
    OggStream stream(static_cast<int>(rd()));
    if (!stream.ok()) return std::unexpected("Ogg writer could not be set up");

    std::string out;
    out.reserve(64 + samples.size() / 4);
    std::string head = "OpusHead";
    head += static_cast<char>(1);
    head += static_cast<char>(1);
    put_le16(head, static_cast<std::uint16_t>(L * g));
    put_le32(head, rate);
    put_le16(head, 0);
    head += static_cast<char>(0);
    if (auto w = stream.write(reinterpret_cast<const unsigned char*>(head.data()),
                              static_cast<long>(head.size()), 0, true, false, out);
        !w)
        return std::unexpected(w.error());
    std::string tags = "OpusTags";
    const std::string vendor = opus_get_version_string();
    put_le32(tags, static_cast<std::uint32_t>(vendor.size()));
    tags += vendor;
    put_le32(tags, 0);
    if (auto w = stream.write(reinterpret_cast<const unsigned char*>(tags.data()),
                              static_cast<long>(tags.size()), 0, false, false, out);
        !w)
        return std::unexpected(w.error());

    // The virtual signal: L zeros, then the recording.
    const std::size_t T = L + samples.size();
    std::vector<opus_int16> signal(T, 0);
    std::copy(samples.begin(), samples.end(), signal.begin() + static_cast<std::ptrdiff_t>(L));

    std::array<unsigned char, kMaxPacket> packet{};
    auto encode = [&](const opus_int16* pcm, std::size_t frame, std::size_t end,
                      bool eos) -> std::expected<void, std::string> {
        opus_int32 n = opus_encode(enc.get(), pcm, static_cast<int>(frame), packet.data(), kMaxPacket);
        if (n < 0) return std::unexpected(std::string("frame encoding failed: ") + opus_strerror(n));
        return stream.write(packet.data(), n, static_cast<ogg_int64_t>(end) * g, false, eos, out);
    };

    std::size_t p = 0;
    while (p + F <= T) {
        if (auto e = encode(signal.data() + p, F, p + F, p + F == T); !e) return std::unexpected(e.error());
        p += F;
    }
    while (p < T) {
        const std::size_t r = T - p;
        std::size_t size = 0;
        for (std::size_t s : {F / 2, F / 4, F / 8})
            if (s <= r) {
                size = s;
                break;
            }
        if (size == 0) {
            std::vector<opus_int16> last(F / 8, 0);
            std::copy(signal.begin() + static_cast<std::ptrdiff_t>(p), signal.end(), last.begin());
            if (auto e = encode(last.data(), F / 8, T, true); !e) return std::unexpected(e.error());
            p = T;
        } else {
            if (auto e = encode(signal.data() + p, size, p + size, p + size == T); !e)
                return std::unexpected(e.error());
            p += size;
        }
    }
    return out;
}

}  // namespace qorda::opus
