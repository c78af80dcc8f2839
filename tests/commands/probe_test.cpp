// qorda-probe as tests drive it: one answer line per request, the dispatcher's texts unchanged,
// raw bodies, events, the record mode, storage kept inside its folder, and a large argument read in
// bounded memory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs the qorda-probe program as a child process, feeds it one request per line on standard input
// and compares the lines it prints. run_probe goes through the shell and writes the request file
// itself; run_probe_measured forks directly, takes a file the test has already written and also
// reports peak memory. Both point HOME and XDG_DATA_HOME into a folder named after the running
// test, so storage is not shared between tests. Afterwards a test can look into that folder for
// the files the probe left behind.
const fs::path kProbe = fs::path(QORDA_BINARY_DIR) / "qorda-probe";

// Each call empties the test's folder first. A test that calls it twice must therefore check files
// from the first run before it starts the second.
std::vector<std::string> run_probe(const std::vector<std::string>& lines, const std::string& flags = "") {
    // The name comes from the test now running, and current_test_info is null outside one, so this
    // may only be called from within a test.
    fs::path dir = fs::path(::testing::TempDir()) /
                   ("probe-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir / "home");
    {
        // The enclosing block closes the stream, so all lines are on disk before the probe opens
        // the file.
        std::ofstream in(dir / "in.jsonl");
        for (const auto& l : lines) in << l << "\n";
    }
    // The probe gets its data directory from these two variables alone, and timeout ends it after
    // 60 seconds with a nonzero status, so a hang becomes a failed check.
    std::string cmd = "env HOME=" + (dir / "home").string() +
                      " XDG_DATA_HOME=" + (dir / "home/.local/share").string() + " timeout 60 " +
                      kProbe.string() + " " + flags + " < " + (dir / "in.jsonl").string() + " > " +
                      (dir / "out.jsonl").string() + " 2> " + (dir / "err.txt").string();
    // An ASSERT would not compile here, since it returns without a value and this function returns
    // the lines. After a failure the output read so far still goes back to the test.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream out(dir / "out.jsonl");
    std::vector<std::string> result;
    for (std::string line; std::getline(out, line);) result.push_back(line);
    return result;
}

TEST(Probe, UnknownNamesAndArgumentErrorsComeOutWithTheDispatcherTexts) {
    auto out = run_probe({
        R"({"cmd":"Paste","args":{}})",
        R"({"cmd":"paste "})",
        R"({"cmd":""})",
        R"({"cmd":"storage_get_download_url","args":{}})",
        R"({"cmd":"storage_get_download_url","args":{"path":null}})",
        R"({"cmd":"storage_get_download_url","args":{"path":7}})",
        R"({"cmd":"storage_get_download_url","raw_b64":"AAEC","headers":{"x-sample-rate":"16000"}})",
        R"({"cmd":"storage_upload_data","args":{"args":{"path":"a.txt","data":[1,256]}}})",
        R"({"cmd":"storage_upload_data","args":{"args":[]}})",
        R"({"cmd":"storage_exists_many","args":{"paths":"a"}})",
        "not json",
    });
    // Ten texts for eleven requests, the last being checked by its prefix below. The name "paste "
    // keeps its trailing space, hence the two spaces in its text. An array given for a struct is
    // read by position, so the empty one fails on its length rather than on its type.
    std::vector<std::string> expected = {
        R"({"err":"Command Paste not found"})",
        R"({"err":"Command paste  not found"})",
        R"({"err":"Command  not found"})",
        R"({"err":"invalid args `path` for command `storage_get_download_url`: command storage_get_download_url missing required key path"})",
        R"({"err":"invalid args `path` for command `storage_get_download_url`: invalid type: null, expected a string"})",
        R"({"err":"invalid args `path` for command `storage_get_download_url`: invalid type: integer `7`, expected a string"})",
        R"({"err":"invalid args `path` for command `storage_get_download_url`: command storage_get_download_url expected a value for key path but the IPC call used a bytes payload"})",
        R"({"err":"invalid args `args` for command `storage_upload_data`: invalid value: integer `256`, expected u8"})",
        R"({"err":"invalid args `args` for command `storage_upload_data`: invalid length 0, expected struct StorageUploadArgs with 2 elements"})",
        R"({"err":"invalid args `paths` for command `storage_exists_many`: invalid type: string \"a\", expected a sequence"})",
    };
    // Stops the test on a wrong count, because the loop indexes out by the positions of expected.
    ASSERT_EQ(out.size(), expected.size() + 1);
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(out[i], expected[i]) << i;
    EXPECT_TRUE(out.back().starts_with(R"({"err":"probe: )")) << out.back();
}

