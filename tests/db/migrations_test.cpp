// The migration list and runner on real files: a fresh database, the exact final schema, the
// data-moving steps on databases built at the version before them, and the ledger's refusals.
#include "db/migrations.hpp"
#include "db/pool.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <map>

namespace qorda::db {
namespace {
using testing::TempDir;

// Opens the file, creating it if it is absent, and hands the connection to the caller by move. The
// check is an EXPECT because gtest's ASSERT macros expand to a bare return, which compiles only in
// a void function. The tests declare their TempDir before the connection, so the connection is
// destroyed first and the directory object outlives it.
Connection open_rw(const std::filesystem::path& file) {
    auto c = Connection::open(file, OpenMode::ReadWriteCreate);
    EXPECT_TRUE(c) << c.error().message;
    return std::move(*c);
}

// Applies the migrations up to and including `version`.
void migrate_to(Connection& c, std::int64_t version) {
    // Takes the first `version` entries of the list, which works because entry i holds version i +
    // 1: for 15 it runs list[0] to list[14]. The argument must lie between 0 and the list size.
    auto all = build_database_migrations();
    std::vector<Migration> first(all.begin(), all.begin() + version);
    auto done = run_migration_pass(c, first);
    ASSERT_TRUE(done) << done.error();
    // The pass returns how many steps it applied now, not the version it reached, so this equality
    // holds only on a database with no migrations yet. Call the helper once per database and
    // finish with run_migration_pass. A failed ASSERT here leaves the helper and marks the test
    // failed, but does not itself end the calling test.
    ASSERT_EQ(*done, static_cast<std::size_t>(version));
}

// Runs a script that may hold several statements separated by semicolons, as the seed data below
// does.
void exec(Connection& c, std::string_view sql) {
    auto done = c.execute_script(sql);
    ASSERT_TRUE(done) << done.error().message;
}

// A failed query records a test failure and yields an empty vector. A check that expects no rows
// therefore cannot pass quietly on a mistyped query, because the EXPECT has already failed the
// test.
std::vector<Row> rows(Connection& c, std::string_view sql) {
    auto r = c.fetch_all(sql);
    EXPECT_TRUE(r) << r.error().message;
    return r ? std::move(*r) : std::vector<Row>{};
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    // Pads each byte to two lower-case digits, so 0x0a gives "0a" and not "a". The pinned
    // checksums are compared as plain strings and must use the same form.
    for (auto b : bytes) out += fmt::format("{:02x}", b);
    return out;
}

// Guards the shape of the list that the rest of the tests index into: versions run from 1 without
// gaps, so list[2] is version 3 and a prefix of n entries ends at version n. Adding a migration
// means raising the 68 here and in the other tests that count to it.
TEST(MigrationList, VersionsDescriptionsAndLineEnds) {
    const auto list = build_database_migrations();
    ASSERT_EQ(list.size(), 68u);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Migration& m = list[i];
        EXPECT_EQ(m.version, static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(m.kind, MigrationKind::Up);
        ASSERT_FALSE(m.sql.empty());
        // Three counts are enough to tell the line ends apart: line feeds, line feeds directly
        // after a carriage return, and carriage returns anywhere.
        std::size_t lf = 0, crlf = 0, cr = 0;
        for (std::size_t k = 0; k < m.sql.size(); ++k) {
            if (m.sql[k] == '\n') {
                ++lf;
                if (k > 0 && m.sql[k - 1] == '\r') ++crlf;
            }
            if (m.sql[k] == '\r') ++cr;
        }
        // Without this, a text with no line feed at all would pass the comparisons below with zero
        // equal to zero.
        ASSERT_GT(lf, 0u) << m.version;
        // The line ends are part of the checksummed text, so a tool that normalises them changes
        // the checksum even though the SQL means the same. Versions 1 to 64 carry CR LF and later
        // ones LF, and both groups have to stay as they are.
        if (m.version <= 64) {
            // The two checks cover different slips. "a\r\nb\n" has two line feeds but one CR LF
            // pair and fails here; "a\r\r\n" has one of each, but two carriage returns, and fails
            // on the next line.
            EXPECT_EQ(crlf, lf) << "version " << m.version << " must use CR LF only";
            EXPECT_EQ(cr, lf) << m.version;
        } else {
            EXPECT_EQ(cr, 0u) << "version " << m.version << " must use LF only";
        }
    }
    // Index and version differ by one: list[0] is version 1 and list[67] is version 68.
    // Descriptions are also written to the ledger, where the runner test below compares them.
    EXPECT_EQ(list[0].description, "create_users_table");
    EXPECT_EQ(list[15].description, "create_user_preferences");
    EXPECT_EQ(list[23].description, "cleanup_default_tones");
    EXPECT_EQ(list[58].description, "remote_output_and_devices_compatibility_noop");
    EXPECT_EQ(list[62].description, "create_conversations_and_chat_messages_tables");
    EXPECT_EQ(list[66].description, "reset_title_derived_app_targets");
    EXPECT_EQ(list[67].description, "clear_placeholder_user_name");
}

// Every released text is fixed: a changed byte makes every existing database refuse to start.
TEST(MigrationList, TextChecksumsArePinned) {
    // The included file supplies the initialisers, one string per version in list order. The fixed
    // bound turns a 69th entry into a compile error, while too few entries would leave null
    // pointers at the end, so the bound, the file and the list grow together.
    static const char* const kPinned[68] = {
#include "migration_checksums.inc"
    };
    const auto list = build_database_migrations();
    ASSERT_EQ(list.size(), 68u);
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Position i pairs with version i + 1, so an entry inserted in the middle of the pinned
        // file shows up as a mismatch from that version onward.
        EXPECT_EQ(hex(migration_checksum(list[i].sql)), kPinned[i]) << "version " << list[i].version;
    }
}

// Covers a first start and a second start on the same file. Nothing in the test creates the two
// nested directories, so apply_database_migrations has to make them before it can open the
// database.
TEST(MigrationRunner, FreshDatabaseEndsAtVersion68InWalMode) {
    TempDir dir;
    const auto file = dir / "data" / "com.qorda.desktop" / "qorda.db";
    auto applied = apply_database_migrations(file);
    ASSERT_TRUE(applied) << applied.error();
    EXPECT_EQ(*applied, 68u);
    ASSERT_TRUE(std::filesystem::exists(file));
    // The pass commits without waiting for the disk; closing it checkpoints everything into the
    // database file, so no write-ahead log is left holding the migrations.
    const auto wal = std::filesystem::path(file.string() + "-wal");
    // Either state is accepted: no log file, or an empty one. The exists check comes first because
    // file_size throws for a missing path. Both must run before the connection below is opened,
    // since a connection in WAL mode can create a log file of its own.
    EXPECT_TRUE(!std::filesystem::exists(wal) || std::filesystem::file_size(wal) == 0);

    Connection c = open_rw(file);
    // SQLite stores WAL mode in the database file itself, so it lasts beyond the connection that
    // set it.
    EXPECT_EQ(std::get<std::string>(rows(c, "PRAGMA journal_mode").at(0).at(0)), "wal");
    const auto ledger = rows(c,
                             "SELECT version, description, success, checksum, execution_time, installed_on "
                             "FROM _qorda_migrations ORDER BY version");
    const auto list = build_database_migrations();
    ASSERT_EQ(ledger.size(), 68u);
    // The rows come back ordered by version, so row i describes list[i] and the two can be walked
    // together.
    for (std::size_t i = 0; i < ledger.size(); ++i) {
        EXPECT_EQ(*ledger[i].integer("version"), list[i].version);
        EXPECT_EQ(*ledger[i].text("description"), list[i].description);
        EXPECT_TRUE(*ledger[i].flag("success"));
        // The ledger keeps the raw checksum bytes of the text that was run. Later passes compare
        // them with the current text, which is why a stored migration cannot be edited afterwards.
        EXPECT_EQ(std::get<Blob>(*ledger[i].find("checksum")), migration_checksum(list[i].sql));
        // Only a lower bound is checked, because the duration differs from run to run.
        EXPECT_GE(*ledger[i].integer("execution_time"), 0);
        EXPECT_TRUE(ledger[i].text("installed_on"));
    }

    // A second start applies nothing and leaves the ledger as it was.
    auto before =
        rows(c, "SELECT version, execution_time, installed_on FROM _qorda_migrations ORDER BY version");
    // The count is of steps applied by this call, so a database already at version 68 gives 0 and
    // not 68. The connection c stays open meanwhile, so this start also runs beside another open
    // connection.
    auto again = apply_database_migrations(file);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, 0u);
    auto after =
        rows(c, "SELECT version, execution_time, installed_on FROM _qorda_migrations ORDER BY version");
    ASSERT_EQ(before.size(), after.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(*before[i].integer("execution_time"), *after[i].integer("execution_time"));
        EXPECT_EQ(*before[i].text("installed_on"), *after[i].text("installed_on"));
    }
}

