// The stored-data commands through qorda-probe, as the page sees them: one table of cases per
// family (create, list with its ordering, update, delete), the access layer's error texts, rows
// with odd column types written by other programs, and the database file as it is left.
#include <gtest/gtest.h>

#include <regex>

#include "../support/probe_home.hpp"
#include "db/sqlite.hpp"
#include "json/value.hpp"

using qorda::testing::ProbeHome;
namespace db = qorda::db;

namespace {

// Each call opens its own read-write connection to the probe's database file, so a test can leave
// values there that the commands themselves would not write. The ASSERT macros need a void
// function, and they return from this helper alone: after a failed script the calling test goes
// on, with the failure recorded.
void sql(const ProbeHome& probe, const std::string& script) {
    auto c = db::Connection::open(probe.database(), db::OpenMode::ReadWrite);
    ASSERT_TRUE(c) << c.error().message;
    auto done = c->execute_script(script);
    ASSERT_TRUE(done) << done.error().message;
}

// Reads the file directly, past the commands, so a test can tell what is stored from what is
// answered. EXPECT stands here because ASSERT cannot be used in a function that returns a value. A
// failed select is recorded and gives an empty vector, the same as a select that matches nothing.
std::vector<db::Row> query(const ProbeHome& probe, const std::string& select) {
    auto c = db::Connection::open(probe.database(), db::OpenMode::ReadOnly);
    EXPECT_TRUE(c);
    auto rows = c->fetch_all(select);
    EXPECT_TRUE(rows) << rows.error().message;
    return rows ? *rows : std::vector<db::Row>{};
}

// Flattens a column value for string comparison: integer 1 becomes "1", SQL NULL becomes "NULL",
// and a type other than text or integer, such as a REAL, becomes "?". Integer 1 and text '1'
// therefore look alike here, so a check that depends on the column type has to look into the
// variant itself.
std::string text_at(const db::Row& row, std::size_t i) {
    const auto& v = row.at(i);
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    if (const auto* n = std::get_if<std::int64_t>(&v)) return std::to_string(*n);
    return std::holds_alternative<std::monostate>(v) ? "NULL" : "?";
}

// A probe run that has made the database, so a test can write rows before the next run.
void create_database(const ProbeHome& probe) { probe.answers({R"({"cmd":"tone_list"})"}); }

// The size check comes first because the loop indexes got by want's length. The number in the
// failure message is the zero-based position of the request in the list sent.
void expect_answers(const std::vector<std::string>& got, const std::vector<std::string>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << "request " << i;
}

}  // namespace

// Sort order decides first and creation time breaks ties: a (0, 10) and b (0, 20) come before d
// (1, 30), and c (2, 5) is last although it is the oldest. b is sent before a, so plain insertion
// order would not pass.
TEST(StoredCommands, TonesKeepTheirCreationTimeAndListBySortOrderThenAge) {
    ProbeHome probe;
    // All requests go through one probe call and build on each other, so moving one changes the
    // answers after it.
    auto out = probe.answers({
        R"({"cmd":"tone_upsert","args":{"tone":{"id":"b","name":"B","promptTemplate":"pb","createdAt":20,"sortOrder":0}}})",
        R"({"cmd":"tone_upsert","args":{"tone":{"id":"c","name":"C","promptTemplate":"pc","createdAt":5,"sortOrder":2}}})",
        R"({"cmd":"tone_upsert","args":{"tone":{"id":"a","name":"A","promptTemplate":"pa","createdAt":10,"sortOrder":0}}})",
        R"({"cmd":"tone_upsert","args":{"tone":{"id":"d","name":"D","promptTemplate":"pd","createdAt":30,"sortOrder":1}}})",
        // An existing id keeps its stored creation time whatever it is sent with.
        R"({"cmd":"tone_upsert","args":{"tone":{"id":"d","name":"D2","promptTemplate":"pd2","createdAt":999,"sortOrder":1}}})",
        R"({"cmd":"tone_list"})",
        R"({"cmd":"tone_get","args":{"id":"c"}})",
        R"({"cmd":"tone_get","args":{"id":"zzz"}})",
        R"({"cmd":"tone_delete","args":{"id":"c"}})",
        R"({"cmd":"tone_delete","args":{"id":"c"}})",
        R"({"cmd":"tone_upsert","args":{"tone":{"id":"e","name":"E","promptTemplate":"pe","createdAt":1}}})",
        R"({"cmd":"tone_list","args":{"unused":true}})",
    });
    // The second save of d answers with 30, not the 999 it was sent, so a tone's answer shows the
    // creation time that is kept. Deleting c twice gives null both times, as does getting an
    // unknown id. The tone e lacks sortOrder and is refused, so it is missing from the last list;
    // the unknown argument of that list call is ignored.
    expect_answers(
        out,
        {
            R"({"ok":{"id":"b","name":"B","promptTemplate":"pb","createdAt":20,"sortOrder":0}})",
            R"({"ok":{"id":"c","name":"C","promptTemplate":"pc","createdAt":5,"sortOrder":2}})",
            R"({"ok":{"id":"a","name":"A","promptTemplate":"pa","createdAt":10,"sortOrder":0}})",
            R"({"ok":{"id":"d","name":"D","promptTemplate":"pd","createdAt":30,"sortOrder":1}})",
            R"({"ok":{"id":"d","name":"D2","promptTemplate":"pd2","createdAt":30,"sortOrder":1}})",
            R"({"ok":[{"id":"a","name":"A","promptTemplate":"pa","createdAt":10,"sortOrder":0},{"id":"b","name":"B","promptTemplate":"pb","createdAt":20,"sortOrder":0},{"id":"d","name":"D2","promptTemplate":"pd2","createdAt":30,"sortOrder":1},{"id":"c","name":"C","promptTemplate":"pc","createdAt":5,"sortOrder":2}]})",
            R"({"ok":{"id":"c","name":"C","promptTemplate":"pc","createdAt":5,"sortOrder":2}})",
            R"({"ok":null})",
            R"({"ok":null})",
            R"({"ok":null})",
            R"({"err":"invalid args `tone` for command `tone_upsert`: missing field `sortOrder`"})",
            R"({"ok":[{"id":"a","name":"A","promptTemplate":"pa","createdAt":10,"sortOrder":0},{"id":"b","name":"B","promptTemplate":"pb","createdAt":20,"sortOrder":0},{"id":"d","name":"D2","promptTemplate":"pd2","createdAt":30,"sortOrder":1}]})",
        });
    // Counts rows, not values: saving d twice must leave one row. The kept time of 30 is already
    // pinned by the answers above.
    EXPECT_EQ(query(probe, "SELECT created_at FROM tones WHERE id = 'd'").size(), 1u);
}

