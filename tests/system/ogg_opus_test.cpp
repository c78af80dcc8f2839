// The Ogg Opus encoder: the pages and granule positions it writes, the two headers, and what
// opusinfo and opusdec (opus-tools) make of the files.
#include "system/ogg_opus.hpp"

#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <cmath>
#include <cstring>

#include "../support/process.hpp"

namespace qorda::opus {
namespace {

using testing::TempDir;

// One Ogg page as read back from the file: its end position in 48 kHz samples, its first and last
// page flags, and the packets that were completed on it.
struct Page {
    std::int64_t granule;
    bool bos, eos;
    std::vector<std::string> packets;
};

// Hands the whole file to libogg as one buffer, so there is no refill loop. Reading stops at the
// first result other than 1, which covers both the end of the data and bytes libogg had to skip;
// damage therefore shows up as too few pages.
std::vector<Page> pages_of(const std::string& file) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(file.size()));
    std::memcpy(buffer, file.data(), file.size());
    ogg_sync_wrote(&sync, static_cast<long>(file.size()));
    std::vector<Page> pages;
    ogg_stream_state stream;
    bool started = false;
    ogg_page page;
    while (ogg_sync_pageout(&sync, &page) == 1) {
        // The stream state can only be set up once a serial number is known, and the first page
        // supplies it.
        if (!started) {
            ogg_stream_init(&stream, ogg_page_serialno(&page));
            started = true;
        }
        ogg_stream_pagein(&stream, &page);
        Page p{ogg_page_granulepos(&page), ogg_page_bos(&page) != 0, ogg_page_eos(&page) != 0, {}};
        ogg_packet packet;
        // Packet bytes point into memory owned by the stream state, so they are copied out before
        // the next page goes in.
        while (ogg_stream_packetout(&stream, &packet) == 1)
            p.packets.emplace_back(reinterpret_cast<const char*>(packet.packet),
                                   static_cast<std::size_t>(packet.bytes));
        pages.push_back(std::move(p));
    }
    // With no page found the stream state was never initialised and must not be cleared.
    if (started) ogg_stream_clear(&stream);
    ogg_sync_clear(&sync);
    return pages;
}

// Mono samples of a 440 Hz sine at amplitude 8000, well inside the 16-bit range. A count of zero
// gives an empty vector.
std::vector<std::int16_t> tone(std::size_t n, std::uint32_t rate) {
    std::vector<std::int16_t> s(n);
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440.0 * i / rate));
    return s;
}

// Reads up to four bytes, lowest first: 0x38 0x01 gives 56 + 256 = 312. The step through unsigned
// char keeps bytes from 0x80 up from being sign-extended over the higher bits.
std::uint32_t le(const std::string& s, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + i])) << (8 * i);
    return v;
}

TEST(OggOpus, SixteenKilohertzSecondHasTheWorkedGranules) {
    auto file = encode_ogg_opus(tone(16000, 16000), 16000);
    ASSERT_TRUE(file.has_value()) << file.error();
    auto pages = pages_of(*file);
    // Two header pages come first. The 16000 samples plus 104 of look-ahead make 16104, which is
    // fifty frames of 320 with 104 left over for two shorter tail frames.
    ASSERT_EQ(pages.size(), 2u + 50u + 2u);
    const std::string& head = pages[0].packets.at(0);
    EXPECT_EQ(head.substr(0, 8), "OpusHead");
    EXPECT_EQ(head.size(), 19u);
    EXPECT_EQ(head[8], 1);
    EXPECT_EQ(head[9], 1);
    EXPECT_EQ(le(head, 10, 2), 312u);  // look-ahead 104 at 16 kHz, counted at 48 kHz
    EXPECT_EQ(le(head, 12, 4), 16000u);
    EXPECT_EQ(le(head, 16, 2), 0u);
    EXPECT_EQ(head[18], 0);
    EXPECT_TRUE(pages[0].bos);
    EXPECT_EQ(pages[0].granule, 0);
    const std::string& tags = pages[1].packets.at(0);
    EXPECT_EQ(tags.substr(0, 8), "OpusTags");
    const std::uint32_t vendor = le(tags, 8, 4);
    // The vendor length places the comment count right behind the vendor string, and the exact
    // total shows that nothing follows that count.
    EXPECT_EQ(tags.size(), 8u + 4u + vendor + 4u);
    EXPECT_EQ(le(tags, 12 + vendor, 4), 0u);
    EXPECT_EQ(pages[1].granule, 0);
    for (std::size_t k = 0; k < 50; ++k) {
        EXPECT_EQ(pages[2 + k].granule, static_cast<std::int64_t>(960 * (k + 1)));
        EXPECT_EQ(pages[2 + k].packets.size(), 1u);
        EXPECT_FALSE(pages[2 + k].eos);
    }
    // The first 80 of the 104 leftover samples fill a 5 ms frame: 48000 + 80 * 3 = 48240.
    EXPECT_EQ(pages[52].granule, 48240);
    EXPECT_FALSE(pages[52].eos);
    // The last 24 samples are padded to 40 for a 2.5 ms frame, but the granule counts only the
    // real ones: 48240 + 72 = 48312. Taking off the pre-skip of 312 leaves exactly one second.
    EXPECT_EQ(pages[53].granule, 48312);
    EXPECT_TRUE(pages[53].eos);
}

