// The row mappers and the shared queries on a migrated database: by-name reads, the lenient
// columns, and the decode errors the commands pass on.
#include "db/api_key_queries.hpp"
#include "db/chat_message_queries.hpp"
#include "db/conversation_queries.hpp"
#include "db/hotkey_queries.hpp"
#include "db/migrations.hpp"
#include "db/paired_remote_device_queries.hpp"
#include "db/term_queries.hpp"
#include "db/tone_queries.hpp"
#include "db/transcription_queries.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

namespace qorda::db {
namespace {
using testing::TempDir;

// Runs the row mappers and shared queries against a database built by the real migrations, so that
// they meet the schema's own column names, defaults and constraints. For each test the fixture
// migrates a file in a new temporary directory and opens a pool on it. Tests plant rows with raw
// SQL through exec, then either read them back through rows and hand them to a mapper, or call a
// query that takes the pool. SQLite lets raw SQL store values of an unexpected kind, which is how
// the decode errors and the lenient columns are reached.
class StoredData : public ::testing::Test {
protected:
    // The tables must exist before the pool is used, so migrations come first. A failed ASSERT
    // here makes GoogleTest skip the test body, so no test goes on to dereference an empty pool_.
    void SetUp() override {
        auto applied = apply_database_migrations(dir_ / "qorda.db");
        ASSERT_TRUE(applied) << applied.error();
        auto pool = open_database_pool(database_url(dir_ / "qorda.db"));
        ASSERT_TRUE(pool) << pool.error().message;
        pool_.emplace(std::move(*pool));
    }
    // Runs a script, so one call may hold several statements. A failed ASSERT leaves only this
    // helper: the failure is recorded, but the calling test carries on.
    void exec(std::string_view sql) {
        auto c = pool().acquire();
        ASSERT_TRUE(c);
        auto done = (*c)->execute_script(sql);
        ASSERT_TRUE(done) << done.error().message;
    }
    std::vector<Row> rows(std::string_view sql) {
        auto r = pool().fetch_all(sql);
        // ASSERT works only in functions that return void, so a failed query is recorded with
        // EXPECT and the caller gets an empty list.
        EXPECT_TRUE(r) << r.error().message;
        return r ? std::move(*r) : std::vector<Row>{};
    }
    const DatabasePool& pool() { return *pool_; }

    // Members are destroyed in reverse order, so the pool goes before the directory that holds its
    // files. Keep this one declared first.
    TempDir dir_;
    std::optional<DatabasePool> pool_;
};

TEST_F(StoredData, ToneRowsAndTheOneToneRead) {
    exec(
        "INSERT INTO tones (id, name, prompt_template, created_at, sort_order) VALUES "
        "('t1', 'Formal', 'Be formal', 1700000000000, 2), ('t2', 'Pirate', 'Arr', 1700000000001, 1)");
    // The columns are selected in a different order from the insert, which shows that the mapper
    // finds them by name and not by position.
    auto tones = map_tone_rows(
        rows("SELECT sort_order, created_at, prompt_template, name, id FROM tones ORDER BY sort_order"));
    ASSERT_TRUE(tones) << tones.error().message;
    ASSERT_EQ(tones->size(), 2u);
    EXPECT_EQ((*tones)[0].id, "t2");
    EXPECT_EQ((*tones)[1].prompt_template, "Be formal");
    EXPECT_EQ((*tones)[1].created_at, 1700000000000);
    EXPECT_EQ((*tones)[1].sort_order, 2);

    auto one = get_tone_by_id(pool(), "t1");
    ASSERT_TRUE(one && *one);
    EXPECT_EQ((*one)->name, "Formal");
    // An unknown id is a successful read without a value, not an error; dereferencing the outer
    // result relies on that.
    EXPECT_EQ(*get_tone_by_id(pool(), "nope"), std::nullopt);
    EXPECT_EQ(*get_tone_by_id(pool(), "T1"), std::nullopt);  // ids compare exactly
}

TEST_F(StoredData, ToneColumnErrorsNameTheColumn) {
    // SQLite integers hold 64 bits, so 3000000000 is stored without complaint and fails only when
    // it is read into a 32-bit field.
    exec(
        "INSERT INTO tones (id, name, prompt_template, created_at, sort_order) VALUES ('big', 'n', 'p', 1, "
        "3000000000)");
    auto tones = map_tone_rows(rows("SELECT * FROM tones"));
    ASSERT_FALSE(tones);
    EXPECT_EQ(tones.error().message,
              "error occurred while decoding column \"sort_order\": value 3000000000 is out of range for a "
              "32-bit integer");
    // The query for a single tone passes on the mapper's error instead of reporting the row as not
    // found.
    auto got = get_tone_by_id(pool(), "big");
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().message.starts_with("error occurred while decoding column \"sort_order\""));

