// GPU enumeration: the child's lines and JSON, and `list_gpus` against the real program and
// against small stand-in children that misbehave in each way the parent must survive.
#include "system/gpu.hpp"

#include "utils/log.hpp"

#include "../support/captured_log.hpp"
#include "../support/process.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <mutex>
#include <stdexcept>

namespace gpu = qorda::gpu;
namespace qlog = qorda::log;
using qorda::platform::GpuBackend;
using qorda::platform::GpuDeviceType;
using qorda::platform::GraphicsAdapter;
using qorda::testing::TempDir;

namespace {

using Captured = qorda::testing::CapturedLog;

// Output of `run_gpu_enumerator_child_with`, through two temporary files.
struct ChildRun {
    // The two streams are kept apart because the parent process parses standard output as JSON,
    // while progress lines go to standard error.
    std::string out, err;
    bool ok = false;
};
// The child's code writes to FILE streams, so temporary files take the place of its two outputs
// and are read back afterwards. The enumerator is passed in, which lets a test choose the adapters
// or throw.
ChildRun run_child(const gpu::Enumerator& enumerate) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ChildRun r;
    r.ok = gpu::run_gpu_enumerator_child_with(enumerate, out, err).has_value();
    for (auto [f, s] : {std::pair{out, &r.out}, std::pair{err, &r.err}}) {
        // The position is at the end after writing, and C streams need a repositioning call
        // between writing and reading.
        std::rewind(f);
        char b[4096];
        std::size_t n;
        while ((n = std::fread(b, 1, sizeof b, f)) > 0) s->append(b, n);
        std::fclose(f);
    }
    return r;
}

// Writes a shell script that can serve as the enumerator program. The execute permission is needed
// because list_gpus starts the path itself, not a shell with the path as argument.
std::filesystem::path script(const TempDir& dir, const std::string& name, const std::string& body) {
    const auto p = dir / name;
    qorda::testing::write_text(p, "#!/bin/sh\n" + body + "\n");
    chmod(p.c_str(), 0755);
    return p;
}

}  // namespace

TEST(GpuChild, WritesOneLinePerAdapterAndOneJsonLine) {
    // The first two entries differ only in backend and must both be kept. The third has a quote
    // and a newline in its name and a device id of more than four hex digits.
    const ChildRun r = run_child([] {
        return std::vector<GraphicsAdapter>{
            {"Intel(R) Graphics", 0x8086, 0x46a6, GpuDeviceType::IntegratedGpu, GpuBackend::Vulkan},
            {"Intel(R) Graphics", 0x8086, 0x46a6, GpuDeviceType::IntegratedGpu, GpuBackend::Gl},
            {"Odd \"GPU\"\n", 0x1ab, 0x12345, GpuDeviceType::Other, GpuBackend::Vulkan}};
    });
    ASSERT_TRUE(r.ok);
    // The JSON gives ids in decimal, so 0x8086 appears as 32902 and 0x46a6 as 18086, and it
    // escapes the odd name to stay on one line.
    EXPECT_EQ(
        r.out,
        "[{\"name\":\"Intel(R) "
        "Graphics\",\"vendor\":32902,\"device\":18086,\"deviceType\":\"IntegratedGpu\",\"backend\":"
        "\"Vulkan\"},"
        "{\"name\":\"Intel(R) "
        "Graphics\",\"vendor\":32902,\"device\":18086,\"deviceType\":\"IntegratedGpu\",\"backend\":\"Gl\"},"
        "{\"name\":\"Odd "
        "\\\"GPU\\\"\\n\",\"vendor\":427,\"device\":74565,\"deviceType\":\"Other\",\"backend\":\"Vulkan\"}]"
        "\n");
    // The log lines show ids in upper-case hex padded to at least four digits: 0x1ab becomes
    // 0x01AB, while 0x12345 keeps all five. Names are written raw here, so the newline breaks the
    // line.
    EXPECT_EQ(r.err,
              "[gpu-enumerator] Starting GPU enumeration in child process\n"
              "[gpu] Enumerating GPUs directly...\n"
              "[gpu] Found: Intel(R) Graphics (Vendor: Intel [0x8086], Device: 0x46A6, Type: IntegratedGpu, "
              "Backend: Vulkan)\n"
              "[gpu] Found: Intel(R) Graphics (Vendor: Intel [0x8086], Device: 0x46A6, Type: IntegratedGpu, "
              "Backend: Gl)\n"
              "[gpu] Found: Odd \"GPU\"\n (Vendor: Unknown [0x01AB], Device: 0x12345, Type: Other, Backend: "
              "Vulkan)\n"
              "[gpu] Successfully enumerated 3 GPU(s)\n"
              "[gpu-enumerator] GPU enumeration complete\n");
}