struct Col {
    std::string name, type;
    // False for the TEXT primary keys too: in an ordinary SQLite table, PRIMARY KEY on a
    // non-integer column does not imply NOT NULL, and table_info reports only what was declared.
    bool notnull;
    // Holds the default as SQL source text, so a string default keeps its quotes, as in
    // "'while_active'". A column declared with DEFAULT NULL reads "NULL", which differs from ""
    // for a column with no default clause: compare last_seen_feature with agent_mode.
    std::string dflt;  // "" for none
    bool pk;
};
// An index made by CREATE INDEX. The column order is significant, and the schema test also
// requires the index not to be unique.
struct Idx {
    std::string name;
    std::vector<std::string> columns;  // "name" or "name DESC"
};

// The columns stand in table order, because the schema test compares them position by position.
// ALTER TABLE ADD COLUMN appends, so a column added that way belongs at the end of its list here.
// The map's sorted keys also supply the expected table names in the order the query returns them.
const std::map<std::string, std::vector<Col>>& final_tables() {
    static const std::map<std::string, std::vector<Col>> tables = {
        {"user_profiles",
         {{"id", "TEXT", false, "", true},
          {"name", "TEXT", true, "", false},
          {"bio", "TEXT", true, "", false},
          {"onboarded", "INTEGER", true, "0", false},
          {"preferred_microphone", "TEXT", false, "", false},
          {"play_interaction_chime", "INTEGER", true, "1", false},
          {"preferred_transcription_mode", "TEXT", false, "", false},
          {"preferred_transcription_api_key_id", "TEXT", false, "", false},
          {"preferred_post_processing_mode", "TEXT", false, "", false},
          {"preferred_post_processing_api_key_id", "TEXT", false, "", false},
          {"words_this_month", "INTEGER", true, "0", false},
          {"words_this_month_month", "TEXT", false, "", false},
          {"words_total", "INTEGER", true, "0", false},
          {"preferred_language", "TEXT", false, "", false},
          {"has_finished_tutorial", "INTEGER", true, "0", false},
          {"has_migrated_preferred_microphone", "INTEGER", true, "0", false},
          {"cohort", "TEXT", false, "", false},
          {"company", "TEXT", false, "", false},
          {"title", "TEXT", false, "", false},
          {"styling_mode", "TEXT", false, "", false},
          {"selected_tone_id", "TEXT", false, "", false},
          {"active_tone_ids", "TEXT", false, "", false},
          {"streak", "INTEGER", false, "", false},
          {"streak_recorded_at", "TEXT", false, "", false},
          {"referral_source", "TEXT", false, "", false}}},
        {"user_preferences",
         {{"user_id", "TEXT", false, "", true},
          {"transcription_mode", "TEXT", false, "", false},
          {"transcription_api_key_id", "TEXT", false, "", false},
          {"post_processing_mode", "TEXT", false, "", false},
          {"post_processing_api_key_id", "TEXT", false, "", false},
          {"active_tone_id", "TEXT", false, "", false},
          {"transcription_device", "TEXT", false, "", false},
          {"transcription_model_size", "TEXT", false, "", false},
          {"post_processing_ollama_url", "TEXT", false, "", false},
          {"post_processing_ollama_model", "TEXT", false, "", false},
          {"got_started_at", "INTEGER", false, "", false},
          {"gpu_enumeration_enabled", "INTEGER", true, "0", false},
          {"paste_keybind", "TEXT", false, "", false},
          {"agent_mode", "TEXT", false, "", false},
          {"agent_mode_api_key_id", "TEXT", false, "", false},
          {"last_seen_feature", "TEXT", false, "NULL", false},
          {"is_enterprise", "INTEGER", false, "0", false},
          {"language_switch_enabled", "INTEGER", true, "0", false},
          {"secondary_dictation_language", "TEXT", false, "", false},
          {"active_dictation_language", "TEXT", false, "", false},
          {"preferred_microphone", "TEXT", false, "", false},
          {"ignore_update_dialog", "INTEGER", true, "0", false},
          {"incognito_mode_enabled", "INTEGER", true, "0", false},
          {"incognito_mode_include_in_stats", "INTEGER", true, "0", false},
          {"dictation_pill_visibility", "TEXT", true, "'while_active'", false},
          {"additional_dictation_languages", "TEXT", false, "", false},
          {"use_new_backend", "INTEGER", true, "0", false},
          {"openclaw_gateway_url", "TEXT", false, "", false},
          {"openclaw_token", "TEXT", false, "", false},
          {"realtime_output_enabled", "INTEGER", true, "0", false},
          {"remote_output_enabled", "INTEGER", true, "0", false},
          {"remote_target_device_id", "TEXT", false, "", false},
          {"remote_receiver_port", "INTEGER", false, "", false},
          {"remote_receiver_auto_start", "INTEGER", true, "0", false},
          {"dictation_audio_dim", "REAL", false, "1.0", false},
          {"translation_target_language", "TEXT", false, "", false},
          {"translation_enabled", "INTEGER", true, "0", false}}},
        {"transcriptions",
         {{"id", "TEXT", false, "", true},
          {"transcript", "TEXT", true, "", false},
          {"timestamp", "INTEGER", true, "", false},
          {"audio_path", "TEXT", false, "", false},
          {"audio_duration_ms", "INTEGER", false, "", false},
          {"model_size", "TEXT", false, "", false},
          {"inference_device", "TEXT", false, "", false},
          {"raw_transcript", "TEXT", false, "", false},
          {"transcription_prompt", "TEXT", false, "", false},
          {"post_process_prompt", "TEXT", false, "", false},
          {"transcription_api_key_id", "TEXT", false, "", false},
          {"post_process_api_key_id", "TEXT", false, "", false},
          {"transcription_mode", "TEXT", false, "", false},
          {"post_process_mode", "TEXT", false, "", false},
          {"post_process_device", "TEXT", false, "", false},
          {"warnings_json", "TEXT", false, "", false},
          {"transcription_duration_ms", "INTEGER", false, "", false},
          {"postprocess_duration_ms", "INTEGER", false, "", false},
          {"sanitized_transcript", "TEXT", false, "", false},
          {"remote_status", "TEXT", false, "", false},
          {"remote_device_id", "TEXT", false, "", false}}},
        {"tones",
         {{"id", "TEXT", false, "", true},
          {"name", "TEXT", true, "", false},
          {"prompt_template", "TEXT", true, "", false},
          {"created_at", "INTEGER", true, "", false},
          {"sort_order", "INTEGER", true, "0", false}}},
        {"terms",
         {{"id", "TEXT", false, "", true},
          {"created_at", "INTEGER", true, "", false},
          {"created_by_user_id", "TEXT", true, "", false},
          {"source_value", "TEXT", true, "", false},
          {"destination_value", "TEXT", true, "", false},
          {"is_deleted", "INTEGER", true, "0", false},
          {"is_replacement", "INTEGER", true, "1", false}}},
        {"hotkeys",
         {{"id", "TEXT", false, "", true},
          {"action_name", "TEXT", true, "", false},
          {"keys", "TEXT", true, "", false}}},
        {"app_targets",
         {{"id", "TEXT", false, "", true},
          {"name", "TEXT", true, "", false},
          {"created_at", "TEXT", true, "", false},
          {"tone_id", "TEXT", false, "", false},
          {"icon_path", "TEXT", false, "", false},
          {"paste_keybind", "TEXT", false, "", false}}},
        {"api_keys",
         {{"id", "TEXT", false, "", true},
          {"name", "TEXT", true, "", false},
          {"provider", "TEXT", true, "", false},
          {"created_at", "INTEGER", true, "", false},
          {"salt", "TEXT", true, "", false},
          {"key_hash", "TEXT", true, "", false},
          {"key_ciphertext", "TEXT", true, "", false},
          {"key_suffix", "TEXT", false, "", false},
          {"transcription_model", "TEXT", false, "", false},
          {"post_processing_model", "TEXT", false, "", false},
          {"openrouter_config", "TEXT", false, "", false},
          {"base_url", "TEXT", false, "", false},
          {"azure_region", "TEXT", false, "", false},
          {"include_v1_path", "INTEGER", false, "1", false}}},
        {"conversations",
         {{"id", "TEXT", false, "", true},
          {"title", "TEXT", true, "", false},
          {"created_at", "INTEGER", true, "", false},
          {"updated_at", "INTEGER", true, "", false}}},
        {"chat_messages",
         {{"id", "TEXT", false, "", true},
          {"conversation_id", "TEXT", true, "", false},
          {"role", "TEXT", true, "", false},
          {"content", "TEXT", true, "", false},
          {"created_at", "INTEGER", true, "", false},
          {"metadata", "TEXT", false, "", false}}},
        {"paired_remote_devices",
         {{"id", "TEXT", false, "", true},
          {"name", "TEXT", true, "", false},
          {"platform", "TEXT", true, "", false},
          {"role", "TEXT", true, "", false},
          {"shared_secret", "TEXT", true, "", false},
          {"paired_at", "TEXT", true, "", false},
          {"last_seen_at", "TEXT", false, "", false},
          {"last_known_address", "TEXT", false, "", false},
          {"trusted", "INTEGER", true, "1", false}}},
    };
    return tables;
}

