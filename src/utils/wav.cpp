// RIFF WAVE reading and writing. The reader walks the chunks up to "data" (parsing "fmt ",
// skipping everything else by its length), checks the format chunk the way the texts below name,
// then converts the samples frame by frame; files are read through an 8 KiB buffer and written
// through another, in one pass.
#include "utils/wav.hpp"

#include "utils/atomic_file.hpp"
#include "utils/text.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

namespace qorda::wav {
namespace {

constexpr std::size_t kBufferBytes = 8192;
constexpr std::uint16_t kTagPcm = 1;
constexpr std::uint16_t kTagFloat = 3;
constexpr std::uint16_t kTagExtensible = 0xFFFE;
// The sub-format GUIDs of the extensible form end in these 14 bytes; the first two are the tag.
constexpr std::uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Marks a file that breaks the format's rules. A well-built file with an encoding this reader does
// not handle gets `unsupported_format` instead, and one that ends early gets `short_read`.
IoError ill_formed(std::string_view reason) {
    return {IoErrorKind::Other, "Ill-formed WAVE file: " + std::string(reason)};
}
IoError short_read() { return {IoErrorKind::Other, "Failed to read enough bytes."}; }
IoError unsupported_format() { return {IoErrorKind::Other, "The wave format of the file is not supported."}; }

// Assembles the value from single bytes, so the result depends neither on the host's byte order
// nor on the pointer's alignment.
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Bytes from memory.
class MemorySource {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::expected<void, IoError> read(std::uint8_t* out, std::size_t n) {
        // `offset_` never exceeds the size, so the subtraction cannot wrap, whereas `offset_ + n`
        // could. A failed read leaves the offset where it was.
        if (bytes_.size() - offset_ < n) return std::unexpected(short_read());
        std::memcpy(out, bytes_.data() + offset_, n);
        offset_ += n;
        return {};
    }
    std::expected<void, IoError> skip(std::uint64_t n) {
        if (bytes_.size() - offset_ < n) return std::unexpected(short_read());
        offset_ += static_cast<std::size_t>(n);
        return {};
    }
    // Once the header is read this is the index of the first data byte, which parse_wav uses to
    // cut out its view.
    [[nodiscard]] std::size_t offset() const { return offset_; }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t offset_ = 0;
};

// Bytes from a file descriptor through an 8 KiB buffer.
class FileSource {
public:
    // Takes ownership of an open descriptor and closes it on destruction. Copying is deleted
    // because two owners would close the same descriptor twice.
    explicit FileSource(int fd) : fd_(fd) {}
    ~FileSource() { ::close(fd_); }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    std::expected<void, IoError> read(std::uint8_t* out, std::size_t n) {
        while (n > 0) {
            // Refills only once the buffer is used up, since `fill` overwrites all of it. A
            // request may span several refills; if one fails, part of `out` has already been
            // written.
            if (pos_ == len_)
                if (auto filled = fill(); !filled) return filled;
            const std::size_t take = std::min(n, len_ - pos_);
            std::memcpy(out, buffer_ + pos_, take);
            pos_ += take;
            out += take;
            n -= take;
        }
        return {};
    }
    // Discards bytes by reading through them instead of seeking, so skipping past the end of the
    // file is noticed here as a short read.
    std::expected<void, IoError> skip(std::uint64_t n) {
        while (n > 0) {
            if (pos_ == len_)
                if (auto filled = fill(); !filled) return filled;
            const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, len_ - pos_));
            pos_ += take;
            n -= take;
        }
        return {};
    }

private:
    std::expected<void, IoError> fill() {
        for (;;) {
            const ssize_t got = ::read(fd_, buffer_, sizeof buffer_);
            // A read interrupted by a signal before any data arrived is not a failure and is
            // simply repeated.
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return std::unexpected(IoError{IoErrorKind::Other, os_error_text(errno)});
            // End of file is an error here because `fill` runs only while a caller still needs
            // bytes. A file that ends exactly after its last sample never gets this far.
            if (got == 0) return std::unexpected(short_read());
            pos_ = 0;
            // A read may return less than the buffer's size, so `len_` records how much is valid;
            // `pos_` never passes it.
            len_ = static_cast<std::size_t>(got);
            return {};
        }
    }

    int fd_;
    std::uint8_t buffer_[kBufferBytes];
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
};