    // The row still has its oversized sort_order, yet the missing column is the error reported, so
    // prompt_template is read before sort_order.
    auto missing = map_tone_rows(rows("SELECT id, name, created_at, sort_order FROM tones"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "no column found for name: prompt_template");

    // The sort order is repaired first, so that the time is the only fault left. Text that is not
    // a number stays text even in an INTEGER column.
    exec("UPDATE tones SET sort_order = 1, created_at = 'yesterday'");
    auto text_time = map_tone_rows(rows("SELECT * FROM tones"));
    ASSERT_FALSE(text_time);
    EXPECT_EQ(text_time.error().message,
              "error occurred while decoding column \"created_at\": mismatched types; expected INTEGER, "
              "found TEXT");
}

TEST_F(StoredData, TermFlagsAreAnyNonZeroInteger) {
    exec(
        "INSERT INTO terms (id, created_at, created_by_user_id, source_value, destination_value, is_deleted, "
        "is_replacement) "
        "VALUES ('a', 1, 'u', 'src', 'dst', 0, 2), ('b', 2, 'u', 's', 'd', 1, -1), ('c', 3, 'u', 's', 'd', "
        "0, 0)");
    auto terms = map_term_rows(rows("SELECT * FROM terms ORDER BY created_at"));
    ASSERT_TRUE(terms) << terms.error().message;
    ASSERT_EQ(terms->size(), 3u);
    // The stored value is 2, and row 'b' has -1: the test is for anything but zero, not for
    // equality with 1.
    EXPECT_TRUE((*terms)[0].is_replacement);
    EXPECT_FALSE((*terms)[0].is_deleted);
    EXPECT_EQ((*terms)[0].source_value, "src");
    EXPECT_EQ((*terms)[0].destination_value, "dst");
    EXPECT_EQ((*terms)[0].created_by_user_id, "u");
    EXPECT_TRUE((*terms)[1].is_replacement);
    EXPECT_TRUE((*terms)[1].is_deleted);
    EXPECT_FALSE((*terms)[2].is_replacement);
}

TEST_F(StoredData, HotkeyKeysAreDecodedAndOneBadRowFailsTheList) {
    // The first value ends in spaces and a real newline, which the decoder must accept after the
    // closing bracket.
    exec(
        "INSERT INTO hotkeys (id, action_name, keys) VALUES "
        "('h1', 'dictate', '[\"ControlLeft\",\"Space\"]  \n'), ('h2', 'cancel', '[]')");
    auto hotkeys = map_hotkey_rows(rows("SELECT * FROM hotkeys ORDER BY id"));
    ASSERT_TRUE(hotkeys) << hotkeys.error().message;
    ASSERT_EQ(hotkeys->size(), 2u);
    EXPECT_EQ((*hotkeys)[0].keys, (std::vector<std::string>{"ControlLeft", "Space"}));
    EXPECT_EQ((*hotkeys)[0].action_name, "dictate");
    // An empty JSON array is a valid value and gives a hotkey without keys.
    EXPECT_TRUE((*hotkeys)[1].keys.empty());

    exec("INSERT INTO hotkeys (id, action_name, keys) VALUES ('h3', 'broken', 'not json')");
    auto broken = map_hotkey_rows(rows("SELECT * FROM hotkeys ORDER BY id"));
    // The two good rows are not returned: one unreadable row fails the whole list.
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().message.starts_with("error occurred while decoding: "))
        << broken.error().message;
    // The JSON error carries the position of the fault, so the text after the prefix can point
    // into the stored value.
    EXPECT_NE(broken.error().message.find(" at line 1 column "), std::string::npos) << broken.error().message;

