// Synthesises the feedback sounds and writes them as one C++ source file of byte arrays:
//   start and stop: 32-bit float mono at 44.1 kHz with "fact" and "PEAK" chunks;
//   the alerts: 16-bit PCM stereo at 48 or 44.1 kHz with a "LIST" chunk.
// The frame counts and LIST sizes give each file its fixed size. The output depends only on this
// program, so every build embeds the same bytes.
// Usage: qorda-feedback-clips OUT.cpp
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

void put(std::string& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void put_float(std::string& out, float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    put(out, bits, 4);
}

std::string chunk(const char* id, const std::string& payload) {
    std::string out(id, 4);
    put(out, payload.size(), 4);
    return out + payload;
}

std::string fmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
    std::string p;
    const std::uint16_t align = static_cast<std::uint16_t>(channels * bits / 8);
    put(p, tag, 2);
    put(p, channels, 2);
    put(p, rate, 4);
    put(p, static_cast<std::uint64_t>(rate) * align, 4);
    put(p, align, 2);
    put(p, bits, 2);
    return chunk("fmt ", p);
}

std::string riff(const std::string& chunks) {
    std::string out = "RIFF";
    put(out, 4 + chunks.size(), 4);
    return out + "WAVE" + chunks;
}

// A gliding sine with a short attack and a smooth release: the start and stop blips.
std::vector<float> glide(std::size_t frames, double rate, double from_hz, double to_hz) {
    std::vector<float> out(frames);
    double phase = 0;
    const double attack = 0.004 * rate, release = 0.030 * rate;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / static_cast<double>(frames);
        const double hz = from_hz * std::pow(to_hz / from_hz, t);
        phase += 2 * kPi * hz / rate;
        double env = 1.0;
        if (i < attack) env = i / attack;
        const double left = static_cast<double>(frames - i);
        if (left < release) env *= 0.5 - 0.5 * std::cos(kPi * left / release);
        out[i] = static_cast<float>(0.35 * env * (std::sin(phase) + 0.15 * std::sin(2 * phase)));
    }
    return out;
}

std::string float_clip(const std::vector<float>& samples) {
    std::string fact;
    put(fact, samples.size(), 4);
    float peak = 0;
    std::uint32_t at = 0;
    for (std::uint32_t i = 0; i < samples.size(); ++i)
        if (std::fabs(samples[i]) > peak) peak = std::fabs(samples[i]), at = i;
    std::string peak_chunk;
    put(peak_chunk, 1, 4);  // version
    put(peak_chunk, 0, 4);  // time stamp
    put_float(peak_chunk, peak);
    put(peak_chunk, at, 4);
    std::string data;
    for (float s : samples) put_float(data, s);
    return riff(fmt(3, 1, 44100, 32) + chunk("fact", fact) + chunk("PEAK", peak_chunk) + chunk("data", data));
}

// Struck notes, each with an exponential decay, mixed and written as 16-bit stereo.
struct Note {
    double start_s, hz, amp, decay;
};

std::string chime_clip(std::uint32_t rate, std::size_t frames, const std::vector<Note>& notes,
                       std::size_t list_payload, const char* title) {
    std::string data;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        double v = 0;
        for (const Note& n : notes) {
            if (t < n.start_s) continue;
            const double u = t - n.start_s;
            const double attack = std::min(1.0, u / 0.005);
            v += n.amp * attack * std::exp(-n.decay * u) *
                 (std::sin(2 * kPi * n.hz * u) + 0.3 * std::sin(4 * kPi * n.hz * u));
        }
        // A short fade at the very end so the sound never clicks off.
        const double left = static_cast<double>(frames - i) / rate;
        if (left < 0.02) v *= left / 0.02;
        const auto s = static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767));
        put(data, static_cast<std::uint16_t>(s), 2);
        put(data, static_cast<std::uint16_t>(s), 2);
    }
    // LIST/INFO with one name sub-chunk, padded with NULs to the size that makes the file's.
    std::string info = "INFO";
    std::string name(title);
    name.resize(list_payload - 12, '\0');
    info += chunk("INAM", name);
    return riff(fmt(1, 2, rate, 16) + chunk("LIST", info) + chunk("data", data));
}

void emit(std::FILE* out, const char* id, const std::string& bytes) {
    std::fprintf(out, "const std::uint8_t k_%s[%zu] = {", id, bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % 40 == 0) std::fputc('\n', out);
        std::fprintf(out, "%u,", static_cast<unsigned char>(bytes[i]));
    }
    std::fprintf(out, "\n};\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.cpp\n", argv[0]);
        return 2;
    }
    const std::string start = float_clip(glide(6647, 44100, 587.33, 880.0));
    const std::string stop = float_clip(glide(7680, 44100, 880.0, 587.33));
    const std::string alert =
        chime_clip(48000, 37104, {{0.0, 1318.5, 0.30, 6.0}, {0.16, 1760.0, 0.30, 4.0}}, 70, "Rarova alert");
    const std::string windows10 = chime_clip(
        44100, 118276, {{0.0, 1046.5, 0.25, 2.5}, {0.18, 1318.5, 0.25, 2.0}, {0.36, 1568.0, 0.25, 1.6}}, 72,
        "Rarova alert (long)");
    const std::string windows11 = chime_clip(
        48000, 101232, {{0.0, 784.0, 0.30, 2.2}, {0.22, 1174.7, 0.28, 2.0}}, 94, "Rarova alert (soft)");

    const std::string path = argv[1];
    const std::string temp = path + ".tmp";
    std::FILE* out = std::fopen(temp.c_str(), "w");
    if (out == nullptr) return 1;
    std::fprintf(out,
                 "// Generated by tools/feedback-clips; do not edit.\n#include <cstdint>\n#include <span>\n\n"
                 "namespace qorda::system::clips {\nnamespace {\n");
    emit(out, "start", start);
    emit(out, "stop", stop);
    emit(out, "alert", alert);
    emit(out, "alert_windows_10", windows10);
    emit(out, "alert_windows_11", windows11);
    std::fprintf(out, "}  // namespace\n");
    for (const char* id : {"start", "stop", "alert", "alert_windows_10", "alert_windows_11"})
        std::fprintf(out, "std::span<const std::uint8_t> %s_clip() { return k_%s; }\n", id, id);
    std::fprintf(out, "}  // namespace qorda::system::clips\n");
    if (std::fclose(out) != 0) return 1;
    return std::rename(temp.c_str(), path.c_str()) == 0 ? 0 : 1;
}