TEST(Probe, CommandsAnswerInRequestOrderWithTheDataDirectoryFromTheEnvironment) {
    // The order matters: the second and third requests find the file that the first one stores.
    auto out = run_probe({
        R"({"cmd":"storage_upload_data","args":{"args":{"path":"notes/a.png","data":[1,2,3]},"app":"ignored"}})",
        R"({"cmd":"storage_exists_many","args":{"paths":["notes/a.png","../a.png","notes","/etc/passwd"]}})",
        R"({"cmd":"storage_get_download_url","args":{"path":"notes/a.png"}})",
        R"({"cmd":"storage_get_download_url","args":{"path":"../x"}})",
    });
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0], R"({"ok":null})");
    // Only the stored file counts as existing. The folder "notes" is really there but gives false,
    // and paths outside the storage give false too, whereas a download of such a path is an error.
    EXPECT_EQ(out[1], R"({"ok":[true,false,false,false]})");
    // The bytes 1, 2, 3 are no PNG image, so the media type follows from the file's extension;
    // AQID is their base64 form.
    EXPECT_EQ(out[2], R"({"ok":"data:image/png;base64,AQID"})");
    EXPECT_EQ(out[3], R"({"err":"Storage paths must not traverse outside the storage root"})");
    // Spells out the folder run_probe derives from this test's name, so renaming the test means
    // changing it here and below.
    fs::path file = fs::path(::testing::TempDir()) /
                    "probe-CommandsAnswerInRequestOrderWithTheDataDirectoryFromTheEnvironment" /
                    "home/.local/share/com.qorda.desktop/storage/notes/a.png";
    EXPECT_TRUE(fs::exists(file));

    // The backslash separates components as the slash does.
    auto back = run_probe({
        R"({"cmd":"storage_upload_data","args":{"args":{"path":"a\\b","data":[7]}}})",
        R"({"cmd":"storage_upload_data","args":{"args":{"path":"..\\x","data":[7]}}})",
    });
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0], R"({"ok":null})");
    EXPECT_EQ(back[1], R"({"err":"Storage paths must not traverse outside the storage root"})");
    fs::path nested = fs::path(::testing::TempDir()) /
                      "probe-CommandsAnswerInRequestOrderWithTheDataDirectoryFromTheEnvironment" /
                      "home/.local/share/com.qorda.desktop/storage/a/b";
    // Finding a regular file b inside a folder a rules out a single file whose name contains the
    // backslash.
    EXPECT_TRUE(fs::is_regular_file(nested));
}

TEST(Probe, CommandsModeListsTheTableWithItsPaths) {
    auto out = run_probe({}, "--commands");
    ASSERT_FALSE(out.empty());
    // Compares whole lines, which equals the order of the names: the space after a name sorts
    // before letters, digits and the underscore, so a shorter name still comes before its
    // extensions.
    EXPECT_TRUE(std::is_sorted(out.begin(), out.end()));
    for (const std::string& line : out) {
        auto space = line.find(' ');
        ASSERT_NE(space, std::string::npos) << line;
        // Takes everything after the first space, so any further text on the line would fail the
        // comparison.
        std::string path = line.substr(space + 1);
        EXPECT_TRUE(path == "sync" || path == "async") << line;
    }
    EXPECT_NE(std::find(out.begin(), out.end(), "storage_upload_data sync"), out.end());
    EXPECT_NE(std::find(out.begin(), out.end(), "list_gpus sync"), out.end());
}