    struct Case {
        const char* keys;
        bool ok;
    };
    // White space may follow the array but other text may not, and the value must be an array
    // whose elements are strings: a number inside it or an object in its place is refused.
    for (const Case& k : {Case{"[\"A\"]", true}, Case{"[\"A\"] \t\r\n", true}, Case{"[\"A\"]x", false},
                          Case{"[1]", false}, Case{"{}", false}, Case{"", false}}) {
        EXPECT_EQ(decode_hotkey_keys(k.keys).has_value(), k.ok) << k.keys;
    }
}

TEST_F(StoredData, ConversationsAndMessagesWithMetadataPassedThrough) {
    exec(
        "INSERT INTO conversations (id, title, created_at, updated_at) VALUES ('c1', 'Plans', 10, 20);"
        "INSERT INTO chat_messages (id, conversation_id, role, content, created_at, metadata) VALUES "
        "('m1', 'c1', 'user', 'hi', 11, '{not json'), ('m2', 'c1', 'assistant', 'hello', 12, NULL)");
    auto conversations = map_conversation_rows(rows("SELECT * FROM conversations"));
    ASSERT_TRUE(conversations);
    ASSERT_EQ(conversations->size(), 1u);
    EXPECT_EQ((*conversations)[0].title, "Plans");
    EXPECT_EQ((*conversations)[0].created_at, 10);
    EXPECT_EQ((*conversations)[0].updated_at, 20);

    // The first message holds broken JSON in its metadata. The mapper hands that column on as
    // plain text without parsing it, so the row still loads, and NULL stays absent.
    auto messages = map_chat_message_rows(rows("SELECT * FROM chat_messages ORDER BY created_at"));
    ASSERT_TRUE(messages);
    ASSERT_EQ(messages->size(), 2u);
    EXPECT_EQ((*messages)[0].conversation_id, "c1");
    EXPECT_EQ((*messages)[0].role, "user");
    EXPECT_EQ((*messages)[0].metadata, std::optional<std::string>("{not json"));
    EXPECT_EQ((*messages)[1].metadata, std::nullopt);

    // SQLite cascades deletes only on a connection with foreign keys switched on. The helper
    // borrows from the pool, so the pool's setting applies.
    exec("DELETE FROM conversations WHERE id = 'c1'");
    EXPECT_TRUE(rows("SELECT * FROM chat_messages").empty());  // cascaded
}

TEST_F(StoredData, ApiKeysNewestFirstWithTheNullableFlag) {
    // A table without rows gives an empty list, not an error.
    auto empty = list_api_key_rows(pool());
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());

