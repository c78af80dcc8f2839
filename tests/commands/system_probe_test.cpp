// The system commands as the page sees them, through qorda-probe: the recording the page sends as
// raw PCM, the enterprise target file, the terminal command, clearing the local data and the
// diagnostics export.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "utils/base64.hpp"

#include "../support/probe_home.hpp"
#include "../support/probe_session.hpp"
#include "../support/process.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using qorda::testing::ProbeHome;
using qorda::testing::ProbeSession;
using qorda::testing::run_process;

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

json call(ProbeSession& probe, const json& request) { return qorda::testing::call_json(probe, request); }

json raw_call(ProbeSession& probe, std::string_view body, json headers) {
    return call(probe, {{"cmd", "store_transcription_audio_pcm16"},
                        {"raw_b64", qorda::base64::encode(body)},
                        {"headers", headers}});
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
        {"id with a control character",
         "\x01\x02",
         {{"x-transcription-id", "a\x01"}, {"x-sample-rate", "8000"}},
         false,
         "Missing x-transcription-id header"},
        {"rate missing",
         "\x01\x02",
         {{"x-transcription-id", "t1"}},
         false,
         "Missing or invalid x-sample-rate header"},
        {"rate not a number",
         "\x01\x02",
         {{"x-transcription-id", "t1"}, {"x-sample-rate", "16k"}},
         false,
         "Missing or invalid x-sample-rate header"},
        {"rate beyond 32 bits",
         "\x01\x02",
         {{"x-transcription-id", "t1"}, {"x-sample-rate", "4294967296"}},
         false,
         "Missing or invalid x-sample-rate header"},
        {"rate zero with a bad body too",
         "\x01",
         {{"x-transcription-id", "t1"}, {"x-sample-rate", "0"}},
         false,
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
        const std::int16_t v = i == 0   ? -32768
                               : i == 1 ? 32767
                                        : static_cast<std::int16_t>((i * 37) % 2000 - 1000);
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
    answer = raw_call(probe, std::string("\x10\x00", 2),
                      {{"x-transcription-id", "./."}, {"x-sample-rate", "8000"}});
    EXPECT_EQ(answer["ok"]["filePath"],
              (data_dir(probe) / "transcription-audio" / "transcription.wav").string());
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
        EXPECT_EQ(call(probe, {{"cmd", "read_enterprise_target"}}), json({{"ok", {file.string(), text}}}))
            << c.what;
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

// ---- run_terminal_command -------------------------------------------------------------------

json terminal(ProbeSession& probe, const std::string& command, const char* window = "main") {
    return call(probe,
                {{"cmd", "run_terminal_command"}, {"args", {{"command", command}}}, {"window", window}});
}

TEST(RunTerminalCommand, OutputsAndExitCodes) {
    ProbeSession probe;
    struct Case {
        const char* command;
        json answer;
    };
    const Case cases[] = {
        {"echo out; echo err >&2; exit 3", {{"stdout", "out\n"}, {"stderr", "err\n"}, {"exitCode", 3}}},
        {"kill -9 $$", {{"stdout", ""}, {"stderr", ""}, {"exitCode", 137}}},
        {"printf 'a\\377b\\n'",
         {{"stdout",
           "a\xEF\xBF\xBD"
           "b\n"},
          {"stderr", ""},
          {"exitCode", 0}}},
        {"", {{"stdout", ""}, {"stderr", ""}, {"exitCode", 0}}},
        {"cat; echo \"$0|$1\"",
         {{"stdout", "/bin/sh|\n"}, {"stderr", ""}, {"exitCode", 0}}},  // stdin is empty
        {"exit 300", {{"stdout", ""}, {"stderr", ""}, {"exitCode", 44}}},
    };
    for (const Case& c : cases) EXPECT_EQ(terminal(probe, c.command), json({{"ok", c.answer}})) << c.command;

    // A background child that keeps the pipes open does not hold the answer back; it is ended here
    // by its own id.
    const json bg = terminal(probe, "sleep 30 & echo $!");
    ASSERT_TRUE(bg.contains("ok")) << bg.dump();
    EXPECT_EQ(bg["ok"]["exitCode"], 0);
    const int pid = std::atoi(bg["ok"]["stdout"].get<std::string>().c_str());
    ASSERT_GT(pid, 1);
    ::kill(pid, SIGKILL);
}

TEST(RunTerminalCommand, NoSecretInTheChildAndNothingLogged) {
    ProbeSession probe({{"QORDA_API_KEY_SECRET", "api-secret"},
                        {"QORDA_GOOGLE_CLIENT_SECRET", "google-secret"},
                        {"QORDA_GOOGLE_CLIENT_ID", "google-id"},
                        {"QORDA_DEBUG_PASTE_TEXT", "paste-text"},
                        {"QORDA_OTHER_SETTING", "visible"}},
                       {}, qorda::testing::ProbeStderr::Capture);
    const json answer = terminal(probe, "env; echo marker-7f3a >&2");
    const std::string env = answer["ok"]["stdout"];
    for (const char* hidden : {"QORDA_API_KEY_SECRET", "QORDA_GOOGLE_CLIENT_SECRET", "QORDA_GOOGLE_CLIENT_ID",
                               "QORDA_DEBUG_PASTE_TEXT"})
        EXPECT_EQ(env.find(std::string(hidden) + "="), std::string::npos) << hidden;
    EXPECT_NE(env.find("QORDA_OTHER_SETTING=visible\n"), std::string::npos);
    EXPECT_EQ(answer["ok"]["stderr"], "marker-7f3a\n");
    ASSERT_TRUE(probe.finish());
    EXPECT_EQ(probe.standard_error().find("marker-7f3a"), std::string::npos)
        << "neither the command nor its output is logged";
}

TEST(RunTerminalCommand, EachStreamIsCappedAndTheShellRunsToItsEnd) {
    ProbeSession probe;
    // 64 MiB on standard output: the first 16 MiB are kept, the rest read and dropped, and the
    // shell still finishes with its own code.
    const json answer = terminal(probe, "head -c 67108864 /dev/zero | tr '\\000' a; echo done >&2; exit 4");
    ASSERT_TRUE(answer.contains("ok")) << answer.dump().substr(0, 200);
    const std::string out = answer["ok"]["stdout"];
    const std::string marker = "\n[output truncated after 16 MiB]\n";
    EXPECT_EQ(out.size(), 16u * 1024 * 1024 + marker.size());
    EXPECT_TRUE(out.ends_with(marker));
    EXPECT_EQ(out.find_first_not_of('a'), 16u * 1024 * 1024);
    EXPECT_EQ(answer["ok"]["stderr"], "done\n");
    EXPECT_EQ(answer["ok"]["exitCode"], 4);
}

TEST(RunTerminalCommand, RefusedToTheOverlays) {
    ProbeSession probe;
    const fs::path witness = probe.home() / "ran";
    for (const char* window : {"pill-overlay", "toast-overlay"})
        EXPECT_EQ(terminal(probe, "touch '" + witness.string() + "'", window),
                  json({{"err", "Command run_terminal_command is only available to the main window"}}));
    EXPECT_FALSE(fs::exists(witness));
}

// ---- clear_local_data -----------------------------------------------------------------------

const char* const kClearedTables[] = {"chat_messages", "conversations", "user_profiles", "transcriptions",
                                      "terms",         "hotkeys",       "api_keys",      "user_preferences"};
const char* const kKeptTables[] = {"tones", "app_targets", "paired_remote_devices"};

std::string sqlite(const fs::path& db, const std::string& sql) {
    auto r = run_process("/usr/bin/sqlite3", {db.string(), sql}, {});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
}

// Rows in every table of both lists, written directly with the probe stopped: every column that
// must have a value gets 'x' (text) or 1 in the first row, so the chat message belongs to the
// conversation; `terms` gets 400 more rows of 1 KiB so that the clearing frees pages.
void fill_tables(const fs::path& db) {
    std::string sql = "PRAGMA foreign_keys=ON; BEGIN;";
    for (const char* t :
         {"conversations", "chat_messages", "user_profiles", "transcriptions", "terms", "hotkeys", "api_keys",
          "user_preferences", "tones", "app_targets", "paired_remote_devices"}) {
        std::istringstream info(sqlite(
            db,
            std::string("SELECT name, upper(type), \"notnull\" OR pk FROM pragma_table_info('") + t + "');"));
        std::string names, values, line;
        while (std::getline(info, line)) {
            std::vector<std::string> f;
            std::stringstream ls(line);
            for (std::string part; std::getline(ls, part, '|');) f.push_back(part);
            if (f.size() != 3 || f[2] != "1") continue;
            const bool number =
                f[1].find("INT") != std::string::npos || f[1].find("REAL") != std::string::npos;
            names += (names.empty() ? "" : ",") + std::string("\"") + f[0] + "\"";
            values += (values.empty() ? "" : ",") +
                      std::string(number ? "n"
                                         : "CASE n WHEN 1 THEN 'x' ELSE 'x' || n || "
                                           "replace(hex(zeroblob(500)), '0', 'y') END");
        }
        const int rows = std::string_view(t) == "terms" ? 401 : 1;
        sql += "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < " +
               std::to_string(rows) + ") INSERT INTO " + t + "(" + names + ") SELECT " + values + " FROM c;";
    }
    sqlite(db, sql + "COMMIT;");
}

std::map<std::string, int> counts(const fs::path& db) {
    std::map<std::string, int> out;
    for (const char* t : kClearedTables)
        out[t] = std::stoi(sqlite(db, std::string("SELECT count(*) FROM ") + t + ";"));
    for (const char* t : kKeptTables)
        out[t] = std::stoi(sqlite(db, std::string("SELECT count(*) FROM ") + t + ";"));
    return out;
}

// The probe's first run creates and migrates the database; the rows are written after it.
void prepared_home(const ProbeHome& home) {
    home.answers({});
    fill_tables(home.database());
}

TEST(ClearLocalData, EmptiesTheEightTablesInOrderKeepsTheRestAndVacuums) {
    ProbeHome home;
    prepared_home(home);
    // Each delete leaves its table's name in a log table, which shows the order.
    std::string triggers = "CREATE TABLE deleted_order(t TEXT);";
    for (const char* t : kClearedTables)
        triggers += std::string("CREATE TRIGGER log_") + t + " AFTER DELETE ON " + t +
                    " BEGIN INSERT INTO deleted_order SELECT '" + t +
                    "' WHERE NOT EXISTS (SELECT 1 FROM deleted_order WHERE t = '" + t + "'); END;";
    sqlite(home.database(), triggers);
    const fs::path wav = home.data_dir() / "transcription-audio" / "x.wav";
    write_file(wav, "RIFF");
    auto before = counts(home.database());
    EXPECT_EQ(before["terms"], 401);

    EXPECT_EQ(home.answers({R"({"cmd":"clear_local_data"})", R"({"cmd":"clear_local_data"})"}),
              (std::vector<std::string>{R"({"ok":null})", R"({"ok":null})"}));

    for (auto [table, n] : counts(home.database()))
        EXPECT_EQ(n, std::find(std::begin(kKeptTables), std::end(kKeptTables), table) != std::end(kKeptTables)
                         ? 1
                         : 0)
            << table;
    EXPECT_EQ(
        sqlite(home.database(), "SELECT group_concat(t, ',') FROM deleted_order;"),
        "chat_messages,conversations,user_profiles,transcriptions,terms,hotkeys,api_keys,user_preferences\n");
    EXPECT_EQ(sqlite(home.database(), "PRAGMA freelist_count;"), "0\n") << "VACUUM gave the freed pages back";
    EXPECT_TRUE(fs::exists(wav));
}

TEST(ClearLocalData, AFailingDeleteRollsEveryTableBack) {
    ProbeHome home;
    prepared_home(home);
    // The seventh delete fails: the six before it must come back.
    sqlite(home.database(),
           "CREATE TRIGGER refuse BEFORE DELETE ON api_keys BEGIN SELECT RAISE(ABORT, 'injected failure'); "
           "END;");
    const auto before = counts(home.database());
    EXPECT_EQ(
        home.answers({R"({"cmd":"clear_local_data"})"}),
        std::vector<std::string>{R"({"err":"error returned from database: (code: 1811) injected failure"})"});
    EXPECT_EQ(counts(home.database()), before);
}

// ---- export_diagnostics ---------------------------------------------------------------------

std::string export_request(const std::string& info) {
    return json({{"cmd", "export_diagnostics"}, {"args", {{"diagnosticsInfo", info}}}}).dump();
}

std::string save_dialog(const fs::path& path) { return json({{"save_dialog", path.string()}}).dump(); }

TEST(ExportDiagnostics, ArchiveListsTheTextThenTheRedactedLogs) {
    ProbeHome home;
    home.answers({});  // the first start makes the log folder and its diagnostics file
    const fs::path logs = home.data_dir() / "logs";
    write_file(logs / "qorda.log",
               "[t][INFO][x] Processed transcript: my private words\n[t][INFO][x] key "
               "gsk_0123456789abcdefghijKLMNOP end\n");
    // One stray byte (Latin-1 "é") does not keep the file from its redaction: it is replaced first.
    write_file(logs / "binary.log",
               std::string(
                   "\xFF\xFE Processed transcript: my words\n[t][INFO][x] key gsk_0123456789abcdefghijKLMNOP "
                   "Authorization: Bearer abcdefghijklmnop0123 mail me@example.com caf\xE9\n"));
    write_file(logs / "\xFF.log", "a");
    write_file(logs / "\xFE.log", "b");
    fs::create_directories(logs / "subdir");
    write_file(logs / "subdir" / "inner.log", "skipped");
    const fs::path target = home.home() / "out.zip";

    const auto out = home.run({save_dialog(target), export_request("front end says: hi\n")});
    ASSERT_EQ(out.lines.size(), 3u) << out.err;
    EXPECT_EQ(
        out.lines[1],
        R"({"dialog":"save","defaultName":"qorda-diagnostics.zip","filter":{"name":"ZIP Archive","extensions":["zip"]}})");
    EXPECT_EQ(out.lines[2], R"({"ok":true})");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write);

    // The listing order of the folder, as the archive must follow it.
    std::vector<std::string> expected{"diagnostics.txt"};
    std::vector<std::string> unknown_contents;
    for (const auto& e : fs::directory_iterator(logs)) {
        if (!e.is_regular_file()) continue;
        const std::string name = e.path().filename().string();
        const bool unicode = name[0] != '\xFF' && name[0] != '\xFE';
        if (!unicode) unknown_contents.push_back(name[0] == '\xFF' ? "a" : "b");
        expected.push_back("logs/" + (unicode                        ? name
                                      : unknown_contents.size() == 1 ? "unknown"
                                                                     : "unknown-2"));
    }
    auto listing = run_process("/usr/bin/zipinfo", {target.string()}, {});
    ASSERT_EQ(listing.exit_code, 0) << listing.err;
    std::vector<std::string> names;
    std::istringstream lines(listing.out);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("-")) continue;
        // "-rw-r--r--  6.3 unx      123 b- defX 80-Jan-01 00:00 name": Deflate at the writer's level
        EXPECT_TRUE(line.starts_with("-rw-r--r--")) << line;
        EXPECT_NE(line.find(" unx "), std::string::npos) << line;
        EXPECT_NE(line.find(" def"), std::string::npos) << line;
        EXPECT_NE(line.find(" 80-Jan-01 00:00 "), std::string::npos) << line;
        names.push_back(line.substr(line.find("00:00 ") + 6));
    }
    EXPECT_EQ(names, expected);
    auto l = run_process("/usr/bin/unzip", {"-l", target.string()}, {});
    EXPECT_NE(l.out.find("1980-01-01 00:00   diagnostics.txt"), std::string::npos) << l.out;

    auto entry = [&](const std::string& name) {
        auto r = run_process("/usr/bin/unzip", {"-p", target.string(), name}, {});
        return r.out;
    };
    EXPECT_EQ(entry("diagnostics.txt"), "front end says: hi\n");
    EXPECT_EQ(entry("logs/qorda.log"),
              "[t][INFO][x] Processed transcript: [REDACTED]\n[t][INFO][x] key [REDACTED] end\n");
    const std::string binary = entry("logs/binary.log");
    EXPECT_TRUE(binary.starts_with("\xEF\xBF\xBD\xEF\xBF\xBD Processed transcript: [REDACTED]\n")) << binary;
    EXPECT_TRUE(binary.ends_with("caf\xEF\xBF\xBD\n")) << binary;
    for (const char* secret : {"my words", "gsk_", "abcdefghijklmnop0123", "me@example.com"})
        EXPECT_EQ(binary.find(secret), std::string::npos) << secret << " in " << binary;
    EXPECT_NE(entry("logs/startup_diagnostics.log").find("=== Rarova Startup Diagnostics ===\n"),
              std::string::npos);
    ASSERT_EQ(unknown_contents.size(), 2u);
    EXPECT_EQ(entry("logs/unknown"), unknown_contents[0]);
    EXPECT_EQ(entry("logs/unknown-2"), unknown_contents[1]);
}

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
}