// Each table in final_tables needs a key here, even with an empty list, because the schema test
// looks it up with at(), which throws for a missing key. The indexes SQLite creates by itself for
// primary keys are left out, since the test skips them.
const std::map<std::string, std::vector<Idx>>& final_indexes() {
    static const std::map<std::string, std::vector<Idx>> indexes = {
        {"user_profiles", {}},
        {"user_preferences", {}},
        // Made at start outside the ledger (the migrations themselves leave the table without one).
        {"transcriptions", {{"idx_transcriptions_timestamp", {"timestamp"}}}},
        {"tones", {{"idx_tones_sort_order", {"sort_order"}}}},
        {"terms", {{"idx_terms_created_at", {"created_at DESC"}}, {"idx_terms_is_deleted", {"is_deleted"}}}},
        {"hotkeys", {{"idx_hotkeys_action_name", {"action_name"}}}},
        {"app_targets", {{"idx_app_targets_created_at", {"created_at"}}}},
        {"api_keys", {{"idx_api_keys_created_at", {"created_at DESC"}}}},
        {"conversations", {{"idx_conversations_updated_at", {"updated_at DESC"}}}},
        {"chat_messages", {{"idx_chat_messages_conversation_created", {"conversation_id", "created_at"}}}},
        {"paired_remote_devices", {{"idx_paired_remote_devices_paired_at", {"paired_at"}}}},
    };
    return indexes;
}