// Zero and a negative number are the two ways a creation time can fail to be positive, and both
// must be replaced by the current time.
TEST(StoredCommands, ANewToneWithoutAPositiveCreationTimeGetsTheClock) {
    ProbeHome probe;
    // Read before the requests are sent, in milliseconds like createdAt, so a time taken while
    // they are handled cannot be smaller. There is no upper bound to check against.
    const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    auto out = probe.answers({
        R"({"cmd":"tone_upsert","args":{"tone":{"id":"z","name":"Z","promptTemplate":"p","createdAt":0,"sortOrder":0}}})",
        R"({"cmd":"tone_upsert","args":{"tone":{"id":"m","name":"M","promptTemplate":"p","createdAt":-5,"sortOrder":0}}})",
    });
    // Without this check an empty output would skip the loop and let the test pass.
    ASSERT_EQ(out.size(), 2u);
    for (const auto& line : out) {
        auto v = qorda::json::parse(line);
        ASSERT_TRUE(v) << line;
        const auto* tone = v->find("ok");
        ASSERT_TRUE(tone) << line;
        // The cast makes the value signed like before, so the comparison below does not mix signed
        // and unsigned integers.
        const auto created = static_cast<std::int64_t>(tone->find("createdAt")->as_pos_int());
        EXPECT_GE(created, before);
    }
}

TEST(StoredCommands, TermsAreListedNewestFirstAndDeletedSoftly) {
    ProbeHome probe;
    // Builds the JSON for both requests and expected answers, so its key order must be the order
    // in which the program writes a term. The deleted argument is pasted in without quotes and has
    // to be the bare word true or false.
    auto term = [](const char* id, int at, const char* deleted) {
        return std::string(R"({"id":")") + id + R"(","createdAt":)" + std::to_string(at) +
               R"(,"createdByUserId":"u","sourceValue":"s","destinationValue":"d","isReplacement":true,"isDeleted":)" +
               deleted + "}";
    };
    // The term "gone" is created already deleted and stays out of the first list; the later update
    // with isDeleted false brings it back. Deleting t3 hides it but keeps its row, which is why
    // creating t3 again must collide.
    auto out = probe.answers({
        R"({"cmd":"term_create","args":{"term":)" + term("t1", 1, "false") + "}}",
        R"({"cmd":"term_create","args":{"term":)" + term("t3", 3, "false") + "}}",
        R"({"cmd":"term_create","args":{"term":)" + term("t2", 2, "false") + "}}",
        R"({"cmd":"term_create","args":{"term":)" + term("gone", 9, "true") + "}}",
        R"({"cmd":"term_list"})",
        R"({"cmd":"term_delete","args":{"id":"t3"}})",
        R"({"cmd":"term_create","args":{"term":)" + term("t3", 3, "false") + "}}",
        // The answer is what was sent; the stored creation time stays.
        R"({"cmd":"term_update","args":{"term":)" + term("gone", 77, "false") + "}}",
        R"({"cmd":"term_list"})",
        R"({"cmd":"term_update","args":{"term":)" + term("nobody", 1, "false") + "}}",
        R"({"cmd":"term_delete","args":{"id":"nobody"}})",
    });
    // In the second list "gone" leads with its stored time 9, ahead of 2 and 1, although the
    // update sent 77 and was answered with 77. Updating or deleting the unknown id "nobody" is no
    // error; the update just echoes what was sent.
    expect_answers(
        out, {
                 R"({"ok":)" + term("t1", 1, "false") + "}",
                 R"({"ok":)" + term("t3", 3, "false") + "}",
                 R"({"ok":)" + term("t2", 2, "false") + "}",
                 R"({"ok":)" + term("gone", 9, "true") + "}",
                 R"({"ok":[)" + term("t3", 3, "false") + "," + term("t2", 2, "false") + "," +
                     term("t1", 1, "false") + "]}",
                 R"({"ok":null})",
                 R"({"err":"error returned from database: (code: 1555) UNIQUE constraint failed: terms.id"})",
                 R"({"ok":)" + term("gone", 77, "false") + "}",
                 R"({"ok":[)" + term("gone", 9, "false") + "," + term("t2", 2, "false") + "," +
                     term("t1", 1, "false") + "]}",
                 R"({"ok":)" + term("nobody", 1, "false") + "}",
                 R"({"ok":null})",
             });
    // The soft-deleted row is still there; a flag of 2 written by another program reads as true.
    EXPECT_EQ(text_at(query(probe, "SELECT is_deleted FROM terms WHERE id = 't3'").at(0), 0), "1");
    // Any non-zero is_deleted hides a row, so the 5 takes t1 out of the list. t2 stays and must
    // now read as not being a replacement.
    sql(probe,
        "UPDATE terms SET is_replacement = 2, is_deleted = 5 WHERE id = 't1'; "
        "UPDATE terms SET is_replacement = 0 WHERE id = 't2'");
    auto listed = probe.answers({R"({"cmd":"term_list"})"});
    // The helper writes isReplacement as true in every term, so the expected text for t2 is made
    // by flipping that one flag. "nobody" is absent here, which shows that its earlier update did
    // not insert a row.
    EXPECT_EQ(listed.at(0),
              R"({"ok":[)" + term("gone", 9, "false") + "," +
                  std::regex_replace(term("t2", 2, "false"), std::regex("\"isReplacement\":true"),
                                     "\"isReplacement\":false") +
                  "]}");
}

// Action names compare by byte value, so "Zoom" sorts before "agent": upper-case Z is 0x5A and
// lower-case a is 0x61. A case-insensitive order would put it last.
TEST(StoredCommands, HotkeysListByActionThenIdAndKeepTheirKeysAsJsonText) {
    ProbeHome probe;
    auto out = probe.answers({
        R"({"cmd":"hotkey_save","args":{"hotkey":{"id":"h2","actionName":"dictate","keys":["ControlLeft","Space"]}}})",
        R"({"cmd":"hotkey_save","args":{"hotkey":{"id":"h1","actionName":"dictate","keys":[]}}})",
        R"({"cmd":"hotkey_save","args":{"hotkey":{"id":"h3","actionName":"agent","keys":["Quote\"","Ä"]}}})",
        R"({"cmd":"hotkey_save","args":{"hotkey":{"id":"h4","actionName":"zoom","keys":["F1"]}}})",
        R"({"cmd":"hotkey_save","args":{"hotkey":{"id":"h4","actionName":"Zoom","keys":["F2"]}}})",
        R"({"cmd":"hotkey_list"})",
        R"({"cmd":"hotkey_delete","args":{"id":"h4"}})",
        R"({"cmd":"hotkey_delete","args":{"id":"h4"}})",
    });
    ASSERT_EQ(out.size(), 8u);
    // This is the list after five saves. h4 appears once, with the action and keys of its second
    // save, and h1 precedes h2 under the same action although it was saved later.
    EXPECT_EQ(
        out[5],
        R"({"ok":[{"id":"h4","actionName":"Zoom","keys":["F2"]},{"id":"h3","actionName":"agent","keys":["Quote\"","Ä"]},{"id":"h1","actionName":"dictate","keys":[]},{"id":"h2","actionName":"dictate","keys":["ControlLeft","Space"]}]})");
    // The second delete of h4 finds no row and still succeeds.
    EXPECT_EQ(out[7], R"({"ok":null})");
    // Ordered by id, the rows are h1, h2 and h3; h4 is gone for good, since hotkeys are removed
    // and not flagged as terms are.
    auto rows = query(probe, "SELECT id, keys FROM hotkeys ORDER BY id");
    ASSERT_EQ(rows.size(), 3u);
    // An empty key list is stored as an empty JSON array, not as NULL or empty text.
    EXPECT_EQ(text_at(rows[0], 1), "[]");
    EXPECT_EQ(text_at(rows[1], 1), R"(["ControlLeft","Space"])");
    EXPECT_EQ(text_at(rows[2], 1), R"(["Quote\"","Ä"])");

    // The new value is valid JSON but a string instead of an array. One such row makes the whole
    // list fail, not just its own entry. The test pins the start of the message and leaves the
    // parser's wording open.
    sql(probe, R"(UPDATE hotkeys SET keys = '"Space"' WHERE id = 'h1')");
    auto broken = probe.answers({R"({"cmd":"hotkey_list"})"});
    EXPECT_TRUE(broken.at(0).starts_with(R"({"err":"error occurred while decoding: )")) << broken.at(0);
}

