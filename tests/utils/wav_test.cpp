// The WAV writer's exact bytes and the reader's conversions and refusals, from small fixtures.
#include "utils/wav.hpp"

#include "../support/process.hpp"
#include "../support/wav_fixture.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <cmath>
#include <csignal>
#include <limits>
#include <thread>

namespace {

using namespace qorda::testing;
namespace wav = qorda::wav;

// The span only borrows the string's memory, so the string must outlive every use of the result.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string file_bytes(const std::filesystem::path& p) { return read_text(p); }

TEST(WavWriter, HeaderAndSamplesAreByteExact) {
    // The samples cover rounding, clamping at both ends and a value that is not a number. Both
    // -1.0 and -2.0 give -32767, and -0.5 gives -16384, the mirror image of 0.5.
    TempDir dir;
    const auto path = dir / "a.wav";
    const float nan = std::numeric_limits<float>::quiet_NaN();
    ASSERT_TRUE(
        wav::write_pcm16_mono(path, std::vector<float>{0.5f, -1.0f, 1.5f, nan, -0.5f, 0.0f, -2.0f}, 16000));

    std::string expected = "RIFF";
    // The RIFF size counts what follows it: 4 bytes for "WAVE", 24 for the fmt chunk, 8 for the
    // data header and 14 for seven samples of 2 bytes. That makes 50, in a file of 58 bytes.
    put_le(expected, 36 + 14, 4);
    expected += "WAVEfmt ";
    put_le(expected, 16, 4);
    // From here come format 1 (PCM), one channel, the sample rate, the byte rate of 16000 * 2 =
    // 32000, a 2-byte frame and 16 bits per sample.
    put_le(expected, 1, 2);
    put_le(expected, 1, 2);
    put_le(expected, 16000, 4);
    put_le(expected, 32000, 4);
    put_le(expected, 2, 2);
    put_le(expected, 16, 2);
    expected += "data";
    put_le(expected, 14, 4);
    // 0.5 -> 16383.5 rounds away from zero; -1 is -32767, never -32768; NaN is 0.
    expected += pcm16_data({16384, -32767, 32767, 0, -16384, 0, -32767});
    EXPECT_EQ(file_bytes(path), expected);
}

TEST(WavWriter, OneSecondAtSixteenKilohertzIs32044Bytes) {
    TempDir dir;
    const auto path = dir / "a.wav";
    ASSERT_TRUE(wav::write_pcm16_mono(path, std::vector<float>(16000, 0.25f), 16000));
    // The header takes 44 bytes and the samples 16000 * 2 = 32000.
    EXPECT_EQ(std::filesystem::file_size(path), 32044u);
}

TEST(WavWriter, ReadBackGivesTheWrittenIntegersOver32767) {
    TempDir dir;
    const auto path = dir / "a.wav";
    // The values are chosen to lose precision: 0.123 * 32767 is about 4030.3 and is stored as
    // 4030, and 1e-6 is stored as 0. The comparison is therefore with the stored integer over
    // 32767, not with the input.
    const std::vector<float> in{0.5f, -1.0f, 0.123f, 1e-6f};
    ASSERT_TRUE(wav::write_pcm16_mono(path, in, 22050));
    auto back = wav::load_wav_samples(path);
    ASSERT_TRUE(back) << back.error().text;
    EXPECT_EQ(back->sample_rate, 22050u);
    EXPECT_EQ(back->channels, 1);
    ASSERT_EQ(back->samples.size(), in.size());
    for (std::size_t i = 0; i < in.size(); ++i)
        EXPECT_FLOAT_EQ(back->samples[i], wav::pcm16_from_float(in[i]) / 32767.0f) << i;
}

// The reader's conversions, one fixture per rule.
TEST(WavReader, ConvertsEachFormToMono) {
    // The field "samples" holds the expected mono result, while "channels" is the count in the
    // source file, which the reader reports unchanged after mixing down.
    struct Case {
        const char* name;
        std::string file;
        std::vector<float> samples;
        std::uint16_t channels;
    };
    // Values that are not finite are left out, not replaced by zero. In the stereo float case the
    // frame (0.5, NaN) gives 0.5, the frame (NaN, NaN) gives no sample at all, and (0.2, 0.4)
    // gives 0.3, so three frames yield two samples. Mono float keeps 2.0 unclamped, whereas 16-bit
    // -32768 is held at -1.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<Case> cases{
        {"pcm16 stereo frame is the mean",
         riff_wave(wav_chunk("fmt ", fmt_payload({.channels = 2})) +
                   wav_chunk("data", pcm16_data({1000, 3000}))),
         {2000 / 32767.0f},
         2},
        {"pcm16 -32768 clamps to -1",
         riff_wave(wav_chunk("fmt ", fmt_payload({})) + wav_chunk("data", pcm16_data({-32768, 32767}))),
         {-1.0f, 1.0f},
         1},
        {"mono float passes finite samples unclamped",
         riff_wave(wav_chunk("fmt ", fmt_payload({.tag = 3, .bits = 32})) +
                   wav_chunk("data", float_data({0.25f, nan, 2.0f, -inf}))),
         {0.25f, 2.0f},
         1},
        {"stereo float mean of the finite samples",
         riff_wave(wav_chunk("fmt ", fmt_payload({.tag = 3, .channels = 2, .bits = 32})) +
                   wav_chunk("data", float_data({0.5f, nan, nan, nan, 0.2f, 0.4f}))),
         {0.5f, 0.3f},
         2},
        {"fact, LIST and unknown chunks are skipped",
         riff_wave(wav_chunk("LIST", "INFOxxxx") + wav_chunk("fmt ", fmt_payload({})) +
                   wav_chunk("fact", std::string("\x02\0\0\0", 4)) + wav_chunk("junk", "123456") +
                   wav_chunk("data", pcm16_data({32767, 0}))),
         {1.0f, 0.0f},
         1},
        {"WAVEFORMATEX with empty extension",
         riff_wave(wav_chunk("fmt ", fmt_payload({}) + std::string("\0\0", 2)) +
                   wav_chunk("data", pcm16_data({32767}))),
         {1.0f},
         1},
        {"extensible float",
         riff_wave(wav_chunk("fmt ", extensible_payload({.channels = 1, .bits = 32}, 3)) +
                   wav_chunk("data", float_data({-0.75f}))),
         {-0.75f},
         1},
        {"extensible pcm16 stereo",
         riff_wave(wav_chunk("fmt ", extensible_payload({.channels = 2, .bits = 16}, 1)) +
                   wav_chunk("data", pcm16_data({-2000, 0}))),
         {-1000 / 32767.0f},
         2},
    };
    for (const auto& c : cases) {
        auto got = wav::decode_wav(bytes_of(c.file));
        ASSERT_TRUE(got) << c.name << ": " << got.error().text;
        // This is exact equality, not a tolerance, so a change in the order of the reader's
        // arithmetic can fail here through rounding alone.
        EXPECT_EQ(got->samples, c.samples) << c.name;
        EXPECT_EQ(got->channels, c.channels) << c.name;
        EXPECT_EQ(got->sample_rate, 16000u) << c.name;
    }
}