    // The rows go in with times 100, 300 and 200, so neither insertion order nor its reverse could
    // pass for newest first.
    exec(
        "INSERT INTO api_keys (id, name, provider, created_at, salt, key_hash, key_ciphertext, key_suffix, "
        "include_v1_path) "
        "VALUES ('old', 'Old', 'groq', 100, 's1', 'h1', 'c1', NULL, NULL), "
        "('new', 'New', 'openai', 300, 's3', 'h3', 'c3', 'abcd', 0), "
        "('mid', 'Mid', 'ollama', 200, 's2', 'h2', 'c2', NULL, 1)");
    exec(
        "UPDATE api_keys SET base_url = 'http://127.0.0.1:11434', openrouter_config = '{\"x\":1}' WHERE id = "
        "'mid'");
    auto keys = list_api_key_rows(pool());
    ASSERT_TRUE(keys) << keys.error().message;
    ASSERT_EQ(keys->size(), 3u);
    EXPECT_EQ((*keys)[0].id, "new");
    EXPECT_EQ((*keys)[1].id, "mid");
    EXPECT_EQ((*keys)[2].id, "old");
    // The flag has three states, and a stored 0 must come back as false, distinct from the absent
    // value of the NULL row.
    EXPECT_EQ((*keys)[0].include_v1_path, std::optional<bool>(false));
    EXPECT_EQ((*keys)[1].include_v1_path, std::optional<bool>(true));
    EXPECT_EQ((*keys)[2].include_v1_path, std::nullopt);  // NULL stays absent despite the column default
    EXPECT_EQ((*keys)[0].key_suffix, std::optional<std::string>("abcd"));
    EXPECT_EQ((*keys)[1].base_url, std::optional<std::string>("http://127.0.0.1:11434"));
    EXPECT_EQ((*keys)[1].openrouter_config, std::optional<std::string>("{\"x\":1}"));
    EXPECT_EQ((*keys)[2].salt, "s1");
    EXPECT_EQ((*keys)[2].key_hash, "h1");
    EXPECT_EQ((*keys)[2].key_ciphertext, "c1");
    EXPECT_EQ((*keys)[2].created_at, 100);
}

TEST_F(StoredData, TranscriptionAudioAndWarnings) {
    // The four rows cover a path without a duration, a duration without a path, both, and neither,
    // combined with warnings that are valid, broken, empty and NULL.
    exec(
        "INSERT INTO transcriptions (id, transcript, timestamp, audio_path, audio_duration_ms, "
        "warnings_json, "
        "model_size, transcription_duration_ms, remote_status) VALUES "
        "('a', 'one', 1, '/rec/a.wav', NULL, '[\"slow\",\"noisy\"]', 'large', 420, 'sent'), "
        "('b', 'two', 2, NULL, 1200, 'not json', NULL, NULL, NULL), "
        "('c', 'three', 3, '/rec/c.wav', 900, '[]', NULL, NULL, NULL), "
        "('d', 'four', 4, NULL, NULL, NULL, NULL, NULL, NULL)");
    std::map<std::string, Transcription> by_id;
    // The loop keeps the returned vector alive until it ends, so the row reference stays valid in
    // the body.
    for (const Row& r : rows("SELECT * FROM transcriptions")) {
        auto t = map_transcription_row(r);
        ASSERT_TRUE(t) << t.error().message;
        by_id[t->id] = *t;
    }
    ASSERT_TRUE(by_id["a"].audio);
    EXPECT_EQ(by_id["a"].audio->file_path, "/rec/a.wav");
    // The path alone decides whether there is audio; a NULL duration beside it becomes 0.
    EXPECT_EQ(by_id["a"].audio->duration_ms, 0);
    EXPECT_EQ(by_id["a"].warnings, (std::optional<std::vector<std::string>>{{"slow", "noisy"}}));
    EXPECT_EQ(by_id["a"].model_size, std::optional<std::string>("large"));
    EXPECT_EQ(by_id["a"].transcription_duration_ms, std::optional<std::int64_t>(420));
    EXPECT_EQ(by_id["a"].remote_status, std::optional<std::string>("sent"));
    // This row has a duration of 1200 but no path, so the duration is dropped with the audio.
    EXPECT_FALSE(by_id["b"].audio);
    // Broken warnings are treated as absent and the row still loads, whereas a broken hotkey list
    // is an error.
    EXPECT_EQ(by_id["b"].warnings, std::nullopt);
    EXPECT_EQ(by_id["c"].audio->duration_ms, 900);
    // An empty list is present but has no entries, which differs from absent. The inner vector is
    // spelled out to make the expected value the former.
    EXPECT_EQ(by_id["c"].warnings, (std::optional<std::vector<std::string>>{std::vector<std::string>{}}));
    EXPECT_EQ(by_id["d"].warnings, std::nullopt);
    EXPECT_EQ(by_id["d"].transcript, "four");
    EXPECT_EQ(by_id["d"].timestamp, 4);
}