// The command's parameter is itself called args, hence the doubled key in the requests and the
// name in the error text.
TEST(StoredCommands, ApplicationTargetsKeepTheirFirstCreationTimeAndListNewestFirst) {
    ProbeHome probe;
    // The third request saves "code" again without iconPath and pasteKeybind. An upsert replaces
    // the row's optional fields instead of merging them, so both must come back null, while the
    // creation time survives.
    auto out = probe.answers({
        R"({"cmd":"app_target_upsert","args":{"args":{"id":"code","name":"Code","toneId":"t1","iconPath":"/i.png","pasteKeybind":"ctrl+shift+v"}}})",
        R"({"cmd":"app_target_upsert","args":{"args":{"id":"term","name":"Terminal"}}})",
        R"({"cmd":"app_target_upsert","args":{"args":{"id":"code","name":"VS Code","toneId":null}}})",
        R"({"cmd":"app_target_upsert","args":{"args":{"id":"x"}}})",
        R"({"cmd":"app_target_delete","args":{"id":"nothing"}})",
    });
    ASSERT_EQ(out.size(), 5u);
    // Accepts a UTC time written with the offset +00:00, not Z, and a fraction that is either
    // absent or has 3, 6 or 9 digits. A clock value that falls on a whole second must not break
    // the test.
    const std::regex stamp(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)");
    std::vector<std::string> created;
    // The first three answers carry a target; the fourth is an error and the fifth is null, so
    // neither has a createdAt to read.
    for (int i : {0, 1, 2}) {
        auto v = qorda::json::parse(out[i]);
        ASSERT_TRUE(v && v->find("ok")) << out[i];
        created.push_back(v->find("ok")->find("createdAt")->as_string());
        EXPECT_TRUE(std::regex_match(created.back(), stamp)) << created.back();
    }
    // Equal as text, so the second save of "code" returned the first stamp unchanged, not a
    // reformatted or fresh one.
    EXPECT_EQ(created[2], created[0]);
    EXPECT_EQ(out[2], R"({"ok":{"id":"code","name":"VS Code","createdAt":")" + created[0] +
                          R"(","toneId":null,"iconPath":null,"pasteKeybind":null}})");
    EXPECT_EQ(out[3],
              R"({"err":"invalid args `args` for command `app_target_upsert`: missing field `name`"})");
    EXPECT_EQ(out[4], R"({"ok":null})");

    // Newest first by the stored text; deleting a tone leaves the target's tone id alone.
    sql(probe,
        "UPDATE app_targets SET created_at = '2025-01-01T00:00:00+00:00' WHERE id = 'code'; "
        "UPDATE app_targets SET created_at = '2025-06-01T00:00:00.5+00:00', tone_id = 't9' WHERE id = "
        "'term'");
    // The delete runs before the list in the same probe call, so the list shows what is left after
    // it.
    auto listed =
        probe.answers({R"({"cmd":"tone_delete","args":{"id":"t9"}})", R"({"cmd":"app_target_list"})"});
    // The one-digit fraction .5 is not a form the stamp pattern above accepts, yet it comes back
    // exactly as stored: the text is passed through without being parsed and formatted again.
    EXPECT_EQ(
        listed.at(1),
        R"({"ok":[{"id":"term","name":"Terminal","createdAt":"2025-06-01T00:00:00.5+00:00","toneId":"t9","iconPath":null,"pasteKeybind":null},{"id":"code","name":"VS Code","createdAt":"2025-01-01T00:00:00+00:00","toneId":null,"iconPath":null,"pasteKeybind":null}]})");
}