TEST(WavReader, RefusalTexts) {
    const std::string ok_fmt = wav_chunk("fmt ", fmt_payload({}));
    // Faults in the structure of the file carry this prefix. Truncation, unsupported formats and
    // unusable audio have texts of their own.
    const std::string ill = "Ill-formed WAVE file: ";
    struct Case {
        std::string file;
        std::string text;
    };
    // Most fmt cases have no data chunk, which pins the order: the fmt fault must be reported
    // before the reader looks for data, or the text would be "Failed to read enough bytes." A
    // depth of 24 bits shows two stages: with the extension field it is refused while parsing fmt,
    // but in a plain 16-byte fmt chunk it passes and is refused later as an unsupported depth.
    // Three samples in two channels are whole samples but not whole frames, 6 bytes against a
    // frame of 4.
    const std::vector<Case> cases{
        {"RIF", "Failed to read enough bytes."},
        {"RIFXxxxxWAVE", ill + "no RIFF tag found"},
        {"RIFFxxxxWAVF", ill + "no WAVE tag found"},
        {riff_wave(wav_chunk("data", pcm16_data({1})) + ok_fmt), ill + "missing fmt chunk"},
        {riff_wave(ok_fmt), "Failed to read enough bytes."},  // no data chunk at all
        {riff_wave(wav_chunk("fmt ", fmt_payload({}).substr(0, 14))), ill + "invalid fmt chunk size"},
        {riff_wave(wav_chunk("fmt ", fmt_payload({.channels = 0}))), ill + "file contains zero channels"},
        {riff_wave(wav_chunk("fmt ", fmt_payload({.bits = 0, .block_align = 2}))),
         ill + "bits per sample is 0"},
        {riff_wave(wav_chunk("fmt ", fmt_payload({.bits = 12, .block_align = 2}))),
         ill + "bits per sample is not a multiple of 8"},
        {riff_wave(wav_chunk("fmt ", fmt_payload({.bits = 24, .block_align = 2}))),
         ill + "sample bits exceeds size of sample"},
        {riff_wave(wav_chunk("fmt ", fmt_payload({.byte_rate = 31999}))), ill + "inconsistent fmt chunk"},
        {riff_wave(wav_chunk("fmt ", fmt_payload({}) + std::string(4, '\0'))),
         ill + "unexpected fmt chunk size"},
        {riff_wave(wav_chunk("fmt ", fmt_payload({}) + std::string(1, '\0'))),
         ill + "unexpected fmt chunk size"},
        {riff_wave(wav_chunk("fmt ", fmt_payload({}) + std::string("\x01\0", 2))),
         ill + "unexpected WAVEFORMATEX size"},
        {riff_wave(wav_chunk("fmt ", fmt_payload({.bits = 24}) + std::string("\0\0", 2))),
         ill + "bits per sample is not 8 or 16"},
        {riff_wave(wav_chunk("fmt ", fmt_payload({.tag = 3, .bits = 64}))),
         ill + "bits per sample is not 32"},
        {riff_wave(wav_chunk("fmt ", extensible_payload({.bits = 16}, 3))),
         ill + "bits per sample is not 32"},
        {riff_wave(wav_chunk("fmt ", extensible_payload({.bits = 16}, 1).substr(0, 38))),
         ill + "unexpected fmt chunk size"},
        {riff_wave(wav_chunk("fmt ", extensible_payload({.bits = 16}, 1, 20))),
         ill + "unexpected WAVEFORMATEXTENSIBLE size"},
        {riff_wave(wav_chunk("fmt ", extensible_payload({.bits = 16}, 2))),
         "The wave format of the file is not supported."},
        {riff_wave(wav_chunk("fmt ", fmt_payload({.tag = 2}))),
         "The wave format of the file is not supported."},
        {riff_wave(ok_fmt + wav_chunk("data", "\x01\x02\x03")),
         ill + "data chunk length is not a multiple of sample size"},
        {riff_wave(wav_chunk("fmt ", fmt_payload({.channels = 2})) +
                   wav_chunk("data", pcm16_data({1, 2, 3}))),
         ill + "invalid data chunk length"},
        {riff_wave(ok_fmt + wav_chunk("data", pcm16_data({1, 2}), 8)),
         "Failed to read enough bytes."},  // cut inside data
        {riff_wave(ok_fmt + wav_chunk("LIST", "abc", 100)),
         "Failed to read enough bytes."},  // cut inside a chunk
        {riff_wave(wav_chunk("fmt ", fmt_payload({.rate = 0})) + wav_chunk("data", pcm16_data({1}))),
         "Audio file missing sample rate"},
        {riff_wave(wav_chunk("fmt ", fmt_payload({.bits = 8})) + wav_chunk("data", "\x80\x80")),
         "Unsupported PCM bit depth: 8"},
        {riff_wave(wav_chunk("fmt ", fmt_payload({.bits = 24})) + wav_chunk("data", std::string(6, '\0'))),
         "Unsupported PCM bit depth: 24"},
        {riff_wave(ok_fmt + wav_chunk("data", "")), "Audio file did not contain usable samples"},
        {riff_wave(wav_chunk("fmt ", fmt_payload({.tag = 3, .bits = 32})) +
                   wav_chunk("data", float_data({std::numeric_limits<float>::quiet_NaN()}))),
         "Audio file did not contain usable samples"},
    };
    TempDir dir;
    // The index names both the fixture file and the failure message, so a failing number can be
    // counted off in the table above.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // From memory and from a file, the same answer.
        auto got = wav::decode_wav(bytes_of(cases[i].file));
        ASSERT_FALSE(got) << "case " << i;
        EXPECT_EQ(got.error().text, cases[i].text) << "case " << i;
        const auto path = dir / ("case" + std::to_string(i) + ".wav");
        write_text(path, cases[i].file);
        // The path overload must reach the same text as the memory one, so that no refusal depends
        // on where the bytes come from.
        auto from_file = wav::load_wav_samples(path);
        ASSERT_FALSE(from_file) << "case " << i;
        EXPECT_EQ(from_file.error().text, cases[i].text) << "case " << i;
    }
}