// Builds a device with its optional fields filled and trust granted, so that a later reset or
// withdrawal shows up as a change.
PairedRemoteDevice device(std::string id) {
    PairedRemoteDevice d;
    d.id = std::move(id);
    d.name = "Laptop";
    d.platform = "linux";
    d.role = "receiver";
    d.shared_secret = "stored-secret";
    d.paired_at = "2026-12-15T03:00:00Z";
    d.last_seen_at = "2026-12-15T03:05:00Z";
    d.last_known_address = "192.168.1.20:7412";
    d.trusted = true;
    return d;
}

TEST_F(StoredData, PairedDeviceUpsertReplacesEveryColumn) {
    auto first = upsert_paired_remote_device(pool(), device("pair-0000abcd"));
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(first->name, "Laptop");

    // The id is the same as before, so this write takes the update path. The two cleared fields
    // must overwrite the old values with NULL rather than leave them in place.
    PairedRemoteDevice changed = device("pair-0000abcd");
    changed.name = "Desk";
    changed.last_seen_at.reset();
    changed.last_known_address.reset();
    changed.trusted = false;
    ASSERT_TRUE(upsert_paired_remote_device(pool(), changed));

    auto got = get_paired_remote_device_by_id(pool(), "pair-0000abcd");
    ASSERT_TRUE(got && *got);
    EXPECT_EQ((*got)->name, "Desk");
    EXPECT_EQ((*got)->last_seen_at, std::nullopt);
    EXPECT_EQ((*got)->last_known_address, std::nullopt);
    EXPECT_FALSE((*got)->trusted);
    // The column is also read directly, because the mapper gives false for unreadable values too
    // and would not show that a real 0 was stored.
    EXPECT_EQ(*rows("SELECT trusted FROM paired_remote_devices").at(0).integer("trusted"), 0);
    EXPECT_EQ(*get_paired_remote_device_by_id(pool(), "pair-00000000"), std::nullopt);
}

TEST_F(StoredData, PairedDeviceLenientColumnsAndTrustFailingClosed) {
    ASSERT_TRUE(upsert_paired_remote_device(pool(), device("d")));
    struct Case {
        const char* update;
        bool trusted;
        bool has_address;
    };
    // Any integer but zero grants trust, so 5 does. Text or a blob in that column, even the byte
    // 01, reads as not trusted, and a blob in the address reads as no address; in none of these
    // cases does the read itself fail.
    for (const Case& k : {Case{"trusted = 5", true, true}, Case{"trusted = 0", false, true},
                          Case{"last_known_address = x'2a'", true, false},
                          Case{"trusted = 'yes'", false, true}, Case{"trusted = x'01'", false, true}}) {
        // Adds the case to any failure message, including those raised inside the helper.
        SCOPED_TRACE(k.update);
        // Both columns are set back before each case, so that one case's value cannot carry over
        // into the next.
        exec("UPDATE paired_remote_devices SET trusted = 1, last_known_address = 'a'");
        exec(std::string("UPDATE paired_remote_devices SET ") + k.update);
        auto got = get_paired_remote_device_by_id(pool(), "d");
        ASSERT_TRUE(got && *got) << (got ? "" : got.error().message);
        EXPECT_EQ((*got)->trusted, k.trusted);
        EXPECT_EQ((*got)->last_known_address.has_value(), k.has_address);
    }
    // TEXT columns turn numbers into text, so a blob is what cannot be read as text.
    exec("UPDATE paired_remote_devices SET trusted = 1, name = x'07'");
    // The name gets no such leniency: a blob there fails the read, and the error names the column.
    auto bad = get_paired_remote_device_by_id(pool(), "d");
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().message.starts_with("error occurred while decoding column \"name\""));
}

}  // namespace
}  // namespace qorda::db