TEST(GpuChild, AFailureInsideTheEnumerationBecomesAnEmptyList) {
    const ChildRun r =
        run_child([]() -> std::vector<GraphicsAdapter> { throw std::runtime_error("driver exploded"); });
    // The run still counts as successful and prints a valid empty list, so the parent has
    // something to parse.
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.out, "[]\n");
    EXPECT_NE(r.err.find("[gpu] ERROR: GPU enumeration panicked!\n[gpu] Panic message: driver exploded\n"),
              std::string::npos);
    EXPECT_NE(r.err.find("[gpu] Returning empty GPU list.\n[gpu-enumerator] GPU enumeration complete\n"),
              std::string::npos);
    EXPECT_EQ(r.err.find("Successfully"), std::string::npos);

    // An int is not a std::exception and carries no message, but it must be caught all the same.
    const ChildRun unknown = run_child([]() -> std::vector<GraphicsAdapter> { throw 42; });
    EXPECT_NE(unknown.err.find("[gpu] Panic message: <unknown>\n"), std::string::npos);
}

TEST(GpuChild, VendorNames) {
    // An id wider than 16 bits is compared whole and not cut down, and zero is no vendor.
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0x1002, "AMD"},      {0x10DE, "NVIDIA"}, {0x13B5, "ARM"},      {0x1414, "Microsoft"},
        {0x5143, "Qualcomm"}, {0x8086, "Intel"},  {0x10005, "Unknown"}, {0, "Unknown"}};
    for (const auto& [id, name] : cases) EXPECT_EQ(gpu::vendor_name(id), name);
}

TEST(GpuJson, ReadsWhatTheChildWritesAndRefusesAnythingElse) {
    const std::vector<gpu::GpuAdapterInfo> list{{"A \xC3\xA9 \"q\"", 4318, 0, "DiscreteGpu", "Vulkan"},
                                                {"B", 0, 1, "Cpu", "Gl"}};
    // The writer and the parser must agree, including on non-ASCII text, quotes and zero ids.
    EXPECT_EQ(gpu::parse_gpu_adapters_json(gpu::gpu_adapters_to_json(list)).value(), list);
    EXPECT_EQ(gpu::gpu_adapters_to_json({}), "[]");
    // The parser accepts fields in any order, skips unknown ones even when nested, keeps device
    // type and backend as free text, and takes ids up to 4294967295. The escapes, surrogate pair
    // included, come out as UTF-8.
    EXPECT_EQ(
        gpu::parse_gpu_adapters_json(
            R"([{"backend":"X","extra":{"a":[1,null,true]},"deviceType":"Free text","device":4294967295,"vendor":1,"name":"\u00e9\ud83d\ude00"}])")
            .value(),
        (std::vector<gpu::GpuAdapterInfo>{{"\xC3\xA9\xF0\x9F\x98\x80", 1, 4294967295u, "Free text", "X"}}));

    // Each text breaks one rule. Ids must be whole numbers from 0 to 4294967295, so -1, 1.5 and
    // 4294967296 are refused. A missing or repeated field is an error too, as is anything after
    // the first value.
    const std::pair<const char*, const char*> refused[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"[]\nsecond line", "trailing characters at line 2 column 1"},
        {R"([{"name":"a","vendor":1,"device":2,"deviceType":"Cpu"}])", "missing field `backend`"},
        {R"([{"name":"a","vendor":-1,"device":2,"deviceType":"Cpu","backend":"Gl"}])",
         "invalid value: integer `-1`, expected u32"},
        {R"([{"name":"a","vendor":4294967296,"device":2,"deviceType":"Cpu","backend":"Gl"}])",
         "expected u32"},
        {R"([{"name":"a","vendor":1.5,"device":2,"deviceType":"Cpu","backend":"Gl"}])", "expected u32"},
        {R"([{"name":"a","name":"b","vendor":1,"device":2,"deviceType":"Cpu","backend":"Gl"}])",
         "duplicate field `name`"},
        {R"([{"name":1,"vendor":1,"device":2,"deviceType":"Cpu","backend":"Gl"}])", "expected a string"},
        {"[1]", "expected struct GpuAdapterInfo"},
        {"{}", "invalid type: map, expected a sequence"},
        {"[", "EOF while parsing a value at line 1 column 1"},
    };
    for (const auto& [text, reason] : refused) {
        auto parsed = gpu::parse_gpu_adapters_json(text);
        ASSERT_FALSE(parsed.has_value()) << text;
        // Looks for the reason inside the message, so any position added around it does not
        // matter.
        EXPECT_NE(parsed.error().find(reason), std::string::npos) << text << " -> " << parsed.error();
    }
}