TEST(WavReader, LongFileReadsAcrossBufferBoundaries) {
    // 3 channels of 16-bit: a 6-byte frame never lines up with the 8 KiB buffer.
    std::vector<std::int16_t> data;
    // The channels hold v, -v and 3v, whose mean is v again, so the expected sample is simply i %
    // 1000. A slip by one channel would mix values from different frames and show up. The largest
    // value is 3 * 999 = 2997, well inside 16 bits.
    for (int i = 0; i < 30000; ++i) {
        data.push_back(static_cast<std::int16_t>(i % 1000));
        data.push_back(static_cast<std::int16_t>(-(i % 1000)));
        data.push_back(static_cast<std::int16_t>(3 * (i % 1000)));
    }
    TempDir dir;
    const auto path = dir / "long.wav";
    write_text(path, riff_wave(wav_chunk("fmt ", fmt_payload({.channels = 3})) +
                               wav_chunk("data", pcm16_data(data))));
    auto got = wav::load_wav_samples(path);
    ASSERT_TRUE(got) << got.error().text;
    ASSERT_EQ(got->samples.size(), 30000u);
    // Frame 1365 covers data bytes 8190 to 8195 and so spans byte 8192; 1366 is the frame after
    // it. The first and last frames check the ends. Frame 1365 should read 365 / 32767.
    for (int i : {0, 1365, 1366, 29999}) EXPECT_FLOAT_EQ(got->samples[i], (i % 1000) / 32767.0f) << i;
}