TEST(ExportDiagnostics, CancelAndFailuresLeaveNothingAtThePath) {
    ProbeHome home;
    home.answers({});
    const fs::path logs = home.data_dir() / "logs";
    const fs::path out_dir = home.home() / "exports";
    fs::create_directories(out_dir);
    const fs::path target = out_dir / "d.zip";

    // Cancelled (scripted, then with nothing scripted): false, nothing written.
    EXPECT_EQ(
        home.answers({json({{"save_dialog", nullptr}}).dump(), export_request("x"), export_request("x")}),
        (std::vector<std::string>{R"({"ok":null})", R"({"ok":false})", R"({"ok":false})"}));
    EXPECT_TRUE(names_in(out_dir).empty());

    // A folder that does not exist: the temporary file cannot be made.
    EXPECT_EQ(home.answers({save_dialog(out_dir / "missing" / "d.zip"), export_request("x")})[1],
              R"j({"err":"Failed to create file: No such file or directory (os error 2)"})j");

    // A log that cannot be read, after the temporary file was made: an existing file at the path
    // keeps its content and no temporary file stays.
    write_file(target, "the user's older file");
    fs::create_symlink("/proc/self/mem", logs / "unreadable.log");
    EXPECT_EQ(home.answers({save_dialog(target), export_request("x")})[1],
              R"j({"err":"Failed to read log: Input/output error (os error 5)"})j");
    EXPECT_EQ(read_file(target), "the user's older file");
    EXPECT_EQ(names_in(out_dir), std::set<std::string>{"d.zip"});
    fs::remove(logs / "unreadable.log");
    fs::remove(target);

    // A write that fails part-way (the file-size limit as a full disk): nothing at the path.
    std::string noise(12 << 20, '\0');
    std::uint32_t x = 12345;
    for (char& c : noise) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    write_file(logs / "big.log", noise);
    const fs::path input = home.home() / "requests.jsonl";
    std::ofstream(input) << save_dialog(target) << "\n" << export_request("x") << "\n";
    const std::string probe = (fs::path(QORDA_BINARY_DIR) / "qorda-probe").string();
    // 8192 blocks (of 512 bytes in dash, 1 KiB in bash): more than the database needs, less than
    // the archive of incompressible bytes.
    auto r = run_process("/bin/sh",
                         {"-c", "trap '' XFSZ; ulimit -f 8192; exec \"$0\" < \"$1\"", probe, input.string()},
                         {{"HOME", home.home().string()},
                          {"XDG_DATA_HOME", (home.home() / ".local/share").string()},
                          {"XDG_CONFIG_HOME", (home.home() / ".config").string()},
                          {"QORDA_API_KEY_SECRET", "probe-test-secret"}},
                         std::chrono::seconds(120));
    EXPECT_NE(r.out.find(R"j({"err":"File too large (os error 27)"})j"), std::string::npos) << r.out << r.err;
    EXPECT_TRUE(names_in(out_dir).empty());
}

}  // namespace