TEST(ListGpus, TheRealChildFindsAtLeastOneAdapter) {
    Captured captured;
    // Runs the built program itself, which covers the child mode and the parent's parsing
    // together.
    const auto list = gpu::list_gpus({.executable = QORDA_BINARY_DIR "/Rarova"});
    ASSERT_FALSE(list.empty()) << "lavapipe (mesa-vulkan-drivers) should always give one adapter";
    EXPECT_TRUE(std::any_of(list.begin(), list.end(), [](const auto& a) { return a.backend == "Vulkan"; }));
    EXPECT_TRUE(captured.has("[INFO][desktop_lib::system::gpu] Enumerating GPUs in child process..."));
    EXPECT_TRUE(
        captured.has(fmt::format("Successfully enumerated {} GPU(s) via child process", list.size())));
}

TEST(ListGpus, MisbehavingChildrenGiveAnEmptyListAndALoggedReason) {
    TempDir dir;
    // Hangs keeps standard output open, so the read times out; lingers closes it, so the read ends
    // and the wait for the exit times out instead. Fails prints a valid list, which the exit
    // status must still discard. The scripts use exec so that sleep and yes take over the shell's
    // own process and no second one is involved.
    struct Case {
        std::string name;
        std::string body;
        std::vector<std::string> logged;
        // Only the flood needs time to fill the cap first; a loaded machine may not reach 1 MiB in 500 ms.
        std::chrono::milliseconds deadline{500};
    } cases[] = {
        {"silent",
         "exit 0",
         {"Failed to parse GPU enumeration output: ", "[ERROR][desktop_lib::system::gpu] Output was: "}},
        {"two-lines",
         "echo '[]'; echo 'more text'",
         {"Failed to parse GPU enumeration output: trailing characters", "Output was: []\nmore text"}},
        {"fails",
         "echo '[]'; exit 3",
         {"[WARN][desktop_lib::system::gpu] GPU enumerator process exited with status: exit status: 3"}},
        {"killed", "kill -9 $$", {"GPU enumerator process exited with status: signal: 9 (SIGKILL)"}},
        {"not-utf8",
         "printf '\\377'",
         {"Failed to read from child stdout: stream did not contain valid UTF-8"}},
        {"hangs", "exec sleep 30", {"Failed to read from child stdout: timed out after 500 ms"}},
        {"lingers",
         "exec >/dev/null; exec sleep 30",
         {"Failed to wait for child process: timed out after 500 ms"}},
        {"floods",
         "exec yes",
         {"Failed to read from child stdout: output exceeds 1048576 bytes"},
         std::chrono::seconds(30)},
    };
    for (const auto& c : cases) {
        // A new log for each case, so a message from an earlier child cannot satisfy a later
        // check.
        Captured captured;
        const auto started = std::chrono::steady_clock::now();
        const auto list = gpu::list_gpus({.executable = script(dir, c.name, c.body), .deadline = c.deadline});
        // The sleeping children last 30 seconds but have a 500 ms deadline, so finishing within
        // 5.5 seconds shows that the parent did not wait for them to end by themselves.
        EXPECT_LT(std::chrono::steady_clock::now() - started, c.deadline + std::chrono::seconds(5)) << c.name;
        EXPECT_TRUE(list.empty()) << c.name;
        for (const auto& text : c.logged) EXPECT_TRUE(captured.has(text)) << c.name << ": " << text;
    }
}

TEST(ListGpus, TheChildSeesTheModeVariable) {
    Captured captured;
    TempDir dir;
    // Set to 0 in the parent, so the script sees 1 only if list_gpus replaces the inherited value.
    setenv("QORDA_GPU_ENUMERATOR", "0", 1);
    // The script exits with 9 when the variable is wrong and with 8 when it can read a line from
    // standard input. Either exit empties the list, so the comparison below checks both.
    const auto list = gpu::list_gpus(
        {.executable = script(
             dir, "echo-env",
             "[ \"$QORDA_GPU_ENUMERATOR\" = 1 ] || exit 9; read x && exit 8; "
             "echo "
             "'[{\"name\":\"fake\",\"vendor\":1,\"device\":2,\"deviceType\":\"Cpu\",\"backend\":\"Gl\"}]'")});
    unsetenv("QORDA_GPU_ENUMERATOR");
    EXPECT_EQ(list, (std::vector<gpu::GpuAdapterInfo>{{"fake", 1, 2, "Cpu", "Gl"}}));
}

TEST(ListGpus, AnExecutableThatCannotRunIsASpawnFailure) {
    Captured captured;
    // The program never starts, so the system's own error must be reported instead of an exit
    // status or a parse failure.
    const auto list = gpu::list_gpus({.executable = "/nonexistent/Rarova"});
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(
        captured.has("[ERROR][desktop_lib::system::gpu] Failed to spawn GPU enumerator process: "
                     "No such file or directory (os error 2)"));
}