TEST(WavReader, MissingFileIsNotFound) {
    auto got = wav::load_wav_samples("/nonexistent/x.wav");
    ASSERT_FALSE(got);
    // The kind is checked apart from the text, so callers can tell a missing file from a damaged
    // one without comparing strings.
    EXPECT_EQ(got.error().kind, qorda::IoErrorKind::NotFound);
    EXPECT_EQ(got.error().text, "No such file or directory (os error 2)");
}

// ---- Replacement never loses the previous recording --------------------------------------------

const std::vector<float> kOld(1000, 0.5f);

// A failed ASSERT leaves only this helper, not the test that called it. The old recording is
// recognised by its length of 1000 samples, which differs from what the replacing writes use.
void expect_old_file_intact(const std::filesystem::path& path) {
    auto got = wav::load_wav_samples(path);
    ASSERT_TRUE(got) << got.error().text;
    EXPECT_EQ(got->samples.size(), kOld.size());
}

std::size_t stray_files(const std::filesystem::path& dir) {
    std::size_t n = 0;
    // Each comparison adds 0 or 1. Directory iteration also returns hidden names, so a temporary
    // file starting with a dot is counted.
    for (const auto& e : std::filesystem::directory_iterator(dir)) n += e.path().filename() != "rec.wav";
    return n;
}