TEST(OggOpus, EndsOfStreamAtBothRates) {
    struct Case {
        std::uint32_t rate;
        std::size_t n;
        std::vector<std::int64_t> last_granules;  // of the final audio pages
    };
    const Case cases[] = {
        {16000, 0, {240, 312}},                // only the 104 leading zeros: 80 samples, then 24 padded to 40
        {48000, 0, {240, 312}},                // 312 zeros: 240, then 72 padded to 120
        {48000, 960 * 3 - 312, {1920, 2880}},  // an exact multiple of the frame: no tail frame
        {48000, 1000, {960, 1200, 1312}},      // T = 1312: 960, 240, then 112 padded to 120
    };
    for (const Case& c : cases) {
        auto file = encode_ogg_opus(tone(c.n, c.rate), c.rate);
        ASSERT_TRUE(file.has_value());
        auto pages = pages_of(*file);
        EXPECT_EQ(le(pages[0].packets[0], 10, 2), 312u) << c.rate;
        EXPECT_EQ(le(pages[0].packets[0], 12, 4), c.rate);
        // Besides requiring the two headers, this keeps the unsigned subtraction below from
        // wrapping when there are too few pages.
        ASSERT_GE(pages.size(), 2 + c.last_granules.size());
        std::vector<std::int64_t> tail;
        for (std::size_t i = pages.size() - c.last_granules.size(); i < pages.size(); ++i)
            tail.push_back(pages[i].granule);
        EXPECT_EQ(tail, c.last_granules) << c.rate << " " << c.n;
        // Starts at 3 so that only audio pages are compared with one another; page 2 is the first
        // of them.
        for (std::size_t i = 3; i < pages.size(); ++i) EXPECT_GE(pages[i].granule, pages[i - 1].granule);
        for (std::size_t i = 0; i + 1 < pages.size(); ++i) EXPECT_FALSE(pages[i].eos);
        EXPECT_TRUE(pages.back().eos);
    }
    // A rate of 44100 is refused with an error instead of being resampled.
    EXPECT_FALSE(encode_ogg_opus(tone(10, 44100), 44100).has_value());
}

TEST(OggOpus, OpusToolsAcceptAndDecodeWhatWeWrite) {
    TempDir dir;
    for (std::uint32_t rate : {16000u, 48000u}) {
        // The extra 7 samples keep the length off a frame boundary, so the padded tail is decoded
        // too: 24007 samples at 16 kHz, 72007 at 48 kHz.
        const std::size_t n = rate * 3 / 2 + 7;
        auto file = encode_ogg_opus(tone(n, rate), rate);
        ASSERT_TRUE(file.has_value());
        const auto path = dir / ("a" + std::to_string(rate) + ".opus");
        testing::write_text(path, *file);
        auto info = testing::run_process("/usr/bin/opusinfo", {path.string()}, {});
        EXPECT_EQ(info.exit_code, 0) << info.out << info.err;
        EXPECT_EQ(info.out.find("WARNING"), std::string::npos) << info.out;
        const auto raw = dir / ("a" + std::to_string(rate) + ".raw");
        auto dec = testing::run_process("/usr/bin/opusdec",
                                        {"--rate", "48000", "--quiet", path.string(), raw.string()}, {});
        // Stops here on failure, because file_size throws if no output file was made.
        ASSERT_EQ(dec.exit_code, 0) << dec.err;
        const std::size_t decoded = std::filesystem::file_size(raw) / 2;  // 16-bit mono at 48 kHz
        const std::size_t expected = n * (48000 / rate);
        // Both counts are unsigned, so the smaller is taken from the larger. The allowance equals
        // the pre-skip.
        EXPECT_LE(decoded > expected ? decoded - expected : expected - decoded, 312u) << rate;
    }
}

}  // namespace
}  // namespace qorda::opus