TEST(StoredCommands, ConversationsAndTheirMessages) {
    ProbeHome probe;
    // createdAt is 1 for every conversation built here, so the order of the lists can come only
    // from updatedAt.
    auto conv = [](const char* id, int updated) {
        return std::string(R"({"id":")") + id + R"(","title":"T )" + id + R"(","createdAt":1,"updatedAt":)" +
               std::to_string(updated) + "}";
    };
    // The metadata argument is pasted in as raw JSON, so callers pass either null or a complete
    // quoted string with its inner quotes escaped. Metadata is thus a string that happens to hold
    // JSON, not a nested object.
    auto msg = [](const char* id, const char* conv_id, int at, const char* metadata) {
        return std::string(R"({"id":")") + id + R"(","conversationId":")" + conv_id +
               R"(","role":"user","content":"c )" + id + R"(","createdAt":)" + std::to_string(at) +
               R"(,"metadata":)" + metadata + "}";
    };
    // The conversations come first because a message must name an existing one; "orphan" names
    // none and is refused. The messages of a are created as 30, 10, 20, so their later order
    // cannot be that of insertion.
    auto out = probe.answers({
        R"({"cmd":"conversation_list"})",
        R"({"cmd":"conversation_create","args":{"conversation":)" + conv("a", 5) + "}}",
        R"({"cmd":"conversation_create","args":{"conversation":)" + conv("b", 9) + "}}",
        R"({"cmd":"conversation_create","args":{"conversation":)" + conv("c", 7) + "}}",
        R"({"cmd":"conversation_create","args":{"conversation":)" + conv("c", 1) + "}}",
        R"({"cmd":"conversation_list"})",
        R"({"cmd":"chat_message_create","args":{"message":)" + msg("m30", "a", 30, "null") + "}}",
        R"({"cmd":"chat_message_create","args":{"message":)" + msg("m10", "a", 10, R"("{\"k\":1}")") + "}}",
        R"({"cmd":"chat_message_create","args":{"message":)" + msg("m20", "a", 20, "null") + "}}",
        R"({"cmd":"chat_message_create","args":{"message":)" + msg("mb", "b", 1, "null") + "}}",
        R"({"cmd":"chat_message_create","args":{"message":)" + msg("orphan", "nope", 1, "null") + "}}",
        R"({"cmd":"chat_message_list","args":{"conversationId":"a"}})",
        // Only content and metadata change; the answer carries what was sent.
        R"({"cmd":"chat_message_update","args":{"message":)" + msg("m10", "b", 99, "null") + "}}",
        R"({"cmd":"chat_message_delete_many","args":{"ids":["m20","m20","none"]}})",
        R"({"cmd":"chat_message_delete_many","args":{"ids":[]}})",
        R"({"cmd":"chat_message_delete_many","args":{"ids":[1]}})",
        R"({"cmd":"chat_message_list","args":{"conversationId":"a"}})",
        R"({"cmd":"conversation_update","args":{"conversation":{"id":"a","title":"New","createdAt":42,"updatedAt":10}}})",
        R"({"cmd":"conversation_delete","args":{"id":"b"}})",
        R"({"cmd":"chat_message_list","args":{"conversationId":"b"}})",
        R"({"cmd":"conversation_list"})",
        R"({"cmd":"conversation_delete","args":{"id":"b"}})",
    });
    // Conversations go by updatedAt, newest first: b 9, c 7, a 5, and after the update a 10, c 7.
    // Messages go oldest first. The update of m10 is answered with conversation b and time 99, but
    // the row stays in a at 10 and loses only its metadata. Repeated, unknown or no ids are fine
    // for delete_many, while a number among them is an error. Once b is deleted, its message list
    // is empty.
    expect_answers(
        out,
        {
            R"({"ok":[]})",
            R"({"ok":)" + conv("a", 5) + "}",
            R"({"ok":)" + conv("b", 9) + "}",
            R"({"ok":)" + conv("c", 7) + "}",
            R"({"err":"error returned from database: (code: 1555) UNIQUE constraint failed: conversations.id"})",
            R"({"ok":[)" + conv("b", 9) + "," + conv("c", 7) + "," + conv("a", 5) + "]}",
            R"({"ok":)" + msg("m30", "a", 30, "null") + "}",
            R"({"ok":)" + msg("m10", "a", 10, R"("{\"k\":1}")") + "}",
            R"({"ok":)" + msg("m20", "a", 20, "null") + "}",
            R"({"ok":)" + msg("mb", "b", 1, "null") + "}",
            R"({"err":"error returned from database: (code: 787) FOREIGN KEY constraint failed"})",
            R"({"ok":[)" + msg("m10", "a", 10, R"("{\"k\":1}")") + "," + msg("m20", "a", 20, "null") + "," +
                msg("m30", "a", 30, "null") + "]}",
            R"({"ok":)" + msg("m10", "b", 99, "null") + "}",
            R"({"ok":null})",
            R"({"ok":null})",
            R"({"err":"invalid args `ids` for command `chat_message_delete_many`: invalid type: integer `1`, expected a string"})",
            R"({"ok":[)" + msg("m10", "a", 10, "null") + "," + msg("m30", "a", 30, "null") + "]}",
            R"({"ok":{"id":"a","title":"New","createdAt":42,"updatedAt":10}})",
            R"({"ok":null})",
            R"({"ok":[]})",
            R"({"ok":[{"id":"a","title":"New","createdAt":1,"updatedAt":10},)" + conv("c", 7) + "]}",
            R"({"ok":null})",
        });
}