// Compares in both directions, so an extra table, column or index fails just as a missing one
// does. The rejected insert near the end fills in each NOT NULL column that has no default, which
// leaves the value 2 for onboarded as the reason for the refusal.
TEST(MigrationRunner, FinalSchemaIsExactlyTheDocumentedOne) {
    TempDir dir;
    const auto file = dir / "qorda.db";
    ASSERT_TRUE(apply_database_migrations(file));
    Connection c = open_rw(file);

    std::vector<std::string> tables;
    // SQLite's own tables and the ledger are left out, so what remains is the application's
    // schema. ORDER BY name gives the same byte order as the std::map keys for these lower-case
    // names.
    for (const Row& r :
         rows(c,
              "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
              "AND name <> '_qorda_migrations' ORDER BY name")) {
        tables.push_back(*r.text("name"));
    }
    std::vector<std::string> expected_tables;
    for (const auto& [name, _] : final_tables()) expected_tables.push_back(name);
    EXPECT_EQ(tables, expected_tables);

    for (const auto& [table, columns] : final_tables()) {
        SCOPED_TRACE(table);
        const auto info = rows(c, fmt::format("PRAGMA table_info({})", table));
        // An ASSERT, because the loop below indexes info by the positions of the expected list.
        ASSERT_EQ(info.size(), columns.size());
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const Col& want = columns[i];
            SCOPED_TRACE(want.name);
            EXPECT_EQ(*info[i].text("name"), want.name);
            EXPECT_EQ(*info[i].text("type"), want.type);
            EXPECT_EQ(*info[i].flag("notnull"), want.notnull);
            // SQLite reports NULL when a column has no default, and that is mapped to "". An
            // empty-string default cannot be mistaken for it, because it would be reported with
            // its quotes, as "''".
            EXPECT_EQ(info[i].optional_text("dflt_value")->value_or(""), want.dflt);
            // table_info gives the column's 1-based position within the primary key, or 0 outside
            // it, so any nonzero value counts as part of the key.
            EXPECT_EQ(*info[i].integer("pk") != 0, want.pk);
        }

        std::vector<std::string> got;
        for (const Row& idx : rows(c, fmt::format("PRAGMA index_list({})", table))) {
            // Origin "c" marks an index made by CREATE INDEX. The automatic index behind a TEXT
            // primary key has origin "pk" and would otherwise appear as unexpected for each of
            // these tables.
            if (*idx.text("origin") != "c") continue;
            EXPECT_FALSE(*idx.flag("unique"));
            // Each index is flattened to one string for comparison, for example
            // "idx_terms_created_at: created_at DESC" or "idx_chat_messages_conversation_created:
            // conversation_id created_at". The expected side further down must build exactly the
            // same format.
            std::string described = *idx.text("name") + ":";
            for (const Row& col : rows(c, fmt::format("PRAGMA index_xinfo({})", *idx.text("name")))) {
                // index_xinfo is used because index_info does not report the sort direction. It
                // also lists the rowid that SQLite appends to the index, with key 0 and no column
                // name, so that row has to be skipped before the name is read.
                if (!*col.flag("key")) continue;
                described += " " + *col.text("name") + (*col.flag("desc") ? " DESC" : "");
            }
            got.push_back(described);
        }
        std::vector<std::string> want;
        for (const Idx& idx : final_indexes().at(table)) {
            std::string described = idx.name + ":";
            for (const auto& col : idx.columns) described += " " + col;
            want.push_back(described);
        }
        // The order in which SQLite lists indexes is not part of the schema, so both sides are
        // sorted. The column order inside each string is kept and still counts.
        std::ranges::sort(got);
        std::ranges::sort(want);
        EXPECT_EQ(got, want);
    }

    // onboarded keeps its CHECK; chat messages cascade from their conversation.
    EXPECT_FALSE(c.execute("INSERT INTO user_profiles (id, name, bio, onboarded) VALUES ('u', '', '', 2)"));
    const auto fks = rows(c, "PRAGMA foreign_key_list(chat_messages)");
    ASSERT_EQ(fks.size(), 1u);
    EXPECT_EQ(*fks[0].text("table"), "conversations");
    EXPECT_EQ(*fks[0].text("from"), "conversation_id");
    EXPECT_EQ(*fks[0].text("to"), "id");
    EXPECT_EQ(*fks[0].text("on_delete"), "CASCADE");
    // The query has no type filter, so it catches tables and indexes alike: none of these names
    // may remain at the final version.
    EXPECT_TRUE(rows(c,
                     "SELECT name FROM sqlite_master WHERE name IN ('users', 'tones_new', "
                     "'user_preferences_new', 'idx_tones_is_system')")
                    .empty());
}