TEST(Probe, RecordModeReadsAndWritesRecordsByName) {
    auto out = run_probe(
        {
            R"({"record":"StorageUploadArgs","args":{"data":[1],"path":"p"}})",
            R"({"record":"StorageUploadArgs","text":"{\"path\":\"p\",\"path\":\"q\",\"data\":[]}"})",
            R"({"record":"StorageUploadArgs","args":{"path":"p"}})",
            R"({"record":"NoSuchRecord","text":"{}"})",
        },
        "--records");
    ASSERT_EQ(out.size(), 4u);
    // The request gives data before path, yet the answer has path first: the fields come out in
    // the record's order, not the input's.
    EXPECT_EQ(out[0], R"({"ok":{"path":"p","data":[1]}})");
    // Column 18 is the closing quote of the second "path": the brace is column 1, the first key
    // ends at 7, its value at 11, the comma is 12 and the repeated key spans 13 to 18.
    EXPECT_EQ(out[1], R"({"err":"duplicate field `path` at line 1 column 18"})");
    EXPECT_EQ(out[2], R"({"err":"missing field `data`"})");
    EXPECT_TRUE(out[3].starts_with(R"({"err":)")) << out[3];
}

// Gives the same folder as run_probe, for tests that prepare files before the probe starts. It
// neither creates nor empties it.
fs::path test_dir() {
    return fs::path(::testing::TempDir()) /
           ("probe-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
}

struct MeasuredRun {
    std::vector<std::string> out;
    long peak_kib = 0;  // the probe's peak resident memory
};

// Runs the probe on the request lines of `input` with HOME under `dir`, and takes its peak resident
// memory from the kernel's account of the child when it is reaped.
MeasuredRun run_probe_measured(const fs::path& dir, const fs::path& input) {
    const std::string home = (dir / "home").string();
    const std::string data = (dir / "home/.local/share").string();
    const fs::path out_path = dir / "out.jsonl";
    const pid_t pid = fork();
    if (pid == 0) {
        // From here to _exit this is the child. Setup failures leave with 126 and a failed execl
        // with 127, both of which the parent's status check reports.
        const int in = open(input.c_str(), O_RDONLY);
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int null = open("/dev/null", O_WRONLY);
        if (in < 0 || out < 0 || null < 0) _exit(126);
        // Replaces the three standard streams before execl, as descriptors are what the new
        // program inherits.
        dup2(in, 0);
        dup2(out, 1);
        dup2(null, 2);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        // Returns only on failure. The cast gives the variadic call a terminator of pointer type.
        execl(kProbe.c_str(), kProbe.c_str(), static_cast<char*>(nullptr));
        // Leaves without running exit handlers or flushing buffers copied from the test process,
        // which would otherwise repeat its output.
        _exit(127);
    }
    MeasuredRun run;
    int status = 0;
    rusage usage{};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // Gives 0 while the child is still running and fills usage when it reaps it. Asking for the
    // usage of all children instead would mix in earlier probes of the same process.
    while (wait4(pid, &status, WNOHANG, &usage) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // Blocks until the killed child is gone, so it leaves no zombie and status holds the
            // signal, which fails the exit check below as well.
            wait4(pid, &status, 0, &usage);
            ADD_FAILURE() << "the probe outlived its time bound";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The exit code has a meaning only after a normal exit, hence the order of the two tests.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // Linux gives this figure in KiB, the unit peak_kib is compared in.
    run.peak_kib = usage.ru_maxrss;
    std::ifstream out(out_path);
    for (std::string line; std::getline(out, line);) run.out.push_back(line);
    return run;
}

TEST(Probe, UploadsAndDownloadsThroughLinksLeadingOutsideTheStorageFolderAreRefused) {
    const fs::path dir = test_dir();
    fs::remove_all(dir);
    const fs::path storage = dir / "home/.local/share/com.qorda.desktop/storage";
    const fs::path outside = dir / "outside";
    fs::create_directories(storage);
    fs::create_directories(outside);
    { std::ofstream(outside / "secret.png") << "secret"; }
    // A path through this link contains no "..", so looking at the path's text is not enough to
    // refuse it; the link itself has to be noticed.
    fs::create_directory_symlink(outside, storage / "link_dir");
    fs::create_symlink(outside / "secret.png", storage / "leak.png");
    // Leaves 15 bytes to spare, so storing the file under a temporary name with a longer addition
    // would break the limit and fail the upload.
    const std::string name = std::string(236, 'n') + ".png";  // 240 bytes, the file system allows 255
    {
        std::ofstream in(dir / "in.jsonl");
        in << R"({"cmd":"storage_upload_data","args":{"args":{"path":"link_dir/x.png","data":[1]}}})"
           << "\n"
           << R"({"cmd":"storage_upload_data","args":{"args":{"path":"link_dir/new/x.png","data":[1]}}})"
           << "\n"
           << R"({"cmd":"storage_get_download_url","args":{"path":"leak.png"}})"
           << "\n"
           << R"({"cmd":"storage_get_download_url","args":{"path":"link_dir/secret.png"}})"
           << "\n"
           << R"({"cmd":"storage_exists_many","args":{"paths":["leak.png","link_dir/secret.png"]}})"
           << "\n"
           << R"({"cmd":"storage_upload_data","args":{"args":{"path":")" << name << R"(","data":[1,2,3]}}})"
           << "\n"
           << R"({"cmd":"storage_get_download_url","args":{"path":")" << name << R"("}})"
           << "\n";
    }
    auto run = run_probe_measured(dir, dir / "in.jsonl");
    const std::string refused = R"({"err":"Storage paths must not traverse outside the storage root"})";
    // Both uploads and both downloads through links are refused, while the existence query answers
    // false for each path instead of failing. The long name then goes through normally.
    const std::vector<std::string> expected = {
        refused,
        refused,
        refused,
        refused,
        R"({"ok":[false,false]})",
        R"({"ok":null})",
        R"({"ok":"data:image/png;base64,AQID"})",
    };
    EXPECT_EQ(run.out, expected);
    // The only entry left is the file put there beforehand, so a refused upload wrote no x.png and
    // did not even create the folder "new".
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(outside), fs::directory_iterator()),
              std::vector<fs::path>{outside / "secret.png"});
    EXPECT_EQ(fs::file_size(storage / name), 3u);
}