TEST(StoredCommands, UserProfileReadsOddColumnTypesByItsDefaults) {
    ProbeHome probe;
    // The second save of u1 leaves out company, wordsTotal and streak, which the first had set, to
    // show that a save replaces the profile and does not merge into it. u0 is saved later but
    // would sort before u1 by id.
    auto first = probe.answers({
        R"({"cmd":"user_get_one"})",
        R"({"cmd":"user_set_one","args":{"user":{"id":"u1","name":"Ann","bio":"","company":"Acme","onboarded":true,"wordsTotal":12,"streak":3}}})",
        R"({"cmd":"user_set_one","args":{"user":{"id":"u1","name":"Ann","bio":"b","onboarded":false}}})",
        R"({"cmd":"user_get_one"})",
        R"({"cmd":"user_set_one","args":{"user":{"id":"u0","name":"Later","bio":"","onboarded":true}}})",
        R"({"cmd":"user_get_one"})",
    });
    // The full answer for a profile with most fields left out: optional values are null, the
    // counters 0 and the flags false, except playInteractionChime, whose default is true.
    const std::string ann_cleared =
        R"({"id":"u1","name":"Ann","bio":"b","company":null,"title":null,"onboarded":false,"preferredMicrophone":null,"preferredLanguage":null,"wordsThisMonth":0,"wordsThisMonthMonth":null,"wordsTotal":0,"playInteractionChime":true,"hasFinishedTutorial":false,"hasMigratedPreferredMicrophone":false,"cohort":null,"stylingMode":null,"selectedToneId":null,"activeToneIds":null,"streak":null,"streakRecordedAt":null,"referralSource":null})";
    ASSERT_EQ(first.size(), 6u);
    EXPECT_EQ(first[0], R"({"ok":null})");
    EXPECT_EQ(first[2], R"({"ok":)" + ann_cleared + "}");
    EXPECT_EQ(first[3], R"({"ok":)" + ann_cleared + "}");
    EXPECT_EQ(first[5], R"({"ok":)" + ann_cleared + "}");  // the first row inserted, whatever the ids
    // The chime default is also written to the column, so a reader of the file sees 1 and not
    // NULL.
    EXPECT_EQ(
        text_at(query(probe, "SELECT play_interaction_chime FROM user_profiles WHERE id = 'u1'").at(0), 0),
        "1");

    // The assignment is pasted into an UPDATE, so it must be valid SQL with its own quoting.
    struct Case {
        const char* assignment;
        const char* field;  // the key and value as they must read back
    };
    // SQLite keeps text or a blob that does not fit an INTEGER column as it is, so the reader has
    // to cope. A wrong type falls back to the field's default: true for the chime, false for the
    // tutorial flag, 0 for counters and null for optional fields. Integers other than 0 count as
    // true.
    const Case cases[] = {
        {"play_interaction_chime = 'yes'", R"("playInteractionChime":true)"},
        {"play_interaction_chime = 0", R"("playInteractionChime":false)"},
        {"has_finished_tutorial = 'x'", R"("hasFinishedTutorial":false)"},
        {"has_finished_tutorial = 7", R"("hasFinishedTutorial":true)"},
        {"words_total = 'many'", R"("wordsTotal":0)"},
        {"words_this_month = X'00'", R"("wordsThisMonth":0)"},
        {"streak = 'long'", R"("streak":null)"},
        {"company = 5", R"("company":"5")"},  // a TEXT column turns the integer into text
        {"cohort = X'01'", R"("cohort":null)"},
    };
    // The cases pile up on one row, so later answers still carry earlier changes. That is why a
    // fragment is searched for and not the whole answer compared.
    for (const auto& c : cases) {
        sql(probe, std::string("UPDATE user_profiles SET ") + c.assignment + " WHERE id = 'u1'");
        auto got = probe.answers({R"({"cmd":"user_get_one"})"});
        EXPECT_NE(got.at(0).find(c.field), std::string::npos) << c.assignment << " -> " << got.at(0);
    }
    // The name has no default to fall back on, so a blob there fails the whole command, and the
    // error names the column and both types.
    sql(probe, "UPDATE user_profiles SET name = X'00' WHERE id = 'u1'");
    auto blob = probe.answers({R"({"cmd":"user_get_one"})"});
    EXPECT_EQ(
        blob.at(0),
        R"({"err":"error occurred while decoding column \"name\": mismatched types; expected TEXT, found BLOB"})");
}