struct Header {
    Format format;
    // In bytes, as the data chunk declares it. Whether that many bytes follow is not known yet:
    // decode finds out while reading, parse_wav compares it with the input's size.
    std::uint32_t data_length = 0;
};

// Expects the source just after the chunk's 8-byte head. An accepted chunk is consumed to its last
// byte, 16, 18 or 16 + 2 + 22 = 40, so read_header finds the next chunk head directly behind it.
template <class Source>
std::expected<Format, IoError> read_fmt_chunk(Source& in, std::uint32_t length) {
    if (length < 16) return std::unexpected(ill_formed("invalid fmt chunk size"));
    std::uint8_t base[16];
    if (auto r = in.read(base, sizeof base); !r) return std::unexpected(r.error());
    const std::uint16_t tag = le16(base);
    Format f;
    f.channels = le16(base + 2);
    f.sample_rate = le32(base + 4);
    f.byte_rate = le32(base + 8);
    f.block_align = le16(base + 12);
    f.bits_per_sample = le16(base + 14);

    // Comes first because the channel count is a divisor below.
    if (f.channels == 0) return std::unexpected(ill_formed("file contains zero channels"));
    // Needs its own test, as 0 would pass the multiple-of-8 check.
    if (f.bits_per_sample == 0) return std::unexpected(ill_formed("bits per sample is 0"));
    if (f.bits_per_sample % 8 != 0)
        return std::unexpected(ill_formed("bits per sample is not a multiple of 8"));
    // The container of one sample is the block size divided by the channels. Stereo with a block
    // of 4 has 2 bytes, or 16 bits, per sample, so 24 bits are refused while 16 bits in a larger
    // container pass.
    if (static_cast<std::uint32_t>(f.bits_per_sample) >
        (static_cast<std::uint32_t>(f.block_align) / f.channels) * 8)
        return std::unexpected(ill_formed("sample bits exceeds size of sample"));
    // Multiplied in 64 bits so that a product too large for 32 bits cannot wrap round to a
    // matching byte rate. 44100 Hz with a block of 4 must state 176400. A rate of 0 passes with a
    // byte rate of 0 and is left for decode to refuse.
    if (static_cast<std::uint64_t>(f.sample_rate) * f.block_align != f.byte_rate)
        return std::unexpected(ill_formed("inconsistent fmt chunk"));

    // The size field of the WAVEFORMATEX extension, when the chunk has one.
    auto read_extension_size = [&]() -> std::expected<std::uint16_t, IoError> {
        std::uint8_t size[2];
        if (auto r = in.read(size, 2); !r) return std::unexpected(r.error());
        return le16(size);
    };

    switch (tag) {
        case kTagPcm:
        case kTagFloat: {
            if (length != 16 && length != 18) return std::unexpected(ill_formed("unexpected fmt chunk size"));
            if (length == 18) {
                auto extra = read_extension_size();
                if (!extra) return std::unexpected(extra.error());
                // The 18-byte form has room for the size field alone, so a non-zero size would
                // announce bytes that the chunk length does not cover.
                if (*extra != 0) return std::unexpected(ill_formed("unexpected WAVEFORMATEX size"));
            }
            if (tag == kTagPcm) {
                // A WAVEFORMATEX (18 bytes) is defined for 8 and 16 bits only; the 16-byte form
                // carries any whole number of bytes, refused later by the converter.
                if (length == 18 && f.bits_per_sample != 8 && f.bits_per_sample != 16)
                    return std::unexpected(ill_formed("bits per sample is not 8 or 16"));
                f.kind = SampleKind::Int;
            } else {
                if (f.bits_per_sample != 32) return std::unexpected(ill_formed("bits per sample is not 32"));
                f.kind = SampleKind::Float;
            }
            return f;
        }
        case kTagExtensible: {
            if (length != 40) return std::unexpected(ill_formed("unexpected fmt chunk size"));
            auto extra = read_extension_size();
            if (!extra) return std::unexpected(extra.error());
            if (*extra != 22) return std::unexpected(ill_formed("unexpected WAVEFORMATEXTENSIBLE size"));
            std::uint8_t ext[22];  // valid bits, channel mask, sub-format GUID
            if (auto r = in.read(ext, sizeof ext); !r) return std::unexpected(r.error());
            // Two bytes of valid bits and four of channel mask come before the 16-byte GUID.
            // Neither field is interpreted; the sample width stays the one from the base fields.
            const std::uint8_t* guid = ext + 6;
            // The tail must match before the first two bytes can be read as a format tag; with
            // another tail they are just part of an unrelated GUID.
            if (std::memcmp(guid + 2, kGuidTail, sizeof kGuidTail) != 0)
                return std::unexpected(unsupported_format());
            const std::uint16_t sub = le16(guid);
            if (sub == kTagPcm) {
                f.kind = SampleKind::Int;
            } else if (sub == kTagFloat) {
                if (f.bits_per_sample != 32) return std::unexpected(ill_formed("bits per sample is not 32"));
                f.kind = SampleKind::Float;
            } else {
                return std::unexpected(unsupported_format());
            }
            return f;
        }
        default:
            return std::unexpected(unsupported_format());
    }
}

