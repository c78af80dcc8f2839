// qorda-probe as tests drive it: one answer line per request, the dispatcher's texts unchanged,
// raw bodies, events, and the record mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kProbe = fs::path(QORDA_BINARY_DIR) / "qorda-probe";

std::vector<std::string> run_probe(const std::vector<std::string>& lines, const std::string& flags = "") {
    fs::path dir = fs::path(::testing::TempDir()) /
                   ("probe-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir / "home");
    {
        std::ofstream in(dir / "in.jsonl");
        for (const auto& l : lines) in << l << "\n";
    }
    std::string cmd = "env HOME=" + (dir / "home").string() + " XDG_DATA_HOME=" + (dir / "home/.local/share").string() +
                      " timeout 60 " + kProbe.string() + " " + flags + " < " + (dir / "in.jsonl").string() + " > " +
                      (dir / "out.jsonl").string() + " 2> " + (dir / "err.txt").string();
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
    ASSERT_EQ(out.size(), expected.size() + 1);
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(out[i], expected[i]) << i;
    EXPECT_TRUE(out.back().starts_with(R"({"err":"probe: )")) << out.back();
}

TEST(Probe, CommandsAnswerInRequestOrderWithTheDataDirectoryFromTheEnvironment) {
    auto out = run_probe({
        R"({"cmd":"storage_upload_data","args":{"args":{"path":"notes/a.png","data":[1,2,3]},"app":"ignored"}})",
        R"({"cmd":"storage_exists_many","args":{"paths":["notes/a.png","../a.png","notes","/etc/passwd"]}})",
        R"({"cmd":"storage_get_download_url","args":{"path":"notes/a.png"}})",
        R"({"cmd":"storage_get_download_url","args":{"path":"../x"}})",
    });
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0], R"({"ok":null})");
    EXPECT_EQ(out[1], R"({"ok":[true,false,false,false]})");
    EXPECT_EQ(out[2], R"({"ok":"data:image/png;base64,AQID"})");
    EXPECT_EQ(out[3], R"({"err":"Storage paths must not traverse outside the storage root"})");
    fs::path file = fs::path(::testing::TempDir()) / "probe-CommandsAnswerInRequestOrderWithTheDataDirectoryFromTheEnvironment" /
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
    fs::path nested = fs::path(::testing::TempDir()) / "probe-CommandsAnswerInRequestOrderWithTheDataDirectoryFromTheEnvironment" /
                      "home/.local/share/com.qorda.desktop/storage/a/b";
    EXPECT_TRUE(fs::is_regular_file(nested));
}

TEST(Probe, CommandsModeListsTheTableWithItsPaths) {
    auto out = run_probe({}, "--commands");
    ASSERT_FALSE(out.empty());
    EXPECT_TRUE(std::is_sorted(out.begin(), out.end()));
    for (const std::string& line : out) {
        auto space = line.find(' ');
        ASSERT_NE(space, std::string::npos) << line;
        std::string path = line.substr(space + 1);
        EXPECT_TRUE(path == "sync" || path == "async") << line;
    }
    EXPECT_NE(std::find(out.begin(), out.end(), "storage_upload_data sync"), out.end());
    EXPECT_NE(std::find(out.begin(), out.end(), "list_gpus sync"), out.end());
}

TEST(Probe, RecordModeReadsAndWritesRecordsByName) {
    auto out = run_probe({
        R"({"record":"StorageUploadArgs","args":{"data":[1],"path":"p"}})",
        R"({"record":"StorageUploadArgs","text":"{\"path\":\"p\",\"path\":\"q\",\"data\":[]}"})",
        R"({"record":"StorageUploadArgs","args":{"path":"p"}})",
        R"({"record":"NoSuchRecord","text":"{}"})",
    }, "--records");
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0], R"({"ok":{"path":"p","data":[1]}})");
    EXPECT_EQ(out[1], R"({"err":"duplicate field `path` at line 1 column 18"})");
    EXPECT_EQ(out[2], R"({"err":"missing field `data`"})");
    EXPECT_TRUE(out[3].starts_with(R"({"err":)")) << out[3];
}

}  // namespace