// Stops at version 15, just before user_preferences is created, seeds profiles, then runs the
// remaining 53 steps. The values are read at version 68, so the later steps that touch the table
// must preserve the copied data as well.
TEST(MigrationSteps, Version16CopiesProfilePreferences) {
    TempDir dir;
    Connection c = open_rw(dir / "qorda.db");
    migrate_to(c, 15);
    // One profile has all four preferences set, with distinct key ids so that swapped columns
    // would show. The other has none, to prove that it still gets a preferences row.
    exec(c,
         "INSERT INTO user_profiles (id, name, bio, preferred_transcription_mode, "
         "preferred_transcription_api_key_id, "
         "preferred_post_processing_mode, preferred_post_processing_api_key_id) "
         "VALUES ('local-user-id', 'A', '', 'cloud', 'k1', 'local', 'k2');"
         "INSERT INTO user_profiles (id, name, bio) VALUES ('plain', 'B', '');");
    // The whole list is passed again, not just the remainder: the pass compares the recorded
    // versions with it and runs only those that are not in the ledger.
    ASSERT_TRUE(run_migration_pass(c, build_database_migrations()));
    const auto prefs = rows(c, "SELECT * FROM user_preferences ORDER BY user_id");
    ASSERT_EQ(prefs.size(), 2u);
    EXPECT_EQ(*prefs[0].text("user_id"), "local-user-id");
    EXPECT_EQ(*prefs[0].optional_text("transcription_mode"), "cloud");
    EXPECT_EQ(*prefs[0].optional_text("transcription_api_key_id"), "k1");
    EXPECT_EQ(*prefs[0].optional_text("post_processing_mode"), "local");
    EXPECT_EQ(*prefs[0].optional_text("post_processing_api_key_id"), "k2");
    EXPECT_EQ(*prefs[1].text("user_id"), "plain");
    for (const char* col : {"transcription_mode", "transcription_api_key_id", "post_processing_mode",
                            "post_processing_api_key_id"}) {
        // The inner value is an optional, so this demands SQL NULL; an empty string would fail.
        EXPECT_EQ(*prefs[1].optional_text(col), std::nullopt) << col;
    }
    // The profile keeps its old columns.
    EXPECT_EQ(*rows(c, "SELECT preferred_transcription_mode FROM user_profiles WHERE id = 'local-user-id'")
                   .at(0)
                   .text("preferred_transcription_mode"),
              "cloud");
}