// RIFF, WAVE and the chunks up to the data chunk; the source is left at the first data byte.
template <class Source>
std::expected<Header, IoError> read_header(Source& in) {
    std::uint8_t riff[12];
    // The first four bytes are read alone so that a tiny file without the tag is reported as not
    // RIFF, not as too short.
    if (auto r = in.read(riff, 4); !r) return std::unexpected(r.error());
    if (std::memcmp(riff, "RIFF", 4) != 0) return std::unexpected(ill_formed("no RIFF tag found"));
    // Bytes 4 to 7 hold the RIFF length, which is read past but not checked; the chunk lengths
    // alone steer the walk.
    if (auto r = in.read(riff + 4, 8); !r) return std::unexpected(r.error());
    if (std::memcmp(riff + 8, "WAVE", 4) != 0) return std::unexpected(ill_formed("no WAVE tag found"));

    std::optional<Format> format;
    // Ends at the data chunk or at an error. If the source runs out first, the next chunk head
    // fails to read, so a file without a data chunk gives the short-read error.
    for (;;) {
        std::uint8_t chunk[8];
        if (auto r = in.read(chunk, sizeof chunk); !r) return std::unexpected(r.error());
        const std::uint32_t length = le32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            auto parsed = read_fmt_chunk(in, length);
            if (!parsed) return std::unexpected(parsed.error());
            // If several format chunks come before the data, the last one counts.
            format = *parsed;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // The data length can only be checked, and the samples only be read, with the format
            // known, so "fmt " has to come before "data".
            if (!format) return std::unexpected(ill_formed("missing fmt chunk"));
            const std::uint32_t sample_bytes = format->sample_bytes();
            if (length % sample_bytes != 0)
                return std::unexpected(ill_formed("data chunk length is not a multiple of sample size"));
            // Whole samples are not enough, the frames must be complete too: 6 bytes of 16-bit
            // stereo are 3 samples and are refused, 8 bytes are 2 frames. A length of 0 passes.
            if ((length / sample_bytes) % format->channels != 0)
                return std::unexpected(ill_formed("invalid data chunk length"));
            return Header{*format, length};
        } else {
            if (auto r = in.skip(length); !r) return std::unexpected(r.error());
        }
    }
}