TEST(StoredCommands, PreferencesReadBackByTheirKindsAndKeepTheTokenSealed) {
    ProbeHome probe;
    // The fourth request differs from the third only in the case of the user id and must find
    // nothing. The last one repeats the third from another window and must be refused, even though
    // the row exists.
    auto out = probe.answers({
        R"({"cmd":"user_preferences_get","args":{"args":{"userId":"u"}}})",
        R"({"cmd":"user_preferences_set","args":{"preferences":{"userId":"u","openclawToken":"oc-token-123","additionalDictationLanguages":["en","de"],"remoteReceiverPort":7000,"translationEnabled":true}}})",
        R"({"cmd":"user_preferences_get","args":{"args":{"userId":"u"}}})",
        R"({"cmd":"user_preferences_get","args":{"args":{"userId":"U"}}})",
        R"({"cmd":"user_preferences_get","args":{"args":{"userId":"u"}},"window":"pill-overlay"})",
    });
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[0], R"({"ok":null})");
    // The save answers with the same text as a later read, defaults included.
    EXPECT_EQ(out[1], out[2]);
    EXPECT_NE(out[2].find(R"("openclawToken":"oc-token-123")"), std::string::npos) << out[2];
    EXPECT_NE(out[2].find(R"("additionalDictationLanguages":["en","de"])"), std::string::npos);
    EXPECT_EQ(out[3], R"({"ok":null})");
    EXPECT_EQ(out[4], R"({"err":"Command user_preferences_get is only available to the main window"})");
    const auto stored =
        query(probe, "SELECT openclaw_token, additional_dictation_languages FROM user_preferences");
    ASSERT_EQ(stored.size(), 1u);
    // The column must hold the sealed form, marked by its prefix, although the command above
    // answered with the clear token.
    EXPECT_TRUE(text_at(stored[0], 0).starts_with("qorda-sealed:v1:")) << text_at(stored[0], 0);
    EXPECT_EQ(text_at(stored[0], 0).find("oc-token-123"), std::string::npos);
    // The languages are one text column joined by a double colon, which is what the splitting
    // cases below rely on.
    EXPECT_EQ(text_at(stored[0], 1), "en::de");

    struct Case {
        const char* assignment;
        const char* field;
    };
    // Splitting goes from the left: ':::' is an empty entry, the separator, then ":". Empty text
    // gives an empty list and not a list with one empty entry, while 'en::' keeps its empty tail.
    // A token without the sealed prefix is read as it stands. The other columns fall back to their
    // defaults on a wrong type: 1.0, "while_active", false or null.
    const Case cases[] = {
        {"additional_dictation_languages = ':::'", R"("additionalDictationLanguages":["",":"])"},
        {"additional_dictation_languages = ''", R"("additionalDictationLanguages":[])"},
        {"additional_dictation_languages = 'en::'", R"("additionalDictationLanguages":["en",""])"},
        {"additional_dictation_languages = NULL", R"("additionalDictationLanguages":null)"},
        {"additional_dictation_languages = X'00'", R"("additionalDictationLanguages":null)"},
        {"openclaw_token = 'legacy-clear'", R"("openclawToken":"legacy-clear")"},
        {"is_enterprise = NULL", R"("isEnterprise":false)"},
        {"use_new_backend = 2", R"("useNewBackend":true)"},
        {"use_new_backend = 'on'", R"("useNewBackend":false)"},
        {"dictation_audio_dim = 'loud'", R"("dictationAudioDim":1.0)"},
        {"dictation_audio_dim = NULL", R"("dictationAudioDim":1.0)"},
        {"dictation_audio_dim = 0.25", R"("dictationAudioDim":0.25)"},
        {"dictation_pill_visibility = X'00'", R"("dictationPillVisibility":"while_active")"},
        {"remote_receiver_port = 'p'", R"("remoteReceiverPort":null)"},
        {"transcription_mode = X'00'", R"("transcriptionMode":null)"},
    };
    for (const auto& c : cases) {
        // No WHERE is needed because the table holds exactly one row, as asserted above.
        sql(probe, std::string("UPDATE user_preferences SET ") + c.assignment);
        auto got = probe.answers({R"({"cmd":"user_preferences_get","args":{"args":{"userId":"u"}}})"});
        EXPECT_NE(got.at(0).find(c.field), std::string::npos) << c.assignment << " -> " << got.at(0);
    }

    // Saving with fields left out stores their defaults; a clear token is sealed on that save.
    sql(probe, "UPDATE user_preferences SET openclaw_token = 'legacy-clear'");
    // The token sent is the same text the column already holds, so the row must be sealed even
    // though its value does not change.
    auto saved = probe.answers(
        {R"({"cmd":"user_preferences_set","args":{"preferences":{"userId":"u","openclawToken":"legacy-clear"}}})"});
    ASSERT_EQ(saved.size(), 1u);
    // These columns held other values before the save: dictation_audio_dim was left at 0.25 and
    // the pill visibility at a blob by the cases, and translation_enabled was set to true at the
    // start. The defaults found now must come from the save.
    const auto row = query(probe,
                           "SELECT openclaw_token, additional_dictation_languages, dictation_audio_dim, "
                           "dictation_pill_visibility, translation_enabled FROM user_preferences");
    EXPECT_TRUE(text_at(row.at(0), 0).starts_with("qorda-sealed:v1:"));
    EXPECT_EQ(text_at(row.at(0), 1), "NULL");
    // Taken from the variant directly because text_at would give "?" for a REAL; std::get also
    // throws if the column came back as another type.
    EXPECT_EQ(std::get<double>(row.at(0).at(2)), 1.0);
    EXPECT_EQ(text_at(row.at(0), 3), "while_active");
    EXPECT_EQ(text_at(row.at(0), 4), "0");
}

TEST(StoredCommands, ApiKeysAreStoredEncryptedAndRevealedOnlyUnderTheirSecret) {
    ProbeHome probe;
    // The two updates cover both sides of a partial change: k2 gets a new name and keeps its
    // provider, and k1 gets a new key and keeps the rest. k2 has an empty key throughout, and
    // "ghost" is never created.
    auto out = probe.answers({
        R"({"cmd":"api_key_list"})",
        R"({"cmd":"api_key_create","args":{"apiKey":{"id":"k1","name":"Groq","provider":"groq","key":"gsk_abcdefgh"}}})",
        R"({"cmd":"api_key_create","args":{"apiKey":{"id":"k2","name":"Empty","provider":"openai","key":"","includeV1Path":false}}})",
        R"({"cmd":"api_key_create","args":{"apiKey":{"id":"k1","name":"Again","provider":"groq","key":"x"}}})",
        R"({"cmd":"api_key_update","args":{"request":{"id":"k2","key":"","name":"Renamed","baseUrl":""}}})",
        R"({"cmd":"api_key_update","args":{"request":{"id":"k1","key":"sk-new-key-9876","transcriptionModel":"whisper"}}})",
        R"({"cmd":"api_key_update","args":{"request":{"id":"ghost","name":"x"}}})",
        R"({"cmd":"api_key_list","window":"toast-overlay"})",
        R"({"cmd":"api_key_delete","args":{"id":"ghost"}})",
    });
    ASSERT_EQ(out.size(), 9u);
    EXPECT_EQ(out[0], R"({"ok":[]})");
    // The suffix is the last four characters of the key: "gsk_abcdefgh" gives "efgh".
    EXPECT_NE(out[1].find(R"("keySuffix":"efgh","keyFull":"gsk_abcdefgh")"), std::string::npos) << out[1];
    EXPECT_NE(out[2].find(R"("keyFull":"","includeV1Path":false)"), std::string::npos) << out[2];
    // An empty key has no suffix, and the field is then left out of the answer altogether, not
    // sent as null.
    EXPECT_EQ(out[2].find("keySuffix"), std::string::npos);
    EXPECT_EQ(
        out[3],
        R"({"err":"error returned from database: (code: 1555) UNIQUE constraint failed: api_keys.id"})");
    EXPECT_NE(out[4].find(R"("name":"Renamed","provider":"openai")"), std::string::npos) << out[4];
    // An empty base URL is kept as an empty string, distinct from a field that was not sent.
    EXPECT_NE(out[4].find(R"("keyFull":"","baseUrl":"")"), std::string::npos) << out[4];
    EXPECT_NE(out[5].find(R"("keySuffix":"9876","keyFull":"sk-new-key-9876","transcriptionModel":"whisper")"),
              std::string::npos)
        << out[5];
    // Updating an unknown key is an error, unlike term_update, which echoes its input. Deleting an
    // unknown key still succeeds.
    EXPECT_EQ(out[6], R"({"err":"API key not found after update"})");
    EXPECT_EQ(out[7], R"({"err":"Command api_key_list is only available to the main window"})");
    EXPECT_EQ(out[8], R"({"ok":null})");

    // The file holds salt, hash and ciphertext, never the key.
    const auto rows = query(
        probe,
        "SELECT id, salt, key_hash, key_ciphertext, key_suffix, include_v1_path FROM api_keys ORDER BY id");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(text_at(rows[0], 1).size(), 24u);
    EXPECT_EQ(text_at(rows[0], 2).size(), 44u);
    // Base64 turns each 3 bytes into 4 characters, so 15 bytes give 20 without padding: the
    // ciphertext is exactly as long as the key.
    EXPECT_EQ(text_at(rows[0], 3).size(), 20u);  // Base64 of the 15 key bytes
    // k1 was created without includeV1Path, and NULL keeps "not given" apart from the false stored
    // for k2.
    EXPECT_EQ(text_at(rows[0], 5), "NULL");
    // An empty key gives an empty ciphertext, while its missing suffix is NULL.
    EXPECT_EQ(text_at(rows[1], 3), "");
    EXPECT_EQ(text_at(rows[1], 4), "NULL");
    // Searches the raw bytes of the database file, so the check does not depend on knowing which
    // column might hold the key.
    const std::string file = qorda::testing::read_text(probe.database());
    EXPECT_EQ(file.find("sk-new-key-9876"), std::string::npos);

    // A restart under the same secret reveals the key; under another one the key is left out and
    // the row is logged by its id only.
    auto same = probe.answers({R"({"cmd":"api_key_list"})"});
    EXPECT_NE(same.at(0).find(R"("keyFull":"sk-new-key-9876")"), std::string::npos);
    // run is used in place of answers because the check needs the error output as well as the
    // answers. The pair sets the secret in the probe's environment.
    auto other = probe.run({R"({"cmd":"api_key_list"})"}, {{"QORDA_API_KEY_SECRET", "another-secret"}});
    ASSERT_FALSE(other.lines.empty());
    EXPECT_EQ(other.lines[0].find("keyFull"), std::string::npos) << other.lines[0];
    EXPECT_NE(other.err.find("Failed to reveal API key k1: "), std::string::npos) << other.err;
    EXPECT_EQ(other.err.find("sk-new-key-9876"), std::string::npos);

    // A ciphertext changed outside the application: only that row loses its key.
    sql(probe, "UPDATE api_keys SET key_ciphertext = 'not base64!' WHERE id = 'k2'");
    // The space and the exclamation mark are not Base64 characters, so decoding fails before any
    // decryption. k1 in the same list must still show its key.
    auto damaged = probe.run({R"({"cmd":"api_key_list"})"});
    EXPECT_NE(damaged.lines.at(0).find(R"("keyFull":"sk-new-key-9876")"), std::string::npos);
    EXPECT_NE(damaged.err.find("Failed to reveal API key k2: invalid base64 data: "), std::string::npos)
        << damaged.err;
}