TEST(Probe, AFiveMegabyteUploadIsReadInBoundedMemory) {
    const fs::path dir = test_dir();
    fs::remove_all(dir);
    fs::create_directories(dir / "home");
    std::string bytes(5u << 20, '\0');
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(11);
    for (char& b : bytes) b = static_cast<char>(random());
    {
        std::ofstream in(dir / "in.jsonl", std::ios::binary);
        in << R"({"cmd":"storage_upload_data","args":{"args":{"path":"big.bin","data":[)";
        // The step through unsigned char keeps high bytes in 0 to 255: where char is signed, 0xFF
        // would otherwise print as 4294967295. The second cast makes the stream write a number
        // instead of a character.
        for (std::size_t i = 0; i < bytes.size(); ++i)
            in << (i ? "," : "") << static_cast<unsigned>(static_cast<unsigned char>(bytes[i]));
        in << "]}}}\n";
    }
    auto run = run_probe_measured(dir, dir / "in.jsonl");
    ASSERT_EQ(run.out, std::vector<std::string>{R"({"ok":null})"});
    std::ifstream written(dir / "home/.local/share/com.qorda.desktop/storage/big.bin", std::ios::binary);
    // Compared inside EXPECT_TRUE so that a mismatch does not print both five-megabyte strings.
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(written), {}) == bytes);
    // About 18 MB of text and 5 MiB of bytes: well inside 64 MiB, where a tree of the array took
    // hundreds.
    EXPECT_LT(run.peak_kib, 64 * 1024) << "peak resident memory " << run.peak_kib << " KiB";
}

}  // namespace