// The signed value of one stored sample: the container's most significant bytes.
inline float int16_sample(const std::uint8_t* p, std::uint32_t bytes) {
    // Little-endian storage puts the top bytes last, so for 16 bits in a 4-byte container this
    // reads bytes 2 and 3. The container must have at least 2 bytes.
    return static_cast<float>(static_cast<std::int16_t>(le16(p + bytes - 2)));
}
inline float float_sample(const std::uint8_t* p, std::uint32_t bytes) {
    // Same placement at the end of the container, which therefore needs at least 4 bytes. The bits
    // are copied with memcpy because reading them through a float pointer would break the aliasing
    // rules.
    const std::uint32_t bits = le32(p + bytes - 4);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Mixes each frame down to one mono sample and keeps the sample rate; `out.channels` still tells
// how many channels the input had.
template <class Source>
std::expected<DecodedAudio, IoError> decode(Source& in) {
    auto header = read_header(in);
    if (!header) return std::unexpected(header.error());
    const Format& f = header->format;
    if (f.sample_rate == 0)
        return std::unexpected(IoError{IoErrorKind::InvalidData, "Audio file missing sample rate"});
    // The header reader lets other integer widths through, since parse_wav can hand them out
    // undecoded. The conversion below only understands 16 bits.
    if (f.kind == SampleKind::Int && f.bits_per_sample != 16)
        return std::unexpected(IoError{IoErrorKind::InvalidData,
                                       "Unsupported PCM bit depth: " + std::to_string(f.bits_per_sample)});

    const std::uint32_t sample_bytes = f.sample_bytes();
    const std::uint32_t channels = f.channels;
    const std::uint32_t frame_bytes = sample_bytes * channels;
    std::uint64_t frames = header->data_length / frame_bytes;

    DecodedAudio out;
    out.sample_rate = f.sample_rate;
    out.channels = f.channels;
    // The declared length is still unproven here, so at most 16,777,216 floats are reserved ahead.
    // Longer audio is still decoded in full, with the vector growing as needed.
    out.samples.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(frames, 1u << 24)));

    // Whole frames at a time, as many as fit the 8 KiB work buffer (one frame may be larger).
    std::vector<std::uint8_t> block(std::max<std::size_t>(kBufferBytes / frame_bytes, 1) * frame_bytes);
    const std::uint64_t frames_per_block = block.size() / frame_bytes;
    while (frames > 0) {
        const std::uint64_t n = std::min(frames, frames_per_block);
        if (auto r = in.read(block.data(), static_cast<std::size_t>(n * frame_bytes)); !r)
            return std::unexpected(r.error());
        const std::uint8_t* p = block.data();
        for (std::uint64_t i = 0; i < n; ++i, p += frame_bytes) {
            if (f.kind == SampleKind::Int) {
                if (channels == 1) {
                    // Dividing by 32767 makes full positive scale exactly 1.0, but -32768 comes
                    // out slightly below -1.0, hence the clamp.
                    out.samples.push_back(std::clamp(int16_sample(p, sample_bytes) / 32767.0f, -1.0f, 1.0f));
                } else {
                    float sum = 0;
                    for (std::uint32_t c = 0; c < channels; ++c)
                        sum += int16_sample(p + c * sample_bytes, sample_bytes) / 32767.0f;
                    out.samples.push_back(std::clamp(sum / static_cast<float>(channels), -1.0f, 1.0f));
                }
            } else {
                float sum = 0;
                std::uint32_t finite = 0;
                for (std::uint32_t c = 0; c < channels; ++c) {
                    const float v = float_sample(p + c * sample_bytes, sample_bytes);
                    // One NaN or infinity would spoil the whole sum, so such values are left out
                    // of both the sum and the count: channels 0.5 and NaN give 0.5, not 0.25.
                    if (!std::isfinite(v)) continue;
                    sum += v;
                    ++finite;
                }
                // A frame without a finite value adds nothing, so the output can hold fewer
                // samples than the data chunk has frames. Float results are not clamped, unlike
                // the integer ones.
                if (finite > 0) out.samples.push_back(channels == 1 ? sum : sum / static_cast<float>(finite));
            }
        }
        frames -= n;
    }
    // Reached by an empty data chunk as well as by float data without one finite value; success
    // therefore means at least one sample.
    if (out.samples.empty())
        return std::unexpected(
            IoError{IoErrorKind::InvalidData, "Audio file did not contain usable samples"});
    return out;
}

void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

