// Every record's JSON form: key order and round trip, defaults, and the reason texts of refusals,
// through the record registry (the same path the probe's record mode takes).
#include "records/all.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#include "records/registry.hpp"

namespace qorda::records {
using namespace qorda::json;
namespace {

// Both steps can fail, and the caller gets a single result: a parse error carries the prefix
// "unparsable test input: ", so a typing slip in a table shows up as such and can't be taken for a
// refusal by the record itself. Reasons on this path carry no "at line … column …" part, because
// the reader works on a finished tree and no longer has the text.
std::expected<std::string, std::string> via_args(std::string_view type, std::string_view args) {
    auto v = parse(args);
    if (!v) return std::unexpected("unparsable test input: " + v.error());
    // The tree is moved into the reader, so `v` must not be used after this call.
    return roundtrip_record_args(type, std::move(*v));
}

// Each record with every field holding a value, written in declaration order. Reading this text
// (text rules and argument rules alike) and writing it back must give the same text.
struct Canonical {
    // The name looked up in the registry. It has to be spelled exactly as record_names() gives it,
    // since a name that isn't found is refused with "unknown record type".
    const char* type;
    // Compared byte for byte with what the writer produces, so it must be compact and use the
    // writer's own number forms: a floating field holding one is `1.0` here, never `1`.
    const char* json;
};
// One row for each registered type and no more: RegistryCoversEveryRecord compares the row names
// with the registry, so a second row for a type would fail it. Further shapes of a tagged message
// belong in kOtherVariants. Row order is free for that test but decides the line order of the
// pinned file. Several values sit on the limits of their integer types, such as 4294967295 for a
// u32, 18446744073709551615 for a u64 and -2147483648 for an i32, so a narrower field type would
// fail here.
const Canonical kCanonical[] = {
    {"ApiKey",
     R"({"id":"k1","name":"Groq","provider":"groq","createdAt":1700000000000,"keySuffix":"abcd","keyFull":"gsk_abcd",)"
     R"("transcriptionModel":"whisper","postProcessingModel":"llama","openRouterConfig":"{\"a\":1}",)"
     R"("baseUrl":"http://h","azureRegion":"eu","includeV1Path":false})"},
    {"ApiKeyCreateRequest",
     R"({"id":"k1","name":"n","provider":"azure","key":"sk","baseUrl":"http://h","azureRegion":"eu","includeV1Path":true})"},
    {"ApiKeyUpdateRequest",
     R"({"id":"k1","name":"n","key":"sk","transcriptionModel":"t","postProcessingModel":"p","openRouterConfig":"{}",)"
     R"("baseUrl":"b","azureRegion":"r","includeV1Path":false})"},
    {"AppTarget",
     R"({"id":"code","name":"Code","createdAt":"2025-03-01T09:15:02+00:00","toneId":"t","iconPath":"icons/code.png",)"
     R"("pasteKeybind":"ctrl+shift+v"})"},
    {"AppTargetUpsertArgs", R"({"id":"code","name":"Code","toneId":"t","iconPath":"i","pasteKeybind":"p"})"},
    {"AudioChunkPayload", R"({"samples":[0.1,-0.5,1.0,0.0]})"},
    {"AudioClip", R"("alert_windows_11_clip")"},
    {"ChatMessage",
     R"({"id":"m","conversationId":"c","role":"assistant","content":"","createdAt":-5,"metadata":"{\"type\":\"reasoning\"}"})"},
    {"ClaudeOAuthRequestArgs",
     R"({"model":"claude","maxTokens":4294967295,"system":"be brief","messages":[{"content":"hi","role":"user"},3,"s",null]})"},
    {"CompositorBinding", R"({"actionName":"dictate","keys":["ControlLeft","Space"]})"},
    {"Conversation", R"({"id":"c","title":"New conversation","createdAt":1,"updatedAt":2})"},
    {"CurrentAppInfo", R"({"appId":"firefox","appName":"Firefox","iconBase64":"iVBORw0=","isSelf":false})"},
    {"GoogleIdTokenClaims",
     R"({"iss":"https://accounts.google.com","sub":"123","aud":["a","b"],"exp":1700000000,"email":"e@x","name":"N",)"
     R"("picture":"http://p"})"},
    {"GoogleJwk", R"({"kid":"k","n":"AQAB_n","e":"AQAB"})"},
    {"GoogleJwks", R"({"keys":[{"kid":"k1","n":"n1","e":"e1"},{"kid":"k2","n":"n2","e":"e2"}]})"},
    {"GoogleUserInfo", R"({"sub":"123","email":"a@b.c","name":null,"picture":"https://p.example/a.png"})"},
    {"GoogleSignInResult",
     R"({"idToken":"h.p.s","accessToken":"at","refreshToken":null,"expiresIn":-5,"tokenType":"Bearer",)"
     R"("user":{"sub":"123","email":null,"name":"A","picture":null}})"},
    {"EnterpriseSignInResult", R"({"token":"t","refreshToken":"r","state":"s","authId":"","email":""})"},
    {"GpuAdapterInfo",
     R"({"name":"llvmpipe","vendor":4318,"device":7,"deviceType":"DiscreteGpu","backend":"Vulkan"})"},
    {"GroqTranscriptionTiming",
     R"({"transcript":"hi","buildBodyMs":1,"uploadMs":2,"processingMs":3,"readResponseMs":4,"totalMs":10,)"
     R"("audioSizeBytes":18446744073709551615})"},
    {"HealthResponse", R"({"status":"ok","mode":"cpu"})"},
    {"Hotkey", R"({"id":"h","actionName":"additional-language:fr","keys":[]})"},
    {"HttpJsonResponse", R"({"status":503,"body":"{\"error\":\"x\"}"})"},
    {"IncomingEnvelope",
     R"({"type":"delivery_error","session_id":"s","event_id":"e","sequence":1,"code":"c","message":""})"},
    {"KeyboardEventPayload",
     R"j({"kind":"Release","key_label":"Unknown(255)","raw_code":255,"scan_code":57435})j"},
    {"KeysHeldPayload", R"({"keys":["KeyA","ShiftLeft"]})"},
    {"ModelEntry", R"({"id":"whisper-large-v3"})"},
    {"ModelsResponse", R"({"data":[{"id":"a"},{"id":"b"}]})"},
    {"MonitorInfo",
     R"({"x":-1920.0,"y":0.0,"width":1920.0,"height":1080.0,"visibleX":-1920.0,"visibleY":32.0,"visibleWidth":1920.0,)"
     R"("visibleHeight":1048.0,"scaleFactor":1.5,"cursorX":-100.0,"cursorY":500.0})"},
    {"OutgoingEnvelope",
     R"({"type":"final_text","session_id":"session-0000abcd","event_id":"event-00000001","sequence":1,"text":"a\nb \"c\" é",)"
     R"("mode":"dictation","created_at":"2025-03-01T09:15:02.123+00:00"})"},
    {"OverlayPhasePayload", R"({"phase":"loading"})"},
    {"PairedRemoteDevice",
     R"({"id":"device-0123456789abcdef","name":"desk","platform":"linux","role":"receiver","sharedSecret":"s",)"
     R"("pairedAt":"2025-03-01T09:15:02+00:00","lastSeenAt":"2025-03-02T00:00:00Z","lastKnownAddress":"192.168.1.2:4000",)"
     R"("trusted":true})"},
    {"PairedRemoteDeviceDeleteArgs", R"({"id":"device-1"})"},
    {"PairedRemoteDeviceUpsertArgs",
     R"({"id":"d","name":"n","platform":"linux","role":"sender","sharedSecret":"s","pairedAt":"p","lastSeenAt":"l",)"
     R"("lastKnownAddress":"a","trusted":true})"},
    {"PermissionStatus", R"({"kind":"accessibility","state":"not-determined","promptShown":true})"},
    {"PillExpandedPayload", R"({"expanded":true,"hovered":false})"},
    {"PillPhase", R"("recording")"},
    {"PillWindowSize", R"("assistant_typing")"},
    {"ReceiverIncomingEnvelope", R"({"type":"heartbeat","session_id":"s","sent_at":"t"})"},
    {"RecordedAudio", R"({"samples":[0.1,0.33333334,-1.0,3.4028235e38,1e-7],"sampleRate":48000})"},
    {"RemoteFinalTextPayload",
     R"({"senderDeviceId":"device-86947d14af56749f","eventId":"event-0000a3f1","text":"  hi\n","mode":"dictation",)"
     R"("createdAt":"2026-01-02T10:00:00+00:00"})"},
    {"RemoteReceiverStatus",
     R"({"enabled":true,"deviceId":"device-0123456789abcdef","deviceName":"host","listenAddress":"192.168.1.2",)"
     R"("port":65535,"pairingCode":"0123456789abcdef01234567","lastSenderDeviceId":"device-1","lastEventId":"event-1",)"
     R"("lastDeliveryStatus":"failed","lastDeliveryAt":"2025-03-01T09:15:02+00:00","lastError":"boom",)"
     R"("lastTargetClassName":"Gedit","lastTargetTitle":"Untitled","lastTargetEditable":true,"devicePlatform":"linux"})"},
    {"RemoteSenderDeliverArgs", R"({"targetDeviceId":"d","text":"remote-transport-test","mode":"test"})"},
    {"RemoteSenderPairArgs",
     R"({"receiverDeviceId":"d","receiverName":"n","receiverPlatform":"linux","receiverAddress":"1.2.3.4:5","pairingCode":"c"})"},
    {"SampleRateInfo", R"({"sampleRate":4294967295})"},
    {"ScreenContextResult", R"({"screenContext":"Edit\nFile\nedit"})"},
    {"ScreenInsets", R"({"topInset":32.0,"bottomInset":0.0,"leftInset":0.0,"rightInset":0.5})"},
    {"StartRecordingArgs", R"({"preferredMicrophone":"USB Mic"})"},
    {"StartRemoteReceiverArgs", R"({"port":0})"},
    {"StorageUploadArgs", R"({"path":"icons/a.png","data":[0,104,105,255]})"},
    {"Term",
     R"({"id":"t","createdAt":9223372036854775807,"createdByUserId":"","sourceValue":"gpt","destinationValue":"GPT",)"
     R"("isReplacement":true,"isDeleted":false})"},
    {"TerminalCommandOutput", R"({"stdout":"out\u0001","stderr":"ÿ is not escaped","exitCode":-1073741819})"},
    {"TextFieldInfo", R"({"cursorPosition":4,"selectionLength":0,"textContent":"héllo"})"},
    {"TokenResponse",
     R"({"access_token":"a","expires_in":-5,"refresh_token":"r","scope":"openid email","token_type":"Bearer","id_token":"x.y.z"})"},
    {"Tone",
     R"({"id":"t","name":"Email","promptTemplate":"{{text}}","createdAt":1,"sortOrder":-2147483648})"},
    {"Transcription",
     R"({"id":"u","transcript":"t","timestamp":1,"audio":{"filePath":"/a.wav","durationMs":-1},"modelSize":"tiny",)"
     R"("inferenceDevice":"API • Groq","rawTranscript":"r","sanitizedTranscript":"s","transcriptionPrompt":"tp",)"
     R"("postProcessPrompt":"pp","transcriptionApiKeyId":"k1","postProcessApiKeyId":"k2","transcriptionMode":"api",)"
     R"("postProcessMode":"none","postProcessDevice":"API • Groq","transcriptionDurationMs":10,"postprocessDurationMs":0,)"
     R"("warnings":[],"remoteStatus":"received","remoteDeviceId":"device-1"})"},
    {"TranscriptionAudioSnapshot", R"({"filePath":"/data/transcription-audio/u.wav","durationMs":1500})"},
    {"User",
     R"({"id":"local-user-id","name":"Ada","bio":"","company":"c","title":"t","onboarded":true,"preferredMicrophone":"m",)"
     R"("preferredLanguage":"keyboard-layout","wordsThisMonth":5,"wordsThisMonthMonth":"2025-03","wordsTotal":9,)"
     R"("playInteractionChime":false,"hasFinishedTutorial":true,"hasMigratedPreferredMicrophone":true,"cohort":"a",)"
     R"("stylingMode":"manual","selectedToneId":"default","activeToneIds":"[\"default\",\"email\"]","streak":3,)"
     R"("streakRecordedAt":"2025-03-01","referralSource":"friend"})"},
    {"UserPreferences",
     R"({"userId":"local-user-id","transcriptionMode":"api","transcriptionApiKeyId":"k","transcriptionDevice":"gpu:1",)"
     R"("transcriptionModelSize":"turbo","postProcessingMode":"api","postProcessingApiKeyId":"k2",)"
     R"("postProcessingOllamaUrl":"http://o","postProcessingOllamaModel":"m","agentMode":"openclaw",)"
     R"("agentModeApiKeyId":"k3","openclawGatewayUrl":"ws://g","openclawToken":"tok","activeToneId":"t",)"
     R"("gotStartedAt":1700000000000,"gpuEnumerationEnabled":true,"pasteKeybind":"ctrl+v","lastSeenFeature":"agent-mode",)"
     R"("isEnterprise":true,"languageSwitchEnabled":true,"secondaryDictationLanguage":"de",)"
     R"("activeDictationLanguage":"primary","additionalDictationLanguages":["en","fr"],"preferredMicrophone":"USB",)"
     R"("ignoreUpdateDialog":true,"incognitoModeEnabled":true,"incognitoModeIncludeInStats":true,)"
     R"("dictationPillVisibility":"anything","useNewBackend":true,"realtimeOutputEnabled":true,"remoteOutputEnabled":true,)"
     R"("remoteTargetDeviceId":"d","remoteReceiverPort":-1,"remoteReceiverAutoStart":true,"dictationAudioDim":0.25,)"
     R"("translationTargetLanguage":"en","translationEnabled":true})"},
    {"UserPreferencesGetArgs", R"({"userId":"local-user-id"})"},
};

// Two readers, one writer. The text path meets the keys in the order they are written, while
// arguments are read in sorted key order, so equal output from both shows that the order comes
// from the writer and not from the input.
TEST(JsonRecords, EveryRecordRoundTripsInDeclarationOrder) {
    for (const auto& c : kCanonical) {
        auto t = roundtrip_record_text(c.type, c.json);
        // A fatal check, because the next line dereferences the result, which is only allowed when
        // it holds a value. The comparisons after it are non-fatal, so one run can report several
        // rows whose text changed.
        ASSERT_TRUE(t) << c.type << ": " << t.error();
        EXPECT_EQ(*t, c.json) << c.type;
        // The same row again as a parsed tree. A field that the text reader takes but the tree
        // reader treats differently shows up here with the record's name.
        auto a = via_args(c.type, c.json);
        ASSERT_TRUE(a) << c.type << ": " << a.error();
        EXPECT_EQ(*a, c.json) << c.type;
    }
}

// Fails in both directions: when a type is registered without a canonical row, and when a row
// names a type that isn't registered.
TEST(JsonRecords, RegistryCoversEveryRecord) {
    std::vector<std::string_view> covered;
    // Storing views is enough, since they point at string literals that live for the whole
    // program.
    for (const auto& c : kCanonical) covered.push_back(c.type);
    // The table isn't strictly sorted (GoogleUserInfo stands before GoogleSignInResult), and the
    // comparison below is element by element, so the names are put into byte order first. Sorting
    // keeps duplicates, which is why a type listed twice is caught too.
    std::sort(covered.begin(), covered.end());
    EXPECT_EQ(covered, record_names());
    // An unknown name must come back as a reason that repeats the name, so that a caller passing a
    // mistyped type can see what was looked up.
    EXPECT_EQ(roundtrip_record_text("Nope", "{}").error(), "unknown record type Nope");
}

// Every record's bytes, pinned by a file: the canonical texts above and forms made from them
// (each field left out, null, or of another kind; the array form, one element short and one
// over; an unknown and a repeated key; the keys reversed; bare values), each read by the four
// paths and written back, or refused. Set QORDA_RECORD_GOLDEN_OUT to a path to write the file
// anew from the code as it is.
std::string one_line(std::string s) {
    // The pinned file holds one result per line with tabs between columns, so a result may contain
    // neither a raw newline nor a raw tab. Other bytes pass through unchanged.
    std::string out;
    for (char ch : s) {
        // The backslash itself has to be doubled, or two different results could look alike: a
        // real newline becomes `\n`, while a backslash followed by the letter n becomes `\\n`.
        if (ch == '\\')
            out += "\\\\";
        else if (ch == '\n')
            out += "\\n";
        else if (ch == '\t')
            out += "\\t";
        else
            out += ch;
    }
    return out;
}

// Returns pairs of form name and JSON text; the name becomes a column in the pinned file. An
// object with n members, n at least 1, yields 15 + 3n forms: the canonical text, eight bare
// values, three arrays, three changes per member, and the unknown, repeated and reversed forms.
// HealthResponse with its two keys gives 21.
std::vector<std::pair<std::string, std::string>> golden_forms(std::string_view canonical) {
    // The canonical text goes in verbatim. The object and array forms further down are written by
    // to_json from the parsed tree, so their spacing and number forms are those of the writer.
    std::vector<std::pair<std::string, std::string>> forms{{"canonical", std::string(canonical)}};
    // These go to every record whatever its shape, so they show how each one answers to an empty
    // object, an empty array, a wrong kind of value and an array whose only element is an object.
    for (const char* bare : {"{}", "[]", "null", "true", "\"x\"", "1.5", "-1", "[{}]"})
        forms.emplace_back(std::string("bare ") + bare, bare);
    // Records written as a plain string, such as AudioClip, PillPhase and PillWindowSize, have no
    // members to vary. They stop here with nine forms.
    auto parsed = parse(canonical);
    if (!parsed || !parsed->is_object()) return forms;
    // A reference into `parsed`, which therefore has to stay alive and unchanged until the end.
    // The forms below work on copies for that reason.
    const Object& members = parsed->as_object();
    Array values;
    // The array form names no fields: an element's position alone says which field it fills.
    // Taking the values in member order works because the canonical texts list their keys in
    // declaration order.
    for (const auto& m : members) values.push_back(m.value);
    forms.emplace_back("array", to_json(Value(values)));
    // An empty object has no last element, and stepping back from the end of an empty range isn't
    // allowed.
    if (!values.empty()) {
        Array shorter(values.begin(), values.end() - 1);
        forms.emplace_back("array short", to_json(Value(shorter)));
    }
    // One element more than the record has fields. For a plain record read from arguments this
    // leads to a refusal such as "invalid length 8, expected fewer elements in array" for a record
    // of 7.
    Array longer = values;
    longer.push_back(Value(0));
    forms.emplace_back("array long", to_json(Value(longer)));
    // Each member is varied alone, with the rest left as they were, so a changed line in the
    // pinned file points to one field and one kind of change.
    for (std::size_t i = 0; i < members.size(); ++i) {
        const std::string& key = members[i].key;
        Object without = members;
        // Iterator offsets are signed while the index is unsigned, hence the cast.
        without.erase(without.begin() + static_cast<std::ptrdiff_t>(i));
        forms.emplace_back("without " + key, to_json(Value(without)));
        // Left out and null are separate forms because a field can treat them differently: without
        // `playInteractionChime` a User reads with true, but with null there it is refused with
        // "invalid type: null, expected a boolean".
        Object nulled = members;
        nulled[i].value = Value();
        forms.emplace_back(key + " null", to_json(Value(nulled)));
        Object other = members;
        // A string turns into 7 and anything else into the string "seven", so the new value is
        // never of the old kind. That doesn't guarantee a refusal: the null `name` in
        // GoogleUserInfo becomes "seven", which an optional string accepts.
        other[i].value = members[i].value.is_string() ? Value(7) : Value("seven");
        forms.emplace_back(key + " other kind", to_json(Value(other)));
    }
    Object extra = members;
    // The unknown member holds an array rather than a plain value, so a reader that ignores it has
    // to step over a nested value and not just a single token.
    extra.push_back({"zzUnknown", Value(Array{Value(1), Value("two")})});
    forms.emplace_back("unknown key", to_json(Value(extra)));
    // front() needs at least one member.
    if (!members.empty()) {
        Object repeated = members;
        // The first member is added again at the end with the same value. For HealthResponse this
        // gives `{"status":"ok","mode":"cpu","status":"ok"}`, which the text rules refuse as a
        // duplicate field, while argument objects keep one entry per key and read it.
        repeated.push_back(members.front());
        forms.emplace_back("repeated key", to_json(Value(repeated)));
    }
    // In the tagged messages, `type` comes first in the canonical text and so last here. Their
    // reader then meets the other fields before it knows which variant they belong to.
    Object reversed(members.rbegin(), members.rend());
    forms.emplace_back("keys reversed", to_json(Value(reversed)));
    return forms;
}

// The variants of the tagged messages that the canonical texts do not show.
const Canonical kOtherVariants[] = {
    {"IncomingEnvelope",
     R"({"type":"pairing_accept","request_id":"pair-00000001","receiver_device_id":"d","receiver_device_name":"n",)"
     R"("receiver_platform":"linux","shared_secret":"s"})"},
    {"IncomingEnvelope", R"({"type":"session_ack","session_id":"s","receiver_device_id":"d"})"},
    {"IncomingEnvelope",
     R"({"type":"delivery_ack","session_id":"s","event_id":"e","sequence":2,"delivered_at":"t"})"},
    {"OutgoingEnvelope",
     R"({"type":"pairing_request","request_id":"pair-00000001","sender_device_id":"d","sender_device_name":"n",)"
     R"("sender_platform":"linux","pairing_code":"c"})"},
    {"OutgoingEnvelope",
     R"({"type":"session_hello","session_id":"s","sender_device_id":"d","auth_token":"t"})"},
    {"ReceiverIncomingEnvelope",
     R"({"type":"final_text","session_id":"s","event_id":"e","sequence":3,"text":"hi","mode":"m","created_at":"c"})"},
};

// Builds the whole file in memory, one line per distinct result, with tab-separated columns: type,
// form, path names, `ok` or `err`, and the text written or the reason. The order follows the
// tables and golden_forms, so moving a row or a form changes the file even when no record behaves
// differently.
std::string golden_text() {
    std::string out;
    std::vector<Canonical> all(std::begin(kCanonical), std::end(kCanonical));
    // The variants come after the canonical rows and use type names that already occurred, so the
    // type and form columns together don't identify a line uniquely.
    all.insert(all.end(), std::begin(kOtherVariants), std::end(kOtherVariants));
    for (const auto& c : all) {
        for (const auto& [form, text] : golden_forms(c.json)) {
            // The four results for a form are worked out before anything is written, because the
            // grouping below compares them with each other. The order of the entries is also the
            // order of names in the third column.
            const std::pair<const char*, std::expected<std::string, std::string>> paths[] = {
                {"text", roundtrip_record_text(c.type, text)},
                {"args", via_args(c.type, text)},
                {"tree", roundtrip_record_text_through_tree(c.type, text)},
                {"argument-text", roundtrip_record_argument_text(c.type, text)},
            };
            // Paths that agree share a line.
            std::vector<bool> done(std::size(paths), false);
            // Each result not yet covered starts a line and collects the later paths that gave the
            // same result. If all four agree, the form has one line headed
            // "text,args,tree,argument-text"; if none agree, it has four. A refusal by the text
            // path usually stands apart from the args path, since its reason ends with a line and
            // column.
            for (std::size_t i = 0; i < std::size(paths); ++i) {
                if (done[i]) continue;
                std::string names = paths[i].first;
                // Starting after `i` is enough: an earlier path has either written its own line or
                // been joined to one.
                for (std::size_t j = i + 1; j < std::size(paths); ++j) {
                    // Two std::expected values are equal only when both hold a value or both hold
                    // an error and the contents match, so a text written back never merges with a
                    // reason that happens to read the same.
                    if (!done[j] && paths[j].second == paths[i].second) {
                        done[j] = true;
                        names += std::string(",") + paths[j].first;
                    }
                }
                const auto& r = paths[i].second;
                // The `ok` and `err` words keep results and reasons apart in the file. Only the
                // last column goes through one_line, as it is the one that carries text from the
                // records and can hold newlines or tabs.
                out += std::string(c.type) + "\t" + form + "\t" + names + "\t" +
                       (r ? "ok\t" + one_line(*r) : "err\t" + one_line(r.error())) + "\n";
            }
        }
    }
    return out;
}

// Pins behaviour as it is, including parts no other test here spells out. After an intended change
// the file has to be written anew, and the difference between old and new file then shows what
// changed for which record, form and path.
TEST(JsonRecords, EveryRecordKeepsThePinnedBytes) {
    const std::string actual = golden_text();
    // With the variable set, nothing is compared. The test ends as skipped rather than passed, so
    // a run that only wrote the file can't be mistaken for a successful check.
    if (const char* out = std::getenv("QORDA_RECORD_GOLDEN_OUT")) {
        // The temporary stream is flushed and closed at the end of this statement. Binary mode
        // here and for reading below keeps "\n" as one byte on every platform, which a byte
        // comparison needs.
        std::ofstream(out, std::ios::binary) << actual;
        GTEST_SKIP() << "wrote " << out;
    }
    std::ifstream in(std::string(QORDA_SOURCE_DIR) + "/tests/records/record_bytes.golden", std::ios::binary);
    // Stops here with a plain message. Going on would compare against an empty text and report the
    // first line as changed, hiding the real cause.
    ASSERT_TRUE(in) << "tests/records/record_bytes.golden is missing";
    std::stringstream expected;
    expected << in.rdbuf();
    // The usual way out: the whole texts are compared once, and the line-by-line walk below runs
    // only to find what to show.
    if (expected.str() == actual) return;
    // The first line that differs, rather than two walls of text.
    std::istringstream want(expected.str()), got(actual);
    std::string w, g;
    // Counts from 1 so that the number in the message matches the line number an editor shows for
    // the pinned file. Both sides are read on each turn, even when one has already ended.
    for (int line = 1;; ++line) {
        const bool more_w = static_cast<bool>(std::getline(want, w));
        const bool more_g = static_cast<bool>(std::getline(got, g));
        if (!more_w && !more_g) break;
        // Comparing the strings alone isn't enough: a side that has ended can leave an empty
        // string, which would equal a blank line on the other side. The flags tell the two apart,
        // and the message then prints "(end)" for the shorter text.
        if (w != g || more_w != more_g) {
            ADD_FAILURE() << "line " << line << "\n  pinned: " << (more_w ? w : "(end)")
                          << "\n  now:    " << (more_g ? g : "(end)");
            // ADD_FAILURE doesn't leave the function. Without this return, one inserted line would
            // make the lines after it report as different as well.
            return;
        }
    }
}

// What an input reads as, written back: defaults, optional fields and the array forms.
struct Reads {
    // The registry name. A type may appear in several rows here, one for each input shape worth
    // showing.
    const char* type;
    // Read by argument rules only. An array fills the fields by position: in the second
    // UserPreferences row the sixteenth element, true, lands in `gpuEnumerationEnabled`, and the
    // fields after it take their defaults.
    const char* args;
    // The expected text, or null when the row only asks that the input be accepted; the test then
    // looks at the values elsewhere.
    const char* written;
};
// The rows separate cases that look alike. Absent and null optionals both write as null in most
// records, but Transcription and ApiKey leave them out; an empty string counts as a value, so
// `"keyFull":""` stays. Key names are matched by case, which is why `PostprocessDurationMs` is
// skipped as unknown. Trailing array elements may be missing only where the field has a default:
// StartRemoteReceiverArgs reads `[]`, whereas StartRecordingArgs refuses it, although both read
// `{}`.
const Reads kReads[] = {
    {"UserPreferences", R"({"userId":"local-user-id"})",
     R"({"userId":"local-user-id","transcriptionMode":null,"transcriptionApiKeyId":null,"transcriptionDevice":null,)"
     R"("transcriptionModelSize":null,"postProcessingMode":null,"postProcessingApiKeyId":null,)"
     R"("postProcessingOllamaUrl":null,"postProcessingOllamaModel":null,"agentMode":null,"agentModeApiKeyId":null,)"
     R"("openclawGatewayUrl":null,"openclawToken":null,"activeToneId":null,"gotStartedAt":null,)"
     R"("gpuEnumerationEnabled":false,"pasteKeybind":null,"lastSeenFeature":null,"isEnterprise":false,)"
     R"("languageSwitchEnabled":false,"secondaryDictationLanguage":null,"activeDictationLanguage":null,)"
     R"("additionalDictationLanguages":null,"preferredMicrophone":null,"ignoreUpdateDialog":false,)"
     R"("incognitoModeEnabled":false,"incognitoModeIncludeInStats":false,"dictationPillVisibility":"while_active",)"
     R"("useNewBackend":false,"realtimeOutputEnabled":false,"remoteOutputEnabled":false,"remoteTargetDeviceId":null,)"
     R"("remoteReceiverPort":null,"remoteReceiverAutoStart":false,"dictationAudioDim":1.0,)"
     R"("translationTargetLanguage":null,"translationEnabled":false})"},
    {"UserPreferences", R"(["u",null,null,null,null,null,null,null,null,null,null,null,null,null,null,true])",
     R"({"userId":"u","transcriptionMode":null,"transcriptionApiKeyId":null,"transcriptionDevice":null,)"
     R"("transcriptionModelSize":null,"postProcessingMode":null,"postProcessingApiKeyId":null,)"
     R"("postProcessingOllamaUrl":null,"postProcessingOllamaModel":null,"agentMode":null,"agentModeApiKeyId":null,)"
     R"("openclawGatewayUrl":null,"openclawToken":null,"activeToneId":null,"gotStartedAt":null,)"
     R"("gpuEnumerationEnabled":true,"pasteKeybind":null,"lastSeenFeature":null,"isEnterprise":false,)"
     R"("languageSwitchEnabled":false,"secondaryDictationLanguage":null,"activeDictationLanguage":null,)"
     R"("additionalDictationLanguages":null,"preferredMicrophone":null,"ignoreUpdateDialog":false,)"
     R"("incognitoModeEnabled":false,"incognitoModeIncludeInStats":false,"dictationPillVisibility":"while_active",)"
     R"("useNewBackend":false,"realtimeOutputEnabled":false,"remoteOutputEnabled":false,"remoteTargetDeviceId":null,)"
     R"("remoteReceiverPort":null,"remoteReceiverAutoStart":false,"dictationAudioDim":1.0,)"
     R"("translationTargetLanguage":null,"translationEnabled":false})"},
    {"UserPreferencesGetArgs", R"({"userId":"u","other":1})", R"({"userId":"u"})"},
    {"User", R"({"id":"i","name":"n","bio":"","onboarded":false})",
     R"({"id":"i","name":"n","bio":"","company":null,"title":null,"onboarded":false,"preferredMicrophone":null,)"
     R"("preferredLanguage":null,"wordsThisMonth":0,"wordsThisMonthMonth":null,"wordsTotal":0,)"
     R"("playInteractionChime":true,"hasFinishedTutorial":false,"hasMigratedPreferredMicrophone":false,"cohort":null,)"
     R"("stylingMode":null,"selectedToneId":null,"activeToneIds":null,"streak":null,"streakRecordedAt":null,)"
     R"("referralSource":null})"},
    {"User", R"(["i","n","",null,"t",true])",
     R"({"id":"i","name":"n","bio":"","company":null,"title":"t","onboarded":true,"preferredMicrophone":null,)"
     R"("preferredLanguage":null,"wordsThisMonth":0,"wordsThisMonthMonth":null,"wordsTotal":0,)"
     R"("playInteractionChime":true,"hasFinishedTutorial":false,"hasMigratedPreferredMicrophone":false,"cohort":null,)"
     R"("stylingMode":null,"selectedToneId":null,"activeToneIds":null,"streak":null,"streakRecordedAt":null,)"
     R"("referralSource":null})"},
    {"Transcription", R"({"id":"u","transcript":"","timestamp":5})",
     R"({"id":"u","transcript":"","timestamp":5})"},
    {"Transcription",
     R"({"id":"u","transcript":"","timestamp":5,"audio":null,"modelSize":null,"warnings":null,"remoteDeviceId":null,)"
     R"("PostprocessDurationMs":4})",
     R"({"id":"u","transcript":"","timestamp":5})"},
    {"Transcription", R"({"id":"u","transcript":"","timestamp":5,"audio":["/a.wav",2]})",
     R"({"id":"u","transcript":"","timestamp":5,"audio":{"filePath":"/a.wav","durationMs":2}})"},
    {"ApiKeyCreateRequest", R"(["i","n","p","k",null,null,null])",
     R"({"id":"i","name":"n","provider":"p","key":"k","baseUrl":null,"azureRegion":null,"includeV1Path":null})"},
    {"ApiKey", R"({"id":"i","name":"n","provider":"p","createdAt":1,"keyFull":""})",
     R"({"id":"i","name":"n","provider":"p","createdAt":1,"keyFull":""})"},
    {"ChatMessage", R"({"id":"m","conversationId":"c","role":"user","content":"x","createdAt":1})",
     R"({"id":"m","conversationId":"c","role":"user","content":"x","createdAt":1,"metadata":null})"},
    {"ChatMessage", R"(["m","c","user","x",1,null])",
     R"({"id":"m","conversationId":"c","role":"user","content":"x","createdAt":1,"metadata":null})"},
    {"Conversation", R"(["c","t",1,2])", R"({"id":"c","title":"t","createdAt":1,"updatedAt":2})"},
    {"PairedRemoteDeviceUpsertArgs", R"(["d","n","p","r","s","a"])",
     R"({"id":"d","name":"n","platform":"p","role":"r","sharedSecret":"s","pairedAt":"a","lastSeenAt":null,)"
     R"("lastKnownAddress":null,"trusted":false})"},
    {"PairedRemoteDeviceDeleteArgs", R"(["d"])", R"({"id":"d"})"},
    {"StartRemoteReceiverArgs", R"({})", R"({"port":null})"},
    {"StartRemoteReceiverArgs", R"([])", R"({"port":null})"},
    {"StartRemoteReceiverArgs", R"({"port":null})", R"({"port":null})"},
    {"StartRemoteReceiverArgs", R"([65535])", R"({"port":65535})"},
    {"AppTargetUpsertArgs", R"(["i","n"])",
     R"({"id":"i","name":"n","toneId":null,"iconPath":null,"pasteKeybind":null})"},
    {"AppTargetUpsertArgs", R"(["i","n",null,"x"])",
     R"({"id":"i","name":"n","toneId":null,"iconPath":"x","pasteKeybind":null})"},
    {"AppTarget", R"({"id":"i","name":"n","createdAt":"c"})",
     R"({"id":"i","name":"n","createdAt":"c","toneId":null,"iconPath":null,"pasteKeybind":null})"},
    {"Tone", R"(["t","n","p",1,2])",
     R"({"id":"t","name":"n","promptTemplate":"p","createdAt":1,"sortOrder":2})"},
    {"StartRecordingArgs", R"([null])", R"({"preferredMicrophone":null})"},
    {"StartRecordingArgs", R"({})", R"({"preferredMicrophone":null})"},
    {"StorageUploadArgs", R"({"path":"p","data":[]})", R"({"path":"p","data":[]})"},
    {"KeyboardEventPayload", R"({"key_label":"Space","kind":"Press"})",
     R"({"kind":"Press","key_label":"Space","raw_code":null,"scan_code":0})"},
    {"AudioClip", R"({"stop_recording_clip":null})", R"("stop_recording_clip")"},
    {"PermissionStatus", R"({"kind":"accessibility","state":"authorized","promptShown":false})",
     R"({"kind":"accessibility","state":"authorized","promptShown":false})"},
    {"CurrentAppInfo", R"({"appId":"","appName":"Unknown application","iconBase64":null,"isSelf":true})",
     R"({"appId":"","appName":"Unknown application","iconBase64":null,"isSelf":true})"},
    {"TextFieldInfo", R"({})", R"({"cursorPosition":null,"selectionLength":null,"textContent":null})"},
    {"RemoteReceiverStatus",
     R"({"enabled":false,"deviceId":"d","deviceName":"h","pairingCode":"c","devicePlatform":"linux"})",
     R"({"enabled":false,"deviceId":"d","deviceName":"h","listenAddress":null,"port":null,"pairingCode":"c",)"
     R"("lastSenderDeviceId":null,"lastEventId":null,"lastDeliveryStatus":null,"lastDeliveryAt":null,"lastError":null,)"
     R"("lastTargetClassName":null,"lastTargetTitle":null,"lastTargetEditable":null,"devicePlatform":"linux"})"},
    {"UserPreferences", R"({"userId":"u","dictationAudioDim":0,"additionalDictationLanguages":[]})", nullptr},
    {"ClaudeOAuthRequestArgs", R"({"model":"m","maxTokens":1,"system":null,"messages":[]})",
     R"({"model":"m","maxTokens":1,"system":null,"messages":[]})"},
    {"GoogleIdTokenClaims", R"({"iss":"i","sub":"s","aud":"c","exp":1})",
     R"({"iss":"i","sub":"s","aud":"c","exp":1,"email":null,"name":null,"picture":null})"},
    {"GoogleIdTokenClaims", R"({"iss":"i","sub":"s","aud":[],"exp":1})",
     R"({"iss":"i","sub":"s","aud":[],"exp":1,"email":null,"name":null,"picture":null})"},
    {"TokenResponse", R"(["a",3599,null,"s","t","i"])",
     R"({"access_token":"a","expires_in":3599,"refresh_token":null,"scope":"s","token_type":"t","id_token":"i"})"},
    {"IncomingEnvelope", R"(["session_ack","s","r"])",
     R"({"type":"session_ack","session_id":"s","receiver_device_id":"r"})"},
};

// Feeds inputs that are incomplete or in array form and checks the full text written back, so a
// changed default shows even in a field the input never mentions.
TEST(JsonRecords, DefaultsOptionalsAndArrayFormsRead) {
    for (const auto& c : kReads) {
        auto r = via_args(c.type, c.args);
        ASSERT_TRUE(r) << c.type << " " << c.args << ": " << r.error();
        // The null check is needed, since comparing a std::string with a null pointer isn't
        // allowed.
        if (c.written) EXPECT_EQ(*r, c.written) << c.type << " " << c.args;
    }
    // This input has a null `written` in the table. Here it is read into the struct itself, so the
    // checks below see the field values and not their written form.
    auto prefs = read_value<UserPreferences>(
        *parse_arguments(R"({"userId":"u","dictationAudioDim":0,"additionalDictationLanguages":[]})"));
    ASSERT_TRUE(prefs);
    // The integer 0 is accepted for a floating field and kept as 0.0. It must not fall back to the
    // default, which is 1.0 when the key is absent.
    EXPECT_EQ(prefs->dictation_audio_dim, 0.0);
    // An empty list is a value and differs from an absent one, so the optional must be filled. The
    // check is fatal because the next line looks inside it.
    ASSERT_TRUE(prefs->additional_dictation_languages);
    EXPECT_TRUE(prefs->additional_dictation_languages->empty());
}

// Refusals, with their reason texts: by argument rules ("args") or text rules ("text").
struct Refusal {
    // The registry name; the type named in a reason can differ, as for a nested struct: a
    // Transcription whose `audio` is a string is refused with "expected struct
    // TranscriptionAudioSnapshot".
    const char* type;
    // Only the word "text" selects the text rules; any other word sends the row through the
    // argument rules.
    const char* mode;
    // Inputs that break more than one rule show which is noticed first. With `name` 1 and
    // `baseUrl` 2, arguments report the 2, since "baseUrl" sorts before "name", and the text rules
    // report the 1, since it comes first in the text.
    const char* input;
    // The complete reason, matched exactly. Text rules add a position. For `{"status":"ok"}` the
    // missing `mode` is noticed at the closing brace, column 15; a duplicate key is reported at
    // the closing quote of its second occurrence, and trailing characters at the first one left
    // over.
    const char* reason;
};
// The length in a reason isn't always the input's length. User `["i","n","b"]` has three elements
// but reports 5: the fourth and fifth fields are optional and get filled in, and reading stops at
// `onboarded`, index 5. Integers too large for both 64-bit types are read as floating point, so
// -9223372036854775809 is refused as a wrong type, while 9223372036854775808 still fits a u64 and
// is refused as a wrong value.
const Refusal kRefusals[] = {
    // Missing field.
    {"ApiKeyCreateRequest", "args", R"({"id":"i","name":"n","key":"k"})", "missing field `provider`"},
    {"User", "args", R"({"id":"i","name":"n","bio":"b"})", "missing field `onboarded`"},
    {"User", "args", R"({})", "missing field `id`"},
    {"Conversation", "args", R"({"id":"c","title":"t","createdAt":1})", "missing field `updatedAt`"},
    {"PairedRemoteDeviceUpsertArgs", "args", R"({"id":"d"})", "missing field `name`"},
    {"ClaudeOAuthRequestArgs", "args", R"({"model":"m","max_tokens":1,"messages":[]})",
     "missing field `maxTokens`"},
    {"HealthResponse", "text", R"({"status":"ok"})", "missing field `mode` at line 1 column 15"},
    {"ModelsResponse", "text", R"({"data":[{"id":"a"},{"object":"model"}]})",
     "missing field `id` at line 1 column 38"},
    {"GoogleJwks", "text", "{\"keys\":[{\"kid\":\"k\",\"n\":\"n\"}]}",
     "missing field `e` at line 1 column 28"},
    {"TokenResponse", "text", R"({"access_token":"a","expires_in":1})",
     "missing field `scope` at line 1 column 35"},
    {"GoogleIdTokenClaims", "text", R"({"ISS":"i","sub":"s","aud":"a","exp":1})",
     "missing field `iss` at line 1 column 39"},
    // Wrong type.
    {"UserPreferences", "args", R"({"userId":null})", "invalid type: null, expected a string"},
    {"UserPreferences", "args", R"({"userId":5})", "invalid type: integer `5`, expected a string"},
    {"UserPreferences", "args", R"({"userId":"u","gpuEnumerationEnabled":null})",
     "invalid type: null, expected a boolean"},
    {"UserPreferences", "args", R"({"userId":"u","dictationPillVisibility":null})",
     "invalid type: null, expected a string"},
    {"UserPreferences", "args", R"({"userId":"u","dictationAudioDim":null})",
     "invalid type: null, expected f64"},
    {"UserPreferences", "args", R"({"userId":"u","remoteReceiverPort":8080.5})",
     "invalid type: floating point `8080.5`, expected i64"},
    {"UserPreferences", "args", R"({"userId":"u","additionalDictationLanguages":["en",null]})",
     "invalid type: null, expected a string"},
    {"User", "args", R"({"id":"i","name":"n","bio":"b","onboarded":true,"playInteractionChime":null})",
     "invalid type: null, expected a boolean"},
    {"User", "args", R"({"id":"i","name":"n","bio":null,"onboarded":true})",
     "invalid type: null, expected a string"},
    {"User", "args", R"({"id":"i","name":"n","bio":"b","onboarded":true,"activeToneIds":["default"]})",
     "invalid type: sequence, expected a string"},
    {"User", "args", R"({"id":"i","name":"n","bio":"b","onboarded":true,"wordsTotal":1.0})",
     "invalid type: floating point `1.0`, expected i64"},
    {"Transcription", "args", R"({"id":"u","transcript":"","timestamp":1,"audio":"/a.wav"})",
     "invalid type: string \"/a.wav\", expected struct TranscriptionAudioSnapshot"},
    {"Transcription", "args", R"({"id":"u","transcript":"","timestamp":1,"warnings":[1]})",
     "invalid type: integer `1`, expected a string"},
    {"Transcription", "args",
     R"({"id":"u","transcript":"","timestamp":1,"audio":{"filePath":"/a","durationMs":1.5}})",
     "invalid type: floating point `1.5`, expected i64"},
    {"ApiKeyCreateRequest", "args", R"("k")",
     "invalid type: string \"k\", expected struct ApiKeyCreateRequest"},
    {"ChatMessage", "args",
     R"({"id":"m","conversationId":"c","role":"r","content":"","createdAt":1,"metadata":{}})",
     "invalid type: map, expected a string"},
    {"Tone", "args", R"({"id":"t","name":"n","promptTemplate":"p","createdAt":1.7e12,"sortOrder":1})",
     "invalid type: floating point `1700000000000.0`, expected i64"},
    {"Term", "args",
     R"({"id":"t","createdAt":1,"createdByUserId":"","sourceValue":"s","destinationValue":"d","isReplacement":true,"isDeleted":0})",
     "invalid type: integer `0`, expected a boolean"},
    {"Hotkey", "args", R"({"id":"h","actionName":"a","keys":"Space"})",
     "invalid type: string \"Space\", expected a sequence"},
    {"Hotkey", "args", R"({"id":"h","actionName":"a","keys":[1]})",
     "invalid type: integer `1`, expected a string"},
    {"PairedRemoteDeviceUpsertArgs", "args",
     R"({"id":"d","name":"n","platform":"p","role":"r","sharedSecret":"s","pairedAt":"a","trusted":null})",
     "invalid type: null, expected a boolean"},
    {"StorageUploadArgs", "args", R"({"path":"p","data":"aGk="})",
     "invalid type: string \"aGk=\", expected a sequence"},
    {"StorageUploadArgs", "args", R"({"path":"p","data":[1,1.5]})",
     "invalid type: floating point `1.5`, expected u8"},
    {"PillWindowSize", "args", R"({"dictation":1})", "invalid type: integer `1`, expected unit variant"},
    {"AudioClip", "args", R"(true)", "invalid type: boolean `true`, expected string or map"},
    {"TokenResponse", "text", R"({"access_token":"a","expires_in":3599.5})",
     "invalid type: floating point `3599.5`, expected i64 at line 1 column 39"},
    {"TokenResponse", "text", R"({"access_token":"a","expires_in":"3599"})",
     "invalid type: string \"3599\", expected i64 at line 1 column 39"},
    {"GoogleJwks", "text", R"({"keys":null})", "invalid type: null, expected a sequence at line 1 column 12"},
    {"GoogleIdTokenClaims", "text", R"({"iss":"i","sub":"s","aud":5,"exp":1})",
     "data did not match any variant of untagged enum Audience at line 1 column 28"},
    {"GoogleIdTokenClaims", "text", R"({"iss":"i","sub":"s","exp":1,"aud":["a",2]})",
     "data did not match any variant of untagged enum Audience at line 1 column 43"},
    {"GoogleIdTokenClaims", "text", R"({"iss":"i","sub":"s","aud":"a","exp":1,"email":5})",
     "invalid type: integer `5`, expected a string at line 1 column 48"},
    {"GoogleJwk", "text", R"("k")",
     "invalid type: string \"k\", expected struct GoogleJwk at line 1 column 3"},
    // Wrong length.
    {"ApiKeyCreateRequest", "args", R"([])",
     "invalid length 0, expected struct ApiKeyCreateRequest with 7 elements"},
    {"ApiKeyCreateRequest", "args", R"(["i","n","p","k",null,null])",
     "invalid length 6, expected struct ApiKeyCreateRequest with 7 elements"},
    {"ApiKeyCreateRequest", "args", R"(["i","n","p","k",null,null,null,null])",
     "invalid length 8, expected fewer elements in array"},
    {"ApiKeyUpdateRequest", "args", R"(["i"])",
     "invalid length 1, expected struct ApiKeyUpdateRequest with 9 elements"},
    {"UserPreferences", "args", R"([])",
     "invalid length 0, expected struct UserPreferences with 37 elements"},
    {"UserPreferences", "args",
     R"(["u",null,null,null,null,null,null,null,null,null,null,null,null,null,null,false,null,null,false,false,null,)"
     R"(null,null,null,false,false,false,"p",false,false,false,null,null,false,1.0,null,false,1])",
     "invalid length 38, expected fewer elements in array"},
    {"UserPreferencesGetArgs", "args", R"([])",
     "invalid length 0, expected struct UserPreferencesGetArgs with 1 element"},
    {"UserPreferencesGetArgs", "args", R"(["a","b"])", "invalid length 2, expected fewer elements in array"},
    {"User", "args", R"(["i","n"])", "invalid length 2, expected struct User with 21 elements"},
    {"User", "args", R"(["i","n","b"])", "invalid length 5, expected struct User with 21 elements"},
    {"User", "args", R"(["i","n","b",null,null])", "invalid length 5, expected struct User with 21 elements"},
    {"Transcription", "args",
     R"(["u","t",1,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null])",
     "invalid length 19, expected struct Transcription with 20 elements"},
    {"Transcription", "args",
     R"(["u","t",1,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null])",
     "invalid length 21, expected fewer elements in array"},
    {"ChatMessage", "args", R"(["m","c","r","x",1])",
     "invalid length 5, expected struct ChatMessage with 6 elements"},
    {"Conversation", "args", R"(["c","t",1])",
     "invalid length 3, expected struct Conversation with 4 elements"},
    {"Conversation", "args", R"(["c","t",1,2,3])", "invalid length 5, expected fewer elements in array"},
    {"PairedRemoteDeviceUpsertArgs", "args", R"(["d","n","p","r","s"])",
     "invalid length 5, expected struct PairedRemoteDeviceUpsertArgs with 9 elements"},
    {"PairedRemoteDeviceUpsertArgs", "args", R"(["d","n","p","r","s","a",null,null,false,1])",
     "invalid length 10, expected fewer elements in array"},
    {"PairedRemoteDeviceDeleteArgs", "args", R"([])",
     "invalid length 0, expected struct PairedRemoteDeviceDeleteArgs with 1 element"},
    {"StartRemoteReceiverArgs", "args", R"([1,2])", "invalid length 2, expected fewer elements in array"},
    {"AppTargetUpsertArgs", "args", R"(["i"])",
     "invalid length 1, expected struct AppTargetUpsertArgs with 5 elements"},
    {"AppTargetUpsertArgs", "args", R"(["i","n",null,null,null,null])",
     "invalid length 6, expected fewer elements in array"},
    {"Tone", "args", R"(["t","n","p",1,2,3])", "invalid length 6, expected fewer elements in array"},
    {"StartRecordingArgs", "args", R"([])",
     "invalid length 0, expected struct StartRecordingArgs with 1 element"},
    {"StorageUploadArgs", "args", R"(["p"])",
     "invalid length 1, expected struct StorageUploadArgs with 2 elements"},
    {"TokenResponse", "text", R"(["a",3599,null,"s","t"])",
     "invalid length 5, expected struct TokenResponse with 6 elements at line 1 column 23"},
    {"TokenResponse", "text", R"(["a",3599,null,"s","t","i",7])", "trailing characters at line 1 column 28"},
    // Unknown variant.
    {"AudioClip", "args", R"("Stop_recording_clip")",
     "unknown variant `Stop_recording_clip`, expected one of `start_recording_clip`, `stop_recording_clip`, "
     "`alert_linux_clip`, `alert_macos_clip`, `alert_windows_10_clip`, `alert_windows_11_clip`"},
    {"PillWindowSize", "args", R"("big")",
     "unknown variant `big`, expected one of `dictation`, `assistant_compact`, `assistant_expanded`, "
     "`assistant_typing`"},
    {"PillWindowSize", "args", R"({})", "invalid value: map, expected map with a single key"},
    {"PermissionStatus", "args", R"({"kind":"camera","state":"authorized","promptShown":false})",
     "unknown variant `camera`, expected `microphone` or `accessibility`"},
    {"KeyboardEventPayload", "text", R"({"kind":"press","key_label":"A"})",
     "unknown variant `press`, expected `Press` or `Release` at line 1 column 15"},
    // Duplicate field (text rules only; argument objects hold each key once, the last winning).
    {"HealthResponse", "text", R"({"status":"ok","mode":"cpu","status":"ok"})",
     "duplicate field `status` at line 1 column 36"},
    {"GoogleIdTokenClaims", "text", R"({"sub":"a","iss":"i","sub":"a","aud":"a","exp":1})",
     "duplicate field `sub` at line 1 column 26"},
    {"KeyboardEventPayload", "text", R"({"kind":"Press","key_label":"A","kind":"Release"})",
     "duplicate field `kind` at line 1 column 38"},
    // Integer out of range.
    {"Tone", "args", R"({"id":"t","name":"n","promptTemplate":"p","createdAt":1,"sortOrder":2147483648})",
     "invalid value: integer `2147483648`, expected i32"},
    {"StartRemoteReceiverArgs", "args", R"({"port":65536})", "invalid value: integer `65536`, expected u16"},
    {"StartRemoteReceiverArgs", "args", R"({"port":-1})", "invalid value: integer `-1`, expected u16"},
    {"StartRemoteReceiverArgs", "args", R"({"port":1e3})",
     "invalid type: floating point `1000.0`, expected u16"},
    {"StorageUploadArgs", "args", R"({"path":"p","data":[1,256]})",
     "invalid value: integer `256`, expected u8"},
    {"StorageUploadArgs", "args", R"({"path":"p","data":[-1]})", "invalid value: integer `-1`, expected u8"},
    {"GpuAdapterInfo", "args", R"({"name":"n","vendor":-1,"device":1,"deviceType":"Cpu","backend":"Gl"})",
     "invalid value: integer `-1`, expected u32"},
    {"ClaudeOAuthRequestArgs", "args", R"({"model":"m","maxTokens":4294967296,"messages":[]})",
     "invalid value: integer `4294967296`, expected u32"},
    {"Conversation", "args", R"({"id":"c","title":"t","createdAt":1,"updatedAt":9223372036854775808})",
     "invalid value: integer `9223372036854775808`, expected i64"},
    {"Conversation", "args", R"({"id":"c","title":"t","createdAt":-9223372036854775809,"updatedAt":1})",
     "invalid type: floating point `-9.223372036854776e18`, expected i64"},
    {"TokenResponse", "text", R"({"access_token":"a","expires_in":9223372036854775808})",
     "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 52"},
    // The first failure in sorted key order wins for arguments, in text order for texts.
    {"ApiKeyCreateRequest", "args", R"({"name":1,"baseUrl":2,"id":"i","provider":"p","key":"k"})",
     "invalid type: integer `2`, expected a string"},
    {"ApiKeyCreateRequest", "text", R"({"name":1,"baseUrl":2,"id":"i","provider":"p","key":"k"})",
     "invalid type: integer `1`, expected a string at line 1 column 9"},
    {"User", "args", R"({"onboarded":true})", "missing field `id`"},
    // Syntax.
    {"HealthResponse", "text", "", "EOF while parsing a value at line 1 column 0"},
    {"HealthResponse", "text", R"({"status":"ok","mode":"cpu"} {})",
     "trailing characters at line 1 column 30"},
};

// The reason texts are part of what is tested, not only the fact of refusal, so rewording a
// message in the readers fails here.
TEST(JsonRecords, RefusalsCarryTheReasonTexts) {
    for (const auto& c : kRefusals) {
        // The mode is wrapped in a string_view because `==` on two char pointers would compare
        // addresses and not letters.
        auto r = std::string_view(c.mode) == "text" ? roundtrip_record_text(c.type, c.input)
                                                    : via_args(c.type, c.input);
        // The streamed `*r` is evaluated only when the assertion fails, which is when the input
        // was accepted and `r` does hold a value.
        ASSERT_FALSE(r) << c.type << " " << c.input << " read as " << *r;
        EXPECT_EQ(r.error(), c.reason) << c.type << " " << c.input;
    }
}

// A command's arguments arrive as one object, and each is fetched by its key. A failure names the
// key and the command in front of the record's own reason.
TEST(JsonRecords, ArgumentsReadByKeyWithTheCommandErrorText) {
    auto args = parse_arguments(R"({"apiKey":{"id":"i","name":"n","key":"k"},"limit":5,"offset":-1})");
    ASSERT_TRUE(args);
    // Arguments holds a pointer to the parsed tree, so `args` has to outlive the three Arguments
    // objects made from it in this test.
    Arguments a{"api_key_create", &*args};
    EXPECT_EQ(argument<ApiKeyCreateRequest>(a, "apiKey").error(),
              "invalid args `apiKey` for command `api_key_create`: missing field `provider`");
    // The same tree under another command name: the name in the reason comes from this object and
    // isn't found in the input.
    Arguments list{"transcription_list", &*args};
    EXPECT_EQ(
        argument<std::uint32_t>(list, "offset").error(),
        "invalid args `offset` for command `transcription_list`: invalid value: integer `-1`, expected u32");
    // Read from the same object as the refused `offset`, which shows that one bad argument doesn't
    // spoil the reading of its neighbour.
    EXPECT_EQ(*argument<std::uint32_t>(list, "limit"), 5u);
    Arguments start{"start_recording", &*args};
    // The input has no "args" key. For an optional type that isn't an error: the outer result
    // holds a value, and the optional inside it is empty. Both layers are checked, the outer one
    // first because the second check dereferences it.
    auto none = argument<std::optional<StartRecordingArgs>>(start, "args");
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
}

TEST(JsonRecords, HealthAnswerNeedsBothKeysAndSkipsOthers) {
    // `version` is unknown and holds an object with an array inside, so the reader has to skip a
    // nested value and still end at the right closing brace.
    auto h = deserialize_health_response(R"({"status":"ok","mode":"cpu","version":{"x":[1]}})");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->status, "ok");
    EXPECT_EQ(h->mode, "cpu");
    // Unknown keys are tolerated, but a missing one is not: the object ends at column 15 without
    // `mode`.
    EXPECT_EQ(deserialize_health_response(R"({"status":"ok"})").error(),
              "missing field `mode` at line 1 column 15");
}

TEST(JsonRecords, GpuListIsOneArrayWithOnlyWhiteSpaceAround) {
    // The newline at the end is accepted, as a program that prints its list may well end the line.
    auto empty = deserialize_gpu_adapter_list("[]\n");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    EXPECT_EQ(deserialize_gpu_adapter_list("[]\nmore").error(), "trailing characters at line 2 column 1");
    // The unknown member `extra` is accepted, and it's gone when the list is written back, because
    // the writer puts out the record's own fields only.
    auto one = deserialize_gpu_adapter_list(
        R"([{"name":"GPU","vendor":4318,"device":8704,"deviceType":"DiscreteGpu","backend":"Vulkan","extra":1}])");
    ASSERT_TRUE(one);
    EXPECT_EQ(
        to_json(*one),
        R"([{"name":"GPU","vendor":4318,"device":8704,"deviceType":"DiscreteGpu","backend":"Vulkan"}])");
}

// Runs replies through the sender's reader and writes accepted ones back, so one string per case
// can describe either outcome.
TEST(JsonRecords, SenderRepliesReadWithTheProtocolFaults) {
    struct Case {
        // One message as it would come in, without relying on its ending: a case with a space and
        // a tab after the object is accepted.
        const char* line;
        // Either the message written back in canonical order or the reason of the refusal.
        const char* result;
    };
    // Where a refusal is placed depends on what was wrong. A bad tag is reported where it stands:
    // "heartbeat" ends at column 19. A fault in the variant's fields is reported at the end of the
    // whole value, so `session_id` without `receiver_device_id` gives column 39, the closing
    // brace. In the array form the tag comes first and isn't counted: `["session_ack","s"]` has
    // length 1.
    const Case cases[] = {
        {R"({"session_id":"s","receiver_device_id":"r","type":"session_ack"})",
         R"({"type":"session_ack","session_id":"s","receiver_device_id":"r"})"},
        {R"({"type":"delivery_ack","session_id":"s","event_id":"e","sequence":18446744073709551615,"delivered_at":"d","code":"x"})",
         R"({"type":"delivery_ack","session_id":"s","event_id":"e","sequence":18446744073709551615,"delivered_at":"d"})"},
        // Refusals of the variant's own fields are placed at the end of the value.
        {R"({"type":"session_ack","session_id":"s"})",
         "missing field `receiver_device_id` at line 1 column 39"},
        {R"({"type":"session_ack","session_id":"s","session_id":"s","receiver_device_id":"r"})",
         "duplicate field `session_id` at line 1 column 81"},
        {R"({"type":"delivery_ack","session_id":"s","event_id":"e","sequence":-1,"delivered_at":"d"})",
         "invalid value: integer `-1`, expected u64 at line 1 column 88"},
        {R"({"type":"delivery_ack","session_id":"s","event_id":"e","sequence":1.5,"delivered_at":"d"})",
         "invalid type: floating point `1.5`, expected u64 at line 1 column 89"},
        {R"({"type":"delivery_ack","session_id":"s","event_id":"e","sequence":"1","delivered_at":"d"})",
         "invalid type: string \"1\", expected u64 at line 1 column 89"},
        {"{\"type\":\"session_ack\",\n\"session_id\":\"s\"}",
         "missing field `receiver_device_id` at line 2 column 17"},
        {R"({"type":"heartbeat","session_id":"s","sent_at":"t"})",
         "unknown variant `heartbeat`, expected one of `pairing_accept`, `session_ack`, `delivery_ack`, "
         "`delivery_error` "
         "at line 1 column 19"},
        {R"({"type":"session_ack","type":"session_ack"})", "duplicate field `type` at line 1 column 28"},
        {R"({"session_id":"s"})", "missing field `type` at line 1 column 18"},
        {R"({"type":2})", "invalid type: integer `2`, expected variant identifier at line 1 column 9"},
        {R"("session_ack")",
         "invalid type: string \"session_ack\", expected internally tagged enum IncomingEnvelope at line 1 "
         "column 13"},
        {R"([])", "missing field `type` at line 1 column 2"},
        {R"(["session_ack","s"])",
         "invalid length 1, expected struct variant IncomingEnvelope::SessionAck with 2 elements at line 1 "
         "column 19"},
        {R"(["session_ack","s","r","x"])",
         "invalid length 3, expected 2 elements in sequence at line 1 column 27"},
        {R"({"type":"session_ack","session_id":"s","receiver_device_id":"r"} {})",
         "trailing characters at line 1 column 66"},
        {"{\"type\":\"session_ack\",\"session_id\":\"s\",\"receiver_device_id\":\"r\"} \t",
         R"({"type":"session_ack","session_id":"s","receiver_device_id":"r"})"},
        {"", "EOF while parsing a value at line 1 column 0"},
    };
    for (const auto& c : cases) {
        auto r = deserialize_sender_incoming_envelope(c.line);
        // Both branches give a string, and the check is non-fatal, so a failing case prints its
        // input and the rest still run. An accepted message with unknown members comes back
        // without them, like the `code` in the delivery_ack case.
        EXPECT_EQ(r ? serialize_sender_incoming_envelope(*r) : r.error(), c.result) << c.line;
    }
}

// The receiver has its own set of variants. `delivery_ack`, which the sender's reader accepts, is
// an unknown variant here, and `heartbeat` is the other way round.
TEST(JsonRecords, ReceiverReadsItsFourMessagesWithTheProtocolFaults) {
    struct Case {
        // Strings rather than char pointers, unlike the sender's table, because some inputs and
        // results are put together at run time.
        std::string line;
        std::string result;
    };
    // The order of names in the reason is the order of the variants, which
    // identify_receiver_envelope_tag also follows at the end of this test.
    const std::string tags = "expected one of `pairing_request`, `session_hello`, `final_text`, `heartbeat`";
    // 105 characters long. Written twice in a row, it is refused at column 106, where the second
    // copy starts. In the case with `"text":null` the value is one character longer than with
    // `"t"`, so that refusal is at column 106 too, this time the closing brace.
    const std::string final_text =
        R"({"type":"final_text","session_id":"s","event_id":"e","sequence":1,"text":"t","mode":"m","created_at":"c"})";
    // Builds a heartbeat with an unknown member nested so that the whole reaches `levels` levels.
    // The outer object is the first, hence `levels - 1` brackets; `levels` must be at least 1, or
    // the count would go negative.
    auto nested = [](int levels) {
        return R"({"type":"heartbeat","session_id":"s","sent_at":"t","x":)" + std::string(levels - 1, '[') +
               std::string(levels - 1, ']') + "}";
    };
    // The last two cases mark the depth limit, which holds even for members that are skipped: 127
    // levels are read, 128 refused. The text before the first bracket is 55 characters, so the
    // 127th bracket, which opens level 128, stands at column 182.
    const Case cases[] = {
        // "type" last, fields reversed, unknown members (an object holding an array) skipped.
        {R"({"created_at":"c","mode":"m","text":"t","sequence":1,"event_id":"e","session_id":"s","x":{"a":[1]},"sent_at":"z","type":"final_text"})",
         final_text},
        {"[\"heartbeat\",\"s\",\"t\"]", R"({"type":"heartbeat","session_id":"s","sent_at":"t"})"},
        {R"(["heartbeat","s"])",
         "invalid length 1, expected struct variant IncomingEnvelope::Heartbeat with 2 elements at line 1 "
         "column 17"},
        {"[]", "missing field `type` at line 1 column 2"},
        {R"({"type":"delivery_ack","session_id":"s","event_id":"e","sequence":1,"delivered_at":"d"})",
         "unknown variant `delivery_ack`, " + tags + " at line 1 column 22"},
        {R"({"type":"Final_Text"})", "unknown variant `Final_Text`, " + tags + " at line 1 column 20"},
        {R"({"type":2})", "invalid type: integer `2`, expected variant identifier at line 1 column 9"},
        {R"({"type":"heartbeat","type":"heartbeat","session_id":"s","sent_at":"t"})",
         "duplicate field `type` at line 1 column 26"},
        {R"({"type":"final_text","session_id":"s","event_id":"e","sequence":1,"text":null,"mode":"m","created_at":"c"})",
         "invalid type: null, expected a string at line 1 column 106"},
        {R"({"type":"final_text","session_id":"s","event_id":"e","sequence":18446744073709551615,"text":"t","mode":"m"})",
         "missing field `created_at` at line 1 column 107"},
        {R"({"type":"final_text","session_id":"s","event_id":"e","sequence":18446744073709551616,"text":"t","mode":"m","created_at":"c"})",
         "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 124"},
        {R"({"type":"final_text","session_id":"s","event_id":"e","sequence":1e0,"text":"t","mode":"m","created_at":"c"})",
         "invalid type: floating point `1.0`, expected u64 at line 1 column 107"},
        {"{\"type\":\"heartbeat\",\"session_id\":\"a\tb\",\"sent_at\":\"t\"}",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 36"},
        {R"({"type":"heartbeat","session_id":"a\tb","sent_at":"t"})",
         R"({"type":"heartbeat","session_id":"a\tb","sent_at":"t"})"},
        {final_text + final_text, "trailing characters at line 1 column 106"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {nested(127), R"({"type":"heartbeat","session_id":"s","sent_at":"t"})"},
        {nested(128), "recursion limit exceeded at line 1 column 182"},
    };
    for (const auto& c : cases) {
        auto r = deserialize_receiver_incoming_envelope(c.line);
        EXPECT_EQ(r ? serialize_receiver_incoming_envelope(*r) : r.error(), c.result) << c.line;
    }
    // The result is the zero-based place of the tag in the list above: pairing_request 0,
    // session_hello 1, final_text 2, heartbeat 3. A tag outside the list gives no index rather
    // than an error.
    EXPECT_EQ(identify_receiver_envelope_tag("heartbeat"), 3u);
    EXPECT_EQ(identify_receiver_envelope_tag("pairing_accept"), std::nullopt);
}

TEST(JsonRecords, ReceiverAnswersAreCompactWithTheTagFirst) {
    // Empty strings are written and not left out. The values are given by position and are of one
    // type, so swapping two fields in the struct would still compile; the tests with distinct
    // values are what reveals that.
    EXPECT_EQ(serialize_receiver_message(PairingAccept{"", "", "", "", ""}),
              R"({"type":"pairing_accept","request_id":"","receiver_device_id":"","receiver_device_name":"",)"
              R"("receiver_platform":"","shared_secret":""})");
    // A sequence of 0 and empty ids are written as well, so an answer sent before any session
    // exists still has the full set of keys.
    EXPECT_EQ(
        serialize_receiver_message(
            DeliveryError{"", "", 0, "invalid_pairing_code", "Pairing code is invalid."}),
        R"({"type":"delivery_error","session_id":"","event_id":"","sequence":0,"code":"invalid_pairing_code",)"
        R"("message":"Pairing code is invalid."})");
}

TEST(JsonRecords, SenderMessagesAreOneCompactObjectWithTheTagFirst) {
    // The text holds a newline, quotes and a letter outside ASCII. The first two are escaped,
    // while the letter is written as its UTF-8 bytes, and the raw newline never reaches the
    // output, which stays a single line.
    FinalText f{"session-0000abcd",   "event-0000ffff", 1,
                "line\nfeed \"q\" é", "dictation",      "2025-03-01T09:15:02+00:00"};
    EXPECT_EQ(
        serialize_sender_message(f),
        R"({"type":"final_text","session_id":"session-0000abcd","event_id":"event-0000ffff","sequence":1,)"
        R"("text":"line\nfeed \"q\" é","mode":"dictation","created_at":"2025-03-01T09:15:02+00:00"})");
    // Each field has its own letter, so two fields swapped in the struct or the writer would show.
    EXPECT_EQ(serialize_sender_message(SessionHello{"s", "d", "t"}),
              R"({"type":"session_hello","session_id":"s","sender_device_id":"d","auth_token":"t"})");
    EXPECT_EQ(serialize_sender_message(PairingRequest{"pair-00000001", "d", "n", "linux", "c"}),
              R"({"type":"pairing_request","request_id":"pair-00000001","sender_device_id":"d",)"
              R"("sender_device_name":"n","sender_platform":"linux","pairing_code":"c"})");
}

TEST(JsonRecords, WritersFollowTheNumberAndNullRules) {
    // JSON has no form for NaN or infinity, so both are written as null. 0.1f is written as 0.1,
    // the shortest text that gives the same float back, and not with the extra digits it would
    // have as a double; whole values keep their `.0`.
    RecordedAudio audio{
        {0.1f, std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity(), 1.0f},
        16000};
    EXPECT_EQ(to_json(audio), R"({"samples":[0.1,null,null,1.0],"sampleRate":16000})");
    // Only the scale factor is set. The expected text also relies on the other fields starting at
    // zero by default.
    MonitorInfo m;
    m.scale_factor = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(to_json(m),
              R"({"x":0.0,"y":0.0,"width":0.0,"height":0.0,"visibleX":0.0,"visibleY":0.0,"visibleWidth":0.0,)"
              R"("visibleHeight":0.0,"scaleFactor":null,"cursorX":0.0,"cursorY":0.0})");
    // Converting 3221225477 to a signed 32-bit number subtracts 4294967296 and gives -1073741819,
    // the form in which such an exit code is written. Byte 0x01 has to be escaped, but 0x7f and
    // the slash are written as they are.
    EXPECT_EQ(to_json(TerminalCommandOutput{"a\x01", "\x7f/", static_cast<std::int32_t>(3221225477u)}),
              "{\"stdout\":\"a\\u0001\",\"stderr\":\"\x7f/\",\"exitCode\":-1073741819}");
    EXPECT_EQ(to_json(OverlayPhasePayload{PillPhase::Loading}), R"({"phase":"loading"})");
    // A list without elements is `[]`, never null.
    EXPECT_EQ(to_json(std::vector<Transcription>{}), "[]");
    EXPECT_EQ(pill_phase_from_text("loading"), PillPhase::Loading);
    // Names are matched by case: the text form is "recording", so the capital letter gives no
    // phase.
    EXPECT_EQ(pill_phase_from_text("Recording"), std::nullopt);
}

TEST(JsonRecords, TheStopsAnswerWithItsHeadWrittenEarlierHasTheSameText) {
    // The head as the recorder's chunks are written: each chunk's array, brackets taken off, joined by
    // commas.
    const RecordedAudio audio{
        {0.1f, -0.0f, std::numeric_limits<float>::quiet_NaN(), 1.5e-7f, 0.33333334f, -1.0f, 3.4028235e38f},
        48000};
    // Builds the text for the first `count` samples in pieces of `chunk`. With 7 samples and a
    // chunk of 3 the pieces hold 3, 3 and 1. `chunk` must be above zero, or the loop would never
    // advance.
    const auto head_of = [&](std::size_t count, std::size_t chunk) {
        std::string head;
        for (std::size_t from = 0; from < count; from += chunk) {
            const std::vector<float> piece(
                audio.samples.begin() + static_cast<std::ptrdiff_t>(from),
                audio.samples.begin() + static_cast<std::ptrdiff_t>(std::min(count, from + chunk)));
            // A piece is written as a complete array, such as `[0.1,-0.0]`, and taking one
            // character off each end leaves the items alone. No piece is empty, since `from` stays
            // below `count`.
            const std::string items = to_json(piece);
            // Testing the head for emptiness is enough to place the commas, as the first piece
            // always adds at least one item.
            if (!head.empty()) head += ',';
            head += items.substr(1, items.size() - 2);
        }
        return head;
    };
    // The text that the one-pass writer gives is the measure for the other writer; its form is
    // pinned by the tests above.
    const std::string whole = serialize_recorded_audio(audio);
    // Tries every cut from one sample to all seven with four chunk sizes, 28 combinations. The
    // samples include NaN, a negative zero and very small and large values, so each falls on
    // either side of the cut at some point. When `count` is 7 nothing remains after the head, and
    // the writer must add no further comma.
    for (std::size_t count = 1; count <= audio.samples.size(); ++count)
        for (std::size_t chunk : {1uz, 2uz, 3uz, 7uz})
            EXPECT_EQ(serialize_recorded_audio_after(head_of(count, chunk), count, audio), whole)
                << count << " samples in chunks of " << chunk;
    // An empty head with no samples is the one case where neither side brings an item, so no comma
    // may appear between the brackets.
    EXPECT_EQ(serialize_recorded_audio_after("", 0, RecordedAudio{}), R"({"samples":[],"sampleRate":0})");
}

TEST(JsonRecords, ScreenContextFragmentsKeepTheFirstOfEachText) {
    // Texts count as the same only when they match exactly: "edit" differs from "Edit" by case and
    // "File " from "File" by its trailing space. Of six texts four remain, in the order of their
    // first appearance.
    auto kept = dedupe_screen_context_texts({"Edit", "File", "Edit", "edit", "File ", "File"});
    EXPECT_EQ(kept, (std::vector<std::string>{"Edit", "File", "edit", "File "}));
}

TEST(JsonRecords, RevealedKeysLackKeyFullWhenDecryptionFails) {
    // Filled by position. The empty optionals stand for fields that are left out of the written
    // view below, and not written as null.
    StoredApiKey good{
        "k1",         "n",          "groq",       5,          "salt",       "hash", "ct", "abcd",
        std::nullopt, std::nullopt, std::nullopt, "http://b", std::nullopt, true};
    // The second row is a copy that differs only in its id and its ciphertext, so any other
    // difference in the output would have to come from the failed decryption.
    StoredApiKey bad = good;
    bad.id = "k2";
    bad.key_ciphertext = "!!";
    // The decryption is passed in as a function called with a row, so this test needs no real key
    // material. It returns the plain key or a reason.
    auto views =
        reveal_api_keys({good, bad}, [](const StoredApiKey& row) -> std::expected<std::string, std::string> {
            // "!!" is only a marker agreed on within this test to make the second row fail.
            if (row.key_ciphertext == "!!")
                return std::unexpected(std::string("invalid base64 data: bad symbol"));
            return std::string("gsk_abcd");
        });
    // A row that can't be decrypted stays in the list. The check is fatal, so a wrong count is
    // reported before the long text comparison.
    ASSERT_EQ(views.size(), 2u);
    // The second view has no `keyFull`, and the reason for the failure doesn't appear in it.
    // `keySuffix` is still there, because it is stored beside the ciphertext and needs no
    // decryption.
    EXPECT_EQ(
        to_json(views),
        R"([{"id":"k1","name":"n","provider":"groq","createdAt":5,"keySuffix":"abcd","keyFull":"gsk_abcd",)"
        R"("baseUrl":"http://b","includeV1Path":true},)"
        R"({"id":"k2","name":"n","provider":"groq","createdAt":5,"keySuffix":"abcd","baseUrl":"http://b",)"
        R"("includeV1Path":true}])");
}

}  // namespace
}  // namespace qorda::records