TEST(WavWriter, FullDiskLeavesTheOldFileAndNoTemporary) {
    TempDir dir;
    const auto path = dir / "rec.wav";
    ASSERT_TRUE(wav::write_pcm16_mono(path, kOld, 16000));
    // A child whose files may not grow past 64 KiB stands for a disk that fills up mid-write.
    const pid_t pid = fork();
    if (pid == 0) {
        // The default action of SIGXFSZ would end the child before the writer could return its
        // error.
        std::signal(SIGXFSZ, SIG_IGN);
        // The limit applies to the child alone, so unlike the parent it needs no way back and the
        // hard limit drops too. The new file would need 44 + 200000 bytes, about three times what
        // is allowed.
        rlimit limit{65536, 65536};
        setrlimit(RLIMIT_FSIZE, &limit);
        auto written = wav::write_pcm16_mono(path, std::vector<float>(100000, 0.25f), 16000);
        // The verdict travels as the exit status, because assertions made in the child would not
        // reach the parent's results. _exit skips destructors and exit handlers, so the child does
        // not run TempDir's destructor on the directory the parent is still using.
        _exit(!written && written.error().text == "File too large (os error 27)" ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // The exit status is only meaningful if the child ended normally, so this must be checked
    // before WEXITSTATUS.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write did not fail with the file system's text";
    expect_old_file_intact(path);
    EXPECT_EQ(stray_files(dir.path()), 0u);
}

TEST(WavWriter, FailedRenameLeavesTheTargetAndNoTemporary) {
    TempDir dir;
    const auto path = dir / "rec.wav";
    std::filesystem::create_directories(path / "keep");  // a non-empty directory cannot be renamed over
    auto written = wav::write_pcm16_mono(path, kOld, 16000);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().text, "Is a directory (os error 21)");
    EXPECT_TRUE(std::filesystem::is_directory(path / "keep"));
    // The target has the name stray_files ignores, so zero means that nothing was left beside it.
    EXPECT_EQ(stray_files(dir.path()), 0u);
}

TEST(WavWriter, KillDuringRepeatedWritesNeverLeavesATruncatedFile) {
    TempDir dir;
    const auto path = dir / "rec.wav";
    ASSERT_TRUE(wav::write_pcm16_mono(path, kOld, 16000));
    // Two million samples make about 4 MB per write, which keeps each temporary file around long
    // enough for the parent to see it.
    const std::vector<float> big(2'000'000, -0.25f);
    const pid_t pid = fork();
    if (pid == 0) {
        // The child never leaves this loop, so it cannot fall through into the parent's checks;
        // only the signal ends it.
        for (;;) (void)wav::write_pcm16_mono(path, big, 16000);
    }
    // Kill the writer once a temporary file exists, that is in the middle of some write.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The deadline stops the test from hanging if no temporary file ever shows up.
    while (stray_files(dir.path()) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    kill(pid, SIGKILL);
    // Waiting makes sure the writer is gone before the file is read, so no late rename can change
    // it during the check.
    waitpid(pid, nullptr, 0);
    auto got = wav::load_wav_samples(path);
    ASSERT_TRUE(got) << got.error().text;
    // Either length is right, as some writes may have finished before the kill: 1000 samples if
    // none replaced the file, 2000000 if one did. Any other count would be a mixture. A leftover
    // temporary is not checked, because SIGKILL gives the writer no chance to remove it.
    EXPECT_TRUE(got->samples.size() == kOld.size() || got->samples.size() == big.size())
        << got->samples.size();
}

}  // namespace