std::int16_t pcm16_from_float(float sample) {
    // Clamping passes NaN through, and converting NaN to an integer is undefined, so it becomes
    // silence here.
    if (std::isnan(sample)) return 0;
    // Halves round away from zero: 0.5 scales to 16383.5 and gives 16384. The scale is the same
    // both ways, so -1.0 gives -32767, and infinities end at the limits.
    const float scaled = std::round(std::clamp(sample, -1.0f, 1.0f) * 32767.0f);
    return static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

// Fills in the lengths from the count alone, without range checks. The caller must make sure that
// 36 + 2 * sample_count fits in 32 bits, as write_pcm16_mono does.
std::array<std::uint8_t, kHeaderBytes> pcm16_mono_header(std::uint32_t sample_rate,
                                                         std::uint32_t sample_count) {
    std::array<std::uint8_t, kHeaderBytes> h{};
    const std::uint32_t data_length = sample_count * 2;
    std::memcpy(h.data(), "RIFF", 4);
    // The RIFF length leaves out its own tag and length field, 8 of the 44 header bytes. Three
    // samples give 6 data bytes and a RIFF length of 42.
    put32(h.data() + 4, 36 + data_length);
    std::memcpy(h.data() + 8, "WAVE", 4);
    std::memcpy(h.data() + 12, "fmt ", 4);
    put32(h.data() + 16, 16);
    put16(h.data() + 20, kTagPcm);
    put16(h.data() + 22, 1);
    put32(h.data() + 24, sample_rate);
    // Byte rate and block size follow from one channel of 2 bytes; read_fmt_chunk refuses a file
    // where rate, block size and byte rate disagree.
    put32(h.data() + 28, sample_rate * 2);
    put16(h.data() + 32, 2);
    put16(h.data() + 34, 16);
    std::memcpy(h.data() + 36, "data", 4);
    put32(h.data() + 40, data_length);
    return h;
}

std::expected<void, IoError> write_pcm16_mono(const std::filesystem::path& path,
                                              std::span<const float> samples, std::uint32_t sample_rate) {
    // The RIFF length must hold 36 + 2 per sample.
    if (samples.size() > (std::numeric_limits<std::uint32_t>::max() - 36) / 2)
        return std::unexpected(IoError{IoErrorKind::InvalidInput, "Too many samples for a WAV file"});
    // Created only after the count has passed, so refused input never touches the path. The
    // returns on a failed write all leave before `commit`.
    auto writer = AtomicFileWriter::create(path);
    if (!writer) return std::unexpected(IoError{IoErrorKind::Other, writer.error()});

    // The sample count is known, so the header is final from the start: one pass, no seek back.
    const auto header = pcm16_mono_header(sample_rate, static_cast<std::uint32_t>(samples.size()));
    char buffer[kBufferBytes];
    // The header shares the first buffer with the samples, leaving room for (8192 - 44) / 2 = 4074
    // of them before the first flush.
    std::memcpy(buffer, header.data(), header.size());
    std::size_t used = header.size();
    for (const float s : samples) {
        if (used + 2 > sizeof buffer) {
            if (auto w = writer->write({buffer, used}); !w)
                return std::unexpected(IoError{IoErrorKind::Other, w.error()});
            used = 0;
        }
        // The unsigned form makes the byte split well defined for negative values: -2 becomes
        // 0xFFFE and is stored as FE FF.
        const auto v = static_cast<std::uint16_t>(pcm16_from_float(s));
        buffer[used++] = static_cast<char>(v & 0xFF);
        buffer[used++] = static_cast<char>(v >> 8);
    }
    // Writes the remainder, which is never empty: it holds at least the header or the sample that
    // followed the last flush. Without samples the file is a bare header with data length 0.
    if (auto w = writer->write({buffer, used}); !w)
        return std::unexpected(IoError{IoErrorKind::Other, w.error()});
    if (auto c = writer->commit(); !c) return std::unexpected(IoError{IoErrorKind::Other, c.error()});
    return {};
}

std::expected<DecodedAudio, IoError> load_wav_samples(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Saved at once, because later calls may change errno before its text is built.
        const int err = errno;
        const IoErrorKind kind = err == ENOENT   ? IoErrorKind::NotFound
                                 : err == EACCES ? IoErrorKind::PermissionDenied
                                                 : IoErrorKind::Other;
        return std::unexpected(IoError{kind, os_error_text(err)});
    }
    // From here on the descriptor belongs to `in`, which closes it on success and on every error
    // of decode.
    FileSource in(fd);
    return decode(in);
}

std::expected<DecodedAudio, IoError> decode_wav(std::span<const std::uint8_t> bytes) {
    MemorySource in(bytes);
    return decode(in);
}

// Checks the header but converts nothing, so formats that decode refuses, such as 24-bit PCM, are
// accepted. The returned view borrows from `bytes` and is valid only as long as they are.
std::expected<View, IoError> parse_wav(std::span<const std::uint8_t> bytes) {
    MemorySource in(bytes);
    auto header = read_header(in);
    if (!header) return std::unexpected(header.error());
    // The declared length may exceed what is there, and `subspan` requires the range to lie inside
    // the span. Bytes after the data chunk are ignored.
    if (bytes.size() - in.offset() < header->data_length) return std::unexpected(short_read());
    return View{header->format, bytes.subspan(in.offset(), header->data_length)};
}

}  // namespace qorda::wav