// Seeds two system tones and one user tone at version 23, where is_system and
// has_created_initial_tones still exist, and checks that the rows worth keeping survive while both
// columns go.
TEST(MigrationSteps, Version24KeepsOnlyUserTonesAndPreferences) {
    TempDir dir;
    Connection c = open_rw(dir / "qorda.db");
    migrate_to(c, 23);
    // The values are picked to expose a lossy copy: 1700000000123 does not fit in 32 bits, and
    // sort_order 7 is neither the column default of 0 nor the position the row would get by
    // renumbering.
    exec(c,
         "INSERT INTO tones (id, name, prompt_template, is_system, created_at, sort_order) VALUES "
         "('sys-1', 'Formal', 'p1', 1, 10, 0), ('sys-2', 'Casual', 'p2', 1, 11, 1), "
         "('mine', 'Pirate', 'Talk like {x}', 0, 1700000000123, 7);"
         "INSERT INTO user_preferences (user_id, transcription_mode, active_tone_id, "
         "has_created_initial_tones) "
         "VALUES ('u1', 'cloud', 'mine', 1);");
    ASSERT_TRUE(run_migration_pass(c, build_database_migrations()));
    const auto tones = rows(c, "SELECT * FROM tones");
    // Exactly one row also shows that no later migration adds tones of its own.
    ASSERT_EQ(tones.size(), 1u);
    EXPECT_EQ(*tones[0].text("id"), "mine");
    EXPECT_EQ(*tones[0].text("name"), "Pirate");
    EXPECT_EQ(*tones[0].text("prompt_template"), "Talk like {x}");
    EXPECT_EQ(*tones[0].integer("created_at"), 1700000000123);
    EXPECT_EQ(*tones[0].integer("sort_order"), 7);
    // find returns a null pointer when the row has no such column, which is different from a
    // column holding NULL. With SELECT * this shows that the column itself is gone.
    EXPECT_EQ(tones[0].find("is_system"), nullptr);
    const auto prefs = rows(c, "SELECT * FROM user_preferences");
    ASSERT_EQ(prefs.size(), 1u);
    EXPECT_EQ(*prefs[0].optional_text("transcription_mode"), "cloud");
    EXPECT_EQ(*prefs[0].optional_text("active_tone_id"), "mine");
    EXPECT_EQ(prefs[0].find("has_created_initial_tones"), nullptr);
}

// The three rows separate the two conditions: a target is removed only when it has neither a tone
// nor a paste keybind. If the step looked at tone_id alone, 'keybind-only' would vanish too.
TEST(MigrationSteps, Version67DropsOnlyUnconfiguredAppTargets) {
    TempDir dir;
    Connection c = open_rw(dir / "qorda.db");
    migrate_to(c, 66);
    exec(c,
         "INSERT INTO app_targets (id, name, created_at, tone_id, paste_keybind) VALUES "
         "('tone-only', 'A', '2026-01-01T00:00:00Z', 't1', NULL), "
         "('keybind-only', 'B', '2026-01-01T00:00:00Z', NULL, 'ctrl+shift+v'), "
         "('neither', 'C', '2026-01-01T00:00:00Z', NULL, NULL);");
    ASSERT_TRUE(run_migration_pass(c, build_database_migrations()));
    std::vector<std::string> ids;
    for (const Row& r : rows(c, "SELECT id FROM app_targets ORDER BY id")) ids.push_back(*r.text("id"));
    EXPECT_EQ(ids, (std::vector<std::string>{"keybind-only", "tone-only"}));
}