TEST(StoredCommands, HistoryPagesUpdatesAndDeletesWithItsRecordings) {
    ProbeHome probe;
    create_database(probe);
    const auto dir = probe.data_dir() / "transcription-audio";
    // A 16-bit stereo file with the frames (1000, 3000) and (-2000, 0).
    std::string wav = "RIFF";
    // WAV numbers are little-endian. Shifting writes the low byte first whatever the host's byte
    // order: 8000 is 0x1F40 and becomes 40 1F 00 00.
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) wav += static_cast<char>(v >> (8 * i));
    };
    auto u16 = [&](std::uint16_t v) {
        wav += static_cast<char>(v);
        wav += static_cast<char>(v >> 8);
    };
    // The RIFF size counts everything after this field: 36 bytes of remaining header and 8 bytes
    // of samples, 44 in all, for a file of 52 bytes.
    u32(36 + 8);
    wav += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(2);
    u32(8000);
    // Bytes per second: 8000 frames of 4 bytes, a frame being two channels of 2 bytes each.
    u32(32000);
    u16(4);
    u16(16);
    wav += "data";
    u32(8);
    u16(1000);
    u16(3000);
    // The conversion wraps modulo 65536 to 63536, which has the same bits as -2000 in 16-bit two's
    // complement.
    u16(static_cast<std::uint16_t>(-2000));
    u16(0);
    qorda::testing::write_text(dir / "a.wav", wav);
    // The same bytes as a.wav, so a refusal to load this file can only be due to where it lies.
    qorda::testing::write_text(probe.home() / "outside.wav", wav);
    const std::string a = (dir / "a.wav").string(), outside = (probe.home() / "outside.wav").string();
    // The extra argument is raw JSON appended after the timestamp, so it is either empty or starts
    // with a comma. It must list its keys in the order the program writes them, since the same
    // text is expected back.
    auto tr = [](const char* id, int ts, const std::string& extra) {
        return std::string(R"({"id":")") + id + R"(","transcript":"text )" + id + R"(","timestamp":)" +
               std::to_string(ts) + extra + "}";
    };
    const std::string audio_a = R"(,"audio":{"filePath":")" + a + R"(","durationMs":1500})";
    // The save_dialog line is no command: it scripts the result of the next save dialog. The first
    // export of t5 runs before it and so is cancelled, and the second gets the path. Both exports
    // come before t5 is deleted, because they need its row and its recording.
    auto out = probe.run({
        R"({"cmd":"transcription_count"})",
        R"({"cmd":"transcription_create","args":{"transcription":)" +
            tr("t5", 5, audio_a + R"(,"rawTranscript":"raw 5","warnings":["a","b"])") + "}}",
        R"({"cmd":"transcription_create","args":{"transcription":)" +
            tr("t9", 9, R"(,"warnings":[],"modelSize":null)") + "}}",
        R"({"cmd":"transcription_create","args":{"transcription":)" +
            tr("t7", 7, R"(,"audio":{"filePath":")" + outside + R"(","durationMs":1})") + "}}",
        R"({"cmd":"transcription_list","args":{"limit":2}})",
        R"({"cmd":"transcription_list","args":{"limit":2,"offset":2}})",
        R"({"cmd":"transcription_list","args":{"offset":3}})",
        R"({"cmd":"transcription_list","args":{"limit":-1}})",
        R"({"cmd":"transcription_list","args":{"limit":2.5}})",
        R"({"cmd":"transcription_audio_load","args":{"id":"t5"}})",
        R"({"cmd":"transcription_audio_load","args":{"id":"t9"}})",
        R"({"cmd":"transcription_audio_load","args":{"id":"t7"}})",
        R"({"cmd":"export_transcription","args":{"id":"nope"}})",
        R"({"cmd":"export_transcription","args":{"id":"t5"}})",
        R"({"save_dialog":")" + (probe.home() / "t5.zip").string() + R"("})",
        R"({"cmd":"export_transcription","args":{"id":"t5"}})",
        R"({"cmd":"transcription_update","args":{"transcription":)" + tr("t9", 10, "") + "}}",
        R"({"cmd":"transcription_update","args":{"transcription":)" + tr("ghost", 1, "") + "}}",
        R"({"cmd":"transcription_delete","args":{"id":"t5"}})",
        R"({"cmd":"transcription_delete","args":{"id":"t7"}})",
        R"({"cmd":"transcription_delete","args":{"id":"ghost"}})",
        R"({"cmd":"transcription_count"})",
    });
    std::vector<std::string> answers, dialogs;
    // Dialog lines are mixed in with the answers. Taking them out makes the index of an answer
    // equal to that of its request; the save_dialog line takes slot 14.
    for (const auto& l : out.lines) (l.starts_with("{\"dialog\"") ? dialogs : answers).push_back(l);
    ASSERT_EQ(answers.size(), 22u);
    EXPECT_EQ(answers[0], R"({"ok":0})");
    // A null modelSize is dropped from the answer, while an empty warnings list is kept.
    EXPECT_EQ(answers[2], R"({"ok":)" + tr("t9", 9, R"(,"warnings":[])") + "}");
    // Pages run newest first by timestamp: 9 and 7 here, then 5 on the page at offset 2. Offset 3
    // is past the last of the three rows and gives an empty list, not an error.
    EXPECT_EQ(answers[4], R"({"ok":[)" + tr("t9", 9, R"(,"warnings":[])") + "," +
                              tr("t7", 7, R"(,"audio":{"filePath":")" + outside + R"(","durationMs":1})") +
                              "]}");
    EXPECT_EQ(
        answers[5],
        R"({"ok":[)" + tr("t5", 5, audio_a + R"(,"rawTranscript":"raw 5","warnings":["a","b"])") + "]}");
    EXPECT_EQ(answers[6], R"({"ok":[]})");
    EXPECT_TRUE(answers[7].starts_with(R"({"err":"invalid args `limit` for command `transcription_list`: )"))
        << answers[7];
    EXPECT_TRUE(answers[8].starts_with(R"({"err":"invalid args `limit` for command `transcription_list`: )"))
        << answers[8];
    // The two channels are averaged and scaled to the range -1 to 1: (1000 + 3000) / 2 = 2000,
    // about 0.0610 of full scale, and (-2000 + 0) / 2 = -1000, about -0.0305. Matching the leading
    // digits leaves the exact float formatting open.
    EXPECT_TRUE(answers[9].starts_with(R"({"ok":{"samples":[0.061)")) << answers[9];
    EXPECT_NE(answers[9].find(R"(,-0.0305)"), std::string::npos) << answers[9];
    EXPECT_NE(answers[9].find(R"("sampleRate":8000)"), std::string::npos) << answers[9];
    EXPECT_EQ(answers[10], R"({"err":"No audio snapshot available for this transcription"})");
    EXPECT_EQ(answers[11], R"({"err":"Audio snapshot path is outside the managed directory"})");
    EXPECT_EQ(answers[12], R"({"err":"Transcription not found"})");
    EXPECT_EQ(answers[13], R"({"ok":false})");  // nothing scripted: the dialog was cancelled
    EXPECT_EQ(answers[15], R"({"ok":true})");
    EXPECT_EQ(answers[16], R"({"ok":)" + tr("t9", 10, "") + "}");  // the warnings were cleared
    // Updating an unknown transcription is an error, while deleting one, as answer 20 shows, is
    // not.
    EXPECT_EQ(answers[17],
              R"({"err":"no rows returned by a query that expected to return at least one row"})");
    EXPECT_EQ(answers[18], R"({"ok":null})");
    // The delete of t7 succeeds although its recording lies outside the managed directory and is
    // not removed; the refusal shows up only in the error output checked below.
    EXPECT_EQ(answers[19], R"({"ok":null})");
    EXPECT_EQ(answers[20], R"({"ok":null})");
    // Three rows were created and t5 and t7 deleted, so t9 is left; the failed update of "ghost"
    // added none.
    EXPECT_EQ(answers[21], R"({"ok":1})");
    // Two dialogs: none for the unknown id.
    ASSERT_EQ(dialogs.size(), 2u);
    // The suggested name is built from the transcription's id. The cancelled export asks for it
    // too.
    EXPECT_EQ(
        dialogs[0],
        R"({"dialog":"save","defaultName":"qorda-t5.zip","filter":{"name":"ZIP Archive","extensions":["zip"]}})");

    // zipinfo -1 prints one name per line in archive order, so this pins the order of the entries
    // as well as their names.
    auto listing =
        qorda::testing::run_process("/usr/bin/zipinfo", {"-1", (probe.home() / "t5.zip").string()}, {});
    EXPECT_EQ(listing.out, "processed.txt\nraw.txt\naudio.wav\n");
    // unzip -p writes the bare contents to standard output, which allows a byte-for-byte
    // comparison with the recording.
    EXPECT_EQ(qorda::testing::run_process("/usr/bin/unzip",
                                          {"-p", (probe.home() / "t5.zip").string(), "audio.wav"}, {})
                  .out,
              wav);
    // Deleting a transcription takes its recording along if that lies in the managed directory.
    // The file outside must survive even though its row is gone.
    EXPECT_FALSE(std::filesystem::exists(dir / "a.wav"));
    EXPECT_TRUE(std::filesystem::exists(outside));
    EXPECT_NE(out.err.find("Failed to delete audio file for transcription t7: Refusing to delete audio "
                           "outside of managed directory"),
              std::string::npos)
        << out.err;
    EXPECT_EQ(out.err.find("Failed to delete audio file for transcription t5"), std::string::npos);
}
