// The system commands as the page sees them, through qorda-probe: the recording the page sends as
// raw PCM, the enterprise target file, the terminal command, clearing the local data and the
// diagnostics export.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "../support/probe_session.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using qorda::testing::ProbeSession;

std::string base64(std::string_view bytes) {
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
        out += abc[(v >> 18) & 63];
        out += abc[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? abc[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? abc[v & 63] : '=';
    }
    return out;
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const fs::path& p, std::string_view bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

json call(ProbeSession& probe, const json& request) {
    std::string line = probe.call(request.dump());
    EXPECT_FALSE(line.empty()) << "no answer to " << request.dump();
    return line.empty() ? json() : json::parse(line);
}

json raw_call(ProbeSession& probe, std::string_view body, json headers) {
    return call(probe, {{"cmd", "store_transcription_audio_pcm16"}, {"raw_b64", base64(body)}, {"headers", headers}});
}

fs::path data_dir(const ProbeSession& probe) { return probe.home() / ".local/share/com.qorda.desktop"; }

// ---- store_transcription_audio_pcm16 --------------------------------------------------------

TEST(StoreTranscriptionAudio, RefusalsComeInTheirOrder) {
    ProbeSession probe;
    const json good_headers = {{"x-transcription-id", "t1"}, {"x-sample-rate", "16000"}};
    struct Case {
        const char* what;
        std::string body;
        json headers;
        bool json_body = false;
        std::string error;
    };
    const Case cases[] = {
        {"both headers missing", "\x01", json::object(), false, "Missing x-transcription-id header"},
        {"id with a control character", "\x01\x02", {{"x-transcription-id", "a\x01"}, {"x-sample-rate", "8000"}}, false,
         "Missing x-transcription-id header"},
        {"rate missing", "\x01\x02", {{"x-transcription-id", "t1"}}, false, "Missing or invalid x-sample-rate header"},
        {"rate not a number", "\x01\x02", {{"x-transcription-id", "t1"}, {"x-sample-rate", "16k"}}, false,
         "Missing or invalid x-sample-rate header"},
        {"rate beyond 32 bits", "\x01\x02", {{"x-transcription-id", "t1"}, {"x-sample-rate", "4294967296"}}, false,
         "Missing or invalid x-sample-rate header"},
        {"rate zero with a bad body too", "\x01", {{"x-transcription-id", "t1"}, {"x-sample-rate", "0"}}, false,
         "Audio sample rate must be greater than zero"},
        {"JSON body", "", good_headers, true, "Expected a raw PCM audio body"},
        {"one byte", "\x01", good_headers, false, "PCM payload length must be a positive multiple of 2"},
        {"three bytes", std::string("\x01\x02\x03", 3), good_headers, false,
         "PCM payload length must be a positive multiple of 2"},
        {"empty body", "", good_headers, false, "PCM payload length must be a positive multiple of 2"},
    };
    for (const Case& c : cases) {
        json answer = c.json_body ? call(probe, {{"cmd", "store_transcription_audio_pcm16"},
                                                 {"args", json::object()},
                                                 {"headers", c.headers}})
                                  : raw_call(probe, c.body, c.headers);
        EXPECT_EQ(answer, json({{"err", c.error}})) << c.what;
    }
    EXPECT_FALSE(fs::exists(data_dir(probe) / "transcription-audio" / "t1.wav"));
}

TEST(StoreTranscriptionAudio, WritesTheWavByteExact) {
    ProbeSession probe;
    // 16,000 samples at 16 kHz: one second; the extremes map through /32767 and back.
    std::string body;
    for (int i = 0; i < 16000; ++i) {
        const std::int16_t v = i == 0 ? -32768 : i == 1 ? 32767 : static_cast<std::int16_t>((i * 37) % 2000 - 1000);
        body.push_back(static_cast<char>(v & 0xFF));
        body.push_back(static_cast<char>((v >> 8) & 0xFF));
    }
    json answer = raw_call(probe, body, {{"x-transcription-id", "../a.b/c-1_2"}, {"x-sample-rate", "16000"}});
    const fs::path file = data_dir(probe) / "transcription-audio" / "abc-1_2.wav";
    ASSERT_EQ(answer, json({{"ok", {{"filePath", file.string()}, {"durationMs", 1000}}}}));
    const std::string wav = read_file(file);
    ASSERT_EQ(wav.size(), 44u + body.size());
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.substr(36, 4), "data");
    std::string expected = body;
    expected[0] = static_cast<char>(0x01);  // -32768 / 32767 clamps to -1, stored as -32767
    expected[1] = static_cast<char>(0x80);
    EXPECT_EQ(wav.substr(44), expected);

    // A second recording of the same id replaces the first; an id of removed characters only
    // becomes "transcription.wav".
    answer = raw_call(probe, std::string("\x10\x00", 2), {{"x-transcription-id", "./."}, {"x-sample-rate", "8000"}});
    EXPECT_EQ(answer["ok"]["filePath"], (data_dir(probe) / "transcription-audio" / "transcription.wav").string());
    EXPECT_EQ(answer["ok"]["durationMs"], 0);
}

// ---- read_enterprise_target -----------------------------------------------------------------

TEST(ReadEnterpriseTarget, DecodesEachByteOrderMark) {
    ProbeSession probe;
    const fs::path file = data_dir(probe) / "enterprise.json";
    EXPECT_EQ(call(probe, {{"cmd", "read_enterprise_target"}}), json({{"ok", {file.string(), nullptr}}}));

    const std::string text = "{\"url\":\"https://q.example\",\"name\":\"\xC3\xA9\xF0\x9F\x98\x80\"}";
    // UTF-16 forms of the text, built from its code points.
    auto utf16 = [&](bool le) {
        std::u16string units = u"{\"url\":\"https://q.example\",\"name\":\"\u00e9\U0001F600\"}";
        std::string out;
        for (char16_t u : units) {
            const char a = static_cast<char>(u & 0xFF), b = static_cast<char>(u >> 8);
            out += le ? std::string{a, b} : std::string{b, a};
        }
        return out;
    };
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"UTF-8 without a mark", text},
        {"UTF-8 with a mark", "\xEF\xBB\xBF" + text},
        {"UTF-16 little-endian", "\xFF\xFE" + utf16(true)},
        {"UTF-16 big-endian, trailing odd byte", "\xFE\xFF" + utf16(false) + "\x41"},
    };
    for (const Case& c : cases) {
        write_file(file, c.bytes);
        EXPECT_EQ(call(probe, {{"cmd", "read_enterprise_target"}}), json({{"ok", {file.string(), text}}})) << c.what;
    }
    write_file(file, "");
    EXPECT_EQ(call(probe, {{"cmd", "read_enterprise_target"}}), json({{"ok", {file.string(), ""}}}));

    write_file(file, std::string("\xFF\xFE\x00\xD8\x41\x00", 6));  // a lone high surrogate
    EXPECT_EQ(call(probe, {{"cmd", "read_enterprise_target"}}),
              json({{"err", "Failed to decode enterprise.json: invalid utf-16: lone surrogate found"}}));
    write_file(file, "ab\xC3(");
    EXPECT_EQ(call(probe, {{"cmd", "read_enterprise_target"}}),
              json({{"err", "Failed to decode enterprise.json: invalid utf-8 sequence from index 2"}}));
}

}  // namespace