// The step must match both the id and the exact name. 'other' shares the name but not the id, and
// the second database has the id with a name that differs in case; both have to come through
// unchanged.
TEST(MigrationSteps, Version68ClearsOnlyTheExactPlaceholderName) {
    TempDir dir;
    Connection c = open_rw(dir / "qorda.db");
    migrate_to(c, 67);
    exec(c,
         "INSERT INTO user_profiles (id, name, bio) VALUES "
         "('local-user-id', 'Local User', ''), ('other', 'Local User', '');");
    ASSERT_TRUE(run_migration_pass(c, build_database_migrations()));
    // The cleared name is an empty string, not NULL, because user_profiles.name is declared NOT
    // NULL.
    EXPECT_EQ(*rows(c, "SELECT name FROM user_profiles WHERE id = 'local-user-id'").at(0).text("name"), "");
    EXPECT_EQ(*rows(c, "SELECT name FROM user_profiles WHERE id = 'other'").at(0).text("name"), "Local User");

    // A second database is needed because id is the primary key, so one table cannot hold two
    // 'local-user-id' rows.
    TempDir dir2;
    Connection d = open_rw(dir2 / "qorda.db");
    migrate_to(d, 67);
    exec(d, "INSERT INTO user_profiles (id, name, bio) VALUES ('local-user-id', 'local user', '');");
    ASSERT_TRUE(run_migration_pass(d, build_database_migrations()));
    EXPECT_EQ(*rows(d, "SELECT name FROM user_profiles").at(0).text("name"), "local user");
}

TEST(MigrationRunner, RefusesALedgerVersionItDoesNotKnowAndChangesNothing) {
    TempDir dir;
    Connection c = open_rw(dir / "qorda.db");
    // Builds a ledger by hand with a single version one past the end of the list, as a newer build
    // would leave behind. Once the list itself reaches 69, this number and the expected message
    // have to move up.
    exec(c,
         "CREATE TABLE _qorda_migrations (version BIGINT PRIMARY KEY, description TEXT NOT NULL, "
         "installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, success BOOLEAN NOT NULL, "
         "checksum BLOB NOT NULL, execution_time BIGINT NOT NULL);"
         "INSERT INTO _qorda_migrations (version, description, success, checksum, execution_time) "
         "VALUES (69, 'from_the_future', TRUE, x'00', 5);");
    auto result = run_migration_pass(c, build_database_migrations());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              "migration 69 was previously applied but is missing in the resolved migrations");
    // The missing table shows that the refusal came before the pending steps were run, even though
    // versions 1 to 68 are all absent from this ledger.
    EXPECT_TRUE(rows(c, "SELECT name FROM sqlite_master WHERE name = 'user_profiles'").empty());
}

TEST(MigrationRunner, RefusesAModifiedText) {
    // The change is a plain function pointer, so the lambdas below must stay without captures to
    // convert to it.
    struct Case {
        const char* what;
        std::string (*change)(std::string);
    };
    const Case cases[] = {
        {"one character",
         [](std::string s) {
             // Turns the first "TEXT" into "tEXT". SQLite ignores the case of type names, so the
             // SQL means the same; the refusal comes from the bytes alone. The chosen migration
             // must contain that word for the index to be valid.
             s[s.find("TEXT")] = 't';
             return s;
         }},
        {"only line ends",
         [](std::string s) {
             // Dropping the carriage returns turns CR LF into LF. This changes something only
             // because version 3 is among the first 64; on a text that already uses LF the copy
             // would be identical and nothing would be refused.
             std::string out;
             for (char ch : s)
                 if (ch != '\r') out += ch;
             return out;
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TempDir dir;
        Connection c = open_rw(dir / "qorda.db");
        // Every version is already applied, so the refusal below shows that recorded steps are
        // verified even when none is pending.
        migrate_to(c, 68);
        auto list = build_database_migrations();
        list[2].sql = k.change(list[2].sql);
        auto result = run_migration_pass(c, list);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "migration 3 was previously applied but has been modified");
    }
}

TEST(MigrationRunner, RefusesAHalfAppliedMigration) {
    TempDir dir;
    Connection c = open_rw(dir / "qorda.db");
    migrate_to(c, 10);
    // Imitates a step that was started but never marked complete. The row exists, yet it must not
    // count as applied, and the pass must not simply go on with version 11.
    exec(c, "UPDATE _qorda_migrations SET success = FALSE WHERE version = 10");
    auto result = run_migration_pass(c, build_database_migrations());
    ASSERT_FALSE(result);
    // Only parts of the message are fixed: it has to name the version and the ledger table, so
    // that a reader knows which row to look at.
    EXPECT_NE(result.error().find("migration 10"), std::string::npos) << result.error();
    EXPECT_NE(result.error().find("_qorda_migrations"), std::string::npos) << result.error();
}

TEST(MigrationRunner, FailingStepIsRolledBackAndRetriedNextTime) {
    TempDir dir;
    Connection c = open_rw(dir / "qorda.db");
    migrate_to(c, 2);
    auto list = build_database_migrations();
    // Cuts the list so that the broken version 3 is the only pending step.
    list.resize(3);
    // The first statement succeeds and the second fails, so half_done would stay behind if the
    // step were not undone as a whole. SQLite can roll back CREATE TABLE inside a transaction.
    list[2].sql = "CREATE TABLE half_done (id INTEGER);\nINSERT INTO nowhere VALUES (1);\n";
    auto result = run_migration_pass(c, list);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              "while executing migration 3: error returned from database: (code: 1) no such table: nowhere");
    EXPECT_TRUE(rows(c, "SELECT name FROM sqlite_master WHERE name = 'half_done'").empty());
    // Version 3 must leave no row. A recorded checksum of the broken text would make the retry
    // below fail as a modified migration.
    EXPECT_EQ(rows(c, "SELECT version FROM _qorda_migrations").size(), 2u);

    auto retried = run_migration_pass(c, build_database_migrations());
    ASSERT_TRUE(retried) << retried.error();
    // 68 versions less the 2 already applied.
    EXPECT_EQ(*retried, 66u);
}

// The history index lives outside the ledger: a file of the 68 migrations alone gains it at the
// next start with its ledger untouched, the ledger still satisfies the plain pass afterwards (the
// file opens in a build without the index), and the history's page query walks the index instead
// of sorting the whole table.
TEST(IndexesOutsideLedger, AFileWithoutTheHistoryIndexGainsItAndKeepsItsLedger) {
    TempDir dir;
    const auto file = dir / "qorda.db";
    {
        Connection c = open_rw(file);
        // Runs the migrations through run_migration_pass alone, which does not create the history
        // index. The block then closes the connection, so the file is complete before the start
        // under test.
        migrate_to(c, 68);
        exec(c, "INSERT INTO transcriptions (id, transcript, timestamp) VALUES ('a', 'x', 1), ('b', 'y', 2)");
        // SQLite records NULL as the sql of its automatic indexes, so this condition hides the one
        // behind the primary key and leaves only explicitly created indexes.
        EXPECT_TRUE(
            rows(c,
                 "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'transcriptions' "
                 "AND sql IS NOT NULL")
                .empty());
    }
    const std::string_view ledger_sql =
        "SELECT version, description, installed_on, success, hex(checksum) AS checksum, execution_time "
        "FROM _qorda_migrations ORDER BY version";
    std::vector<Row> ledger_before;
    {
        Connection c = open_rw(file);
        // The rows are used after this connection has closed, so they have to own their values.
        ledger_before = rows(c, ledger_sql);
    }
    ASSERT_EQ(ledger_before.size(), 68u);

    auto applied = apply_database_migrations(file);
    ASSERT_TRUE(applied) << applied.error();
    // Creating the index is not counted: the result covers ledger migrations only.
    EXPECT_EQ(*applied, 0u);

    Connection c = open_rw(file);
    const auto index = rows(c, "PRAGMA index_info(idx_transcriptions_timestamp)");
    // index_info returns one row per indexed column and none for an unknown name, so this checks
    // both that the index exists and that it has a single column.
    ASSERT_EQ(index.size(), 1u);
    EXPECT_EQ(*index[0].text("name"), "timestamp");
    const auto ledger_after = rows(c, ledger_sql);
    ASSERT_EQ(ledger_after.size(), ledger_before.size());
    for (std::size_t i = 0; i < ledger_after.size(); ++i)
        for (const char* col : {"version", "description", "installed_on", "checksum", "execution_time"})
            EXPECT_TRUE(*ledger_after[i].find(col) == *ledger_before[i].find(col)) << col << " of row " << i;
    EXPECT_EQ(rows(c, "SELECT id FROM transcriptions ORDER BY id").size(), 2u);

    auto plain = run_migration_pass(c, build_database_migrations());
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_EQ(*plain, 0u);

    std::string plan;
    for (const Row& r : rows(c,
                             "EXPLAIN QUERY PLAN SELECT id FROM transcriptions ORDER BY timestamp DESC "
                             "LIMIT 50 OFFSET 10"))
        plan += *r.text("detail") + "\n";
    // The index is ascending, but SQLite can walk it backwards to satisfy ORDER BY timestamp DESC,
    // so the page query stops after 60 entries: 10 skipped and 50 returned.
    EXPECT_NE(plan.find("idx_transcriptions_timestamp"), std::string::npos) << plan;
    // SQLite's plan says "USE TEMP B-TREE FOR ORDER BY" when it has to sort the rows itself, so
    // that text must not appear.
    EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;

    // A second start changes nothing.
    auto again = apply_database_migrations(file);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(rows(c,
                   "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'transcriptions' "
                   "AND sql IS NOT NULL")
                  .size(),
              1u);
}

// Ties the migration path to the pool: the URL made from the same path must lead to the same file.
// A pool on another database would have no ledger table, and the query would fail.
TEST(MigrationRunner, ThePoolFindsTheMigratedFile) {
    TempDir dir;
    const auto file = dir / "qorda.db";
    ASSERT_TRUE(apply_database_migrations(file));
    auto pool = open_database_pool(database_url(file));
    ASSERT_TRUE(pool);
    auto max = pool->fetch_optional("SELECT max(version) AS v FROM _qorda_migrations");
    // Two layers are tested: the query succeeded, and it returned a row. max() gives one row even
    // on an empty table, with NULL in it, so the value still has to be checked afterwards.
    ASSERT_TRUE(max && *max);
    EXPECT_EQ(*(*max)->integer("v"), 68);
}

}  // namespace
}  // namespace qorda::db
