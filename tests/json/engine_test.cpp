// The JSON engine on its own: the value model, the text reader's syntax texts and positions, the
// argument normalisation, the writer's escapes and number forms, checked against nlohmann-json
// where it can serve as an oracle.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "json/record.hpp"
#include "json/value.hpp"
#include "json/write.hpp"

namespace qorda::json {
namespace {

// Feeds tables of JSON texts and numbers through the engine and compares the results with exact
// strings, so a reworded reason or a column off by one fails a case. The early tests take text
// through parse to a Value and back through write, and check the string and float appenders by
// themselves. The later ones read a Value or a text into a small record and enumeration, whose
// descriptors must come before the tests that use them. Each test builds its own input, so they
// can run in any order.
TEST(JsonValue, IntegersAndFloatsStayApartOverTheFull64BitRange) {
    struct Case {
        const char* text;
        Kind kind;
        const char* written;
    };
    // The upper PosInt bound is 2^64 - 1 and the lower NegInt bound is -2^63; one step past either
    // becomes a Float and loses digits, as 18446744073709551616 does in 1.8446744073709552e19.
    // "-0" is a Float because an integer cannot hold the sign of zero. Underflow such as 1e-400 is
    // accepted as 0.0, whereas overflow is a syntax error.
    const Case cases[] = {
        {"0", Kind::PosInt, "0"},
        {"18446744073709551615", Kind::PosInt, "18446744073709551615"},
        {"-9223372036854775808", Kind::NegInt, "-9223372036854775808"},
        {"18446744073709551616", Kind::Float, "1.8446744073709552e19"},
        {"-9223372036854775809", Kind::Float, "-9.223372036854776e18"},
        {"-0", Kind::Float, "-0.0"},
        {"1.0", Kind::Float, "1.0"},
        {"5e0", Kind::Float, "5.0"},
        {"1e-400", Kind::Float, "0.0"},
    };
    for (const auto& c : cases) {
        auto v = parse(c.text);
        // Stops here on a refusal, since the lines below dereference the result.
        ASSERT_TRUE(v) << c.text << ": " << v.error();
        EXPECT_EQ(v->kind(), c.kind) << c.text;
        EXPECT_EQ(write(*v), c.written) << c.text;
    }
}

TEST(JsonValue, ObjectsKeepDocumentOrderAndDuplicates) {
    auto v = parse(R"({"b":1,"a":2,"b":3})");
    ASSERT_TRUE(v);
    ASSERT_EQ(v->as_object().size(), 3u);
    EXPECT_EQ(v->as_object()[0].key, "b");
    EXPECT_EQ(v->as_object()[1].key, "a");
    EXPECT_EQ(write(*v), R"({"b":1,"a":2,"b":3})");
    // The object stores both "b" members, yet lookup by key gives the last one, 3 rather than 1.
    EXPECT_EQ(v->find("b")->as_pos_int(), 3u);
}

TEST(JsonValue, ArgumentObjectsAreSortedByBytesWithTheLastKeyWinning) {
    // Byte order puts "B" (0x42) before "a" (0x61) and "é" last, as its UTF-8 form starts with
    // 0xC3. Sorting and duplicate removal reach nested objects too: z:1, y:2, z:3 becomes y:2,
    // z:3.
    auto v = parse_arguments(R"({"b":1,"a":{"z":1,"y":2,"z":3},"B":0,"b":2,"é":4})");
    ASSERT_TRUE(v);
    EXPECT_EQ(write(*v), R"({"B":0,"a":{"y":2,"z":3},"b":2,"é":4})");
}

TEST(JsonValue, SyntaxErrorsCarryTheReaderTextAndPosition) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"\n", "EOF while parsing a value at line 2 column 0"},
        {"abc", "expected value at line 1 column 1"},
        {"{} {}", "trailing characters at line 1 column 4"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {"\"ab", "EOF while parsing a string at line 1 column 3"},
        {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"\\x\"", "invalid escape at line 1 column 3"},
        {"01", "invalid number at line 1 column 2"},
        {"1.", "invalid number at line 1 column 2"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"1e400", "number out of range at line 1 column 5"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"nul1", "expected ident at line 1 column 4"},
        {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
        {"[\n  1,\n  x]", "expected value at line 3 column 3"},
    };
    for (const auto& c : cases) {
        auto v = parse(c.text);
        ASSERT_FALSE(v) << c.text;
        EXPECT_EQ(v.error(), c.error) << c.text;
    }
}

TEST(JsonValue, NestingIsLimitedTo127Levels) {
    std::string ok = std::string(127, '[') + std::string(127, ']');
    EXPECT_TRUE(parse(ok));
    // The 128th opening bracket is itself refused, hence column 128: the limit acts on the way
    // down, before any closing bracket is read.
    std::string deep = std::string(128, '[') + std::string(128, ']');
    auto v = parse(deep);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error(), "recursion limit exceeded at line 1 column 128");
}

TEST(JsonValue, EscapesAndSurrogatePairsDecode) {
    auto v = parse(R"("a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00")");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->as_string(), "a\"\\/\b\f\n\r\t\xc3\xa9\xf0\x9f\x98\x80");
    // A surrogate is refused unless a high one is directly followed by a low one: here a low one
    // alone, a high one alone, and a high one followed by an ordinary escape.
    EXPECT_FALSE(parse(R"("\ude00")"));
    EXPECT_FALSE(parse(R"("\ud83d")"));
    EXPECT_FALSE(parse(R"("\ud83d\u0041")"));
}

TEST(JsonWriter, StringsEscapeOnlyQuoteBackslashAndControls) {
    std::string s;
    append_escaped(s, "line\nfeed\ttab\x01\"quote\\back/solidus\x7f\xc3\xa9\b\f\r\x1f");
    EXPECT_EQ(s, R"("line\nfeed\ttab\u0001\"quote\\back/solidus)"
                 "\x7f\xc3\xa9"
                 R"(\b\f\r\u001f")");
}

TEST(JsonWriter, BytesThatAreNotUtf8BecomeTheReplacementCharacter) {
    std::string s;
    // Replacement works byte by byte where no sequence is valid: the cut-off 0xC3 gives one
    // replacement and keeps the space after it, and the encoded surrogate ed a0 80 gives three.
    // The valid three- and four-byte sequences stay as they are.
    append_escaped(s, "a\xff b\xc3 \xe2\x82\xac \xed\xa0\x80 \xf0\x9f\x98\x80");
    EXPECT_EQ(
        s,
        "\"a\xEF\xBF\xBD b\xEF\xBF\xBD \xe2\x82\xac \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD \xf0\x9f\x98\x80\"");
    EXPECT_TRUE(parse(s));
}

TEST(JsonWriter, FloatsUseTheShortestRoundTripFormWithAPointOrExponent) {
    struct Case {
        double v;
        const char* text;
    };
    // Doubles are written plainly from 1e-5 up to, but not including, 1e16, and with an exponent
    // outside that range. 9999999999999998.0 is the last double below the upper bound. Plain whole
    // numbers keep ".0" so that they read back as Float, and non-finite values become null because
    // JSON has no number for them.
    const Case doubles[] = {
        {1.0, "1.0"},
        {0.25, "0.25"},
        {-1.5, "-1.5"},
        {0.1, "0.1"},
        {1e16, "1e16"},
        {1e15, "1000000000000000.0"},
        {1.7e12, "1700000000000.0"},
        {1e21, "1e21"},
        {1.5e-7, "1.5e-7"},
        {0.0001, "0.0001"},
        {1e-5, "0.00001"},
        {1e-6, "1e-6"},
        {123.456, "123.456"},
        {-0.0, "-0.0"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
        // Each side of the plain/exponent boundaries, and exponents of one, two and three digits.
        {9999999999999998.0, "9999999999999998.0"},
        {1.5e15, "1500000000000000.0"},
        {1.2345e16, "1.2345e16"},
        {12345.678, "12345.678"},
        {1.2345e-5, "0.000012345"},
        {1.2345e-6, "1.2345e-6"},
        {3e7, "30000000.0"},
        {1e100, "1e100"},
        {-2.5e-300, "-2.5e-300"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& c : doubles) {
        std::string s;
        append_f64(s, c.v);
        EXPECT_EQ(s, c.text);
    }
    struct FCase {
        float v;
        const char* text;
    };
    // Floats switch to an exponent at other bounds than doubles: 1e12f and 1e-6f are still plain,
    // 1e13f and 1e-7f are not. The digits are the shortest that identify the float, so widening to
    // double first would be wrong: 0.1f would come out as 0.10000000149011612.
    const FCase floats[] = {
        {0.1f, "0.1"},
        {1.0f, "1.0"},
        {-0.5f, "-0.5"},
        {3.4028235e38f, "3.4028235e38"},
        {1e13f, "1e13"},
        {1e12f, "1000000000000.0"},
        {1e-6f, "0.000001"},
        {1e-7f, "1e-7"},
        {0.33333334f, "0.33333334"},
        {16777216.0f, "16777216.0"},
        {1.5e12f, "1500000000000.0"},
        {123456.79f, "123456.79"},
        {1.2345678e-6f, "0.0000012345678"},
        {-1.17549435e-38f, "-1.1754944e-38"},
        {1.4e-45f, "1e-45"},
        {0.59845614f, "0.59845614"},
        {std::numeric_limits<float>::quiet_NaN(), "null"},
    };
    for (const auto& c : floats) {
        std::string s;
        append_f32(s, c.v);
        EXPECT_EQ(s, c.text);
    }
}

TEST(JsonWriter, FloatsReadBackBitForBit) {
    // A spread of doubles and floats across the exponent range.
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    // A xorshift generator with a fixed nonzero seed, so each run tries the same bit patterns and
    // a failure can be repeated.
    for (int i = 0; i < 20000; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        double d;
        // Copying the bits reaches subnormals and extreme exponents that arithmetic on random
        // numbers would seldom produce.
        std::memcpy(&d, &x, sizeof d);
        // NaN and infinity are written as null and could not read back as a number. The jump also
        // leaves out the float half of this round.
        if (!std::isfinite(d)) continue;
        std::string s;
        append_f64(s, d);
        auto back = parse(s);
        ASSERT_TRUE(back) << s;
        EXPECT_EQ(back->as_double(), d) << s;
        float f;
        auto bits = static_cast<std::uint32_t>(x >> 32);
        std::memcpy(&f, &bits, sizeof f);
        if (!std::isfinite(f)) continue;
        // The appenders add to the string, so the double's text has to go first.
        s.clear();
        append_f32(s, f);
        back = parse(s);
        ASSERT_TRUE(back) << s;
        // The reader yields a double, so the shortest float text must still land on the same float
        // after narrowing.
        EXPECT_EQ(static_cast<float>(back->as_double()), f) << s;
    }
}

TEST(JsonOracle, ParseAndWriteAgreeWithNlohmannOnDocuments) {
    const char* docs[] = {
        R"({"a":[1,2,{"b":null,"c":true,"d":false}],"e":"x\u00e9\n","f":-12,"g":0.5})",
        R"([[],{},"",[[[]]],-9223372036854775808,18446744073709551615])",
        " \t\n[1 , 2 ,\"\\ud83d\\ude00\"]\r\n",
        R"({"z":{"y":{"x":[1e2,2.5e-3,-0.125]}}})",
    };
    for (const char* d : docs) {
        auto ours = parse(d);
        ASSERT_TRUE(ours) << d;
        auto theirs = nlohmann::json::parse(d);
        // Compare through nlohmann's view of our compact text.
        EXPECT_EQ(nlohmann::json::parse(write(*ours)), theirs) << d;
    }
}

// A record declared the way every record of the program is, to pin the generic rules.
struct Sample {
    std::string id;
    std::int32_t count = 0;
    std::optional<std::string> note;
    // The initialiser is false while the descriptor's default is true, which lets the tests tell
    // which of the two an absent key receives.
    bool flag = false;
};

enum class Colour { Red, DarkBlue, Green };

}  // namespace

// A specialisation cannot be declared inside the unnamed namespace, as the primary template lives
// outside it; that is why the namespace closes above and opens again below.
template <>
struct RecordInfo<Sample> {
    static constexpr std::string_view name = "Sample";
    // The order of this tuple is both the order in which members are written and the position of
    // each element in the array form. An absent required key is a refusal, an absent optional one
    // reads as empty, and an absent defaulted one takes the last argument given here.
    static constexpr auto fields =
        std::make_tuple(required("id", &Sample::id), required("count", &Sample::count),
                        optional("note", &Sample::note), defaulted("flag", &Sample::flag, true));
};

template <>
struct EnumInfo<Colour> {
    // Literals are tied to enumerators by position alone, so "dark_blue" at index 1 stands for
    // DarkBlue. Reordering either list without the other would change what is read and written.
    static constexpr std::array<std::string_view, 3> literals{"red", "dark_blue", "green"};
};

namespace {

TEST(JsonRecord, ArgumentReadsRefuseWithThePlainReasonTexts) {
    struct Case {
        const char* args;
        const char* reason;
    };
    // An integer outside i32 is an invalid value, while another kind is an invalid type;
    // 18446744073709551616 counts as the latter because it has already become a Float. Key names
    // are case-sensitive and unknown keys are ignored, so "ID" leaves `id` missing. In the array
    // form an optional element must be present, even as null, so two elements are too few.
    const Case cases[] = {
        {R"("x")", "invalid type: string \"x\", expected struct Sample"},
        {R"(5)", "invalid type: integer `5`, expected struct Sample"},
        {R"({"count":1})", "missing field `id`"},
        {R"({})", "missing field `id`"},
        {R"({"ID":"a","count":1})", "missing field `id`"},
        {R"({"id":null,"count":1})", "invalid type: null, expected a string"},
        {R"({"id":"a","count":1.0})", "invalid type: floating point `1.0`, expected i32"},
        {R"({"id":"a","count":5e0})", "invalid type: floating point `5.0`, expected i32"},
        {R"({"id":"a","count":2147483648})", "invalid value: integer `2147483648`, expected i32"},
        {R"({"id":"a","count":-2147483649})", "invalid value: integer `-2147483649`, expected i32"},
        {R"({"id":"a","count":18446744073709551616})",
         "invalid type: floating point `1.8446744073709552e19`, expected i32"},
        {R"({"id":"a","count":"1"})", "invalid type: string \"1\", expected i32"},
        {R"({"id":"a","count":1,"flag":null})", "invalid type: null, expected a boolean"},
        {R"({"id":"a","count":1,"flag":0})", "invalid type: integer `0`, expected a boolean"},
        {R"({"id":"a","count":1,"note":[]})", "invalid type: sequence, expected a string"},
        {R"({"id":"a\"\\\n","count":{}})", "invalid type: map, expected i32"},
        {R"([])", "invalid length 0, expected struct Sample with 4 elements"},
        {R"(["a"])", "invalid length 1, expected struct Sample with 4 elements"},
        {R"(["a",1])", "invalid length 2, expected struct Sample with 4 elements"},
        {R"(["a",1,null,true,5])", "invalid length 5, expected fewer elements in array"},
        // Keys are visited in sorted order: `count` fails before `id`.
        {R"({"id":5,"count":"x"})", "invalid type: string \"x\", expected i32"},
    };
    for (const auto& c : cases) {
        auto v = parse_arguments(c.args);
        // The text must parse, so that the refusal below comes from reading the record.
        ASSERT_TRUE(v) << c.args;
        auto r = read_value<Sample>(*v);
        ASSERT_FALSE(r) << c.args;
        EXPECT_EQ(r.error(), c.reason) << c.args;
    }
}

TEST(JsonRecord, DefaultsOptionalsAndArrayFormRead) {
    auto a = read_value<Sample>(*parse_arguments(R"({"id":"a","count":-3,"extra":{"x":[1]}})"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->id, "a");
    EXPECT_EQ(a->count, -3);
    EXPECT_FALSE(a->note);
    EXPECT_TRUE(a->flag);
    EXPECT_EQ(to_json(*a), R"({"id":"a","count":-3,"note":null,"flag":true})");
    // Three elements are enough: the trailing defaulted field may be left out of the array form,
    // and flag becomes true.
    auto b = read_value<Sample>(*parse_arguments(R"(["b",7,"n"])"));
    ASSERT_TRUE(b);
    EXPECT_EQ(to_json(*b), R"({"id":"b","count":7,"note":"n","flag":true})");
}

TEST(JsonRecord, TextReadsAddPositionsAndRefuseDuplicates) {
    struct Case {
        const char* text;
        const char* reason;
    };
    // A missing field is reported at the closing brace, a duplicate at the end of its second key,
    // and a wrong scalar at its last byte: `true` fills columns 19 to 22. A sequence is refused
    // before its bracket is consumed, hence column 18. A field's refusal comes ahead of trailing
    // characters, and a surplus array element counts as trailing characters here, unlike in
    // argument reads.
    const Case cases[] = {
        {R"({"id":"a"})", "missing field `count` at line 1 column 10"},
        {R"({"id":"a","id":"b","count":1})", "duplicate field `id` at line 1 column 14"},
        {R"({"id":"a","count":true})", "invalid type: boolean `true`, expected i32 at line 1 column 22"},
        {R"({"id":"a","count":[1]})", "invalid type: sequence, expected i32 at line 1 column 18"},
        {"{\"id\":\"a\",\n\"count\":1.5}",
         "invalid type: floating point `1.5`, expected i32 at line 2 column 11"},
        {R"(["a"])", "invalid length 1, expected struct Sample with 4 elements at line 1 column 5"},
        {R"(["a",1,null,true,5])", "trailing characters at line 1 column 18"},
        {R"({"id":"a","count":1} x)", "trailing characters at line 1 column 22"},
        {R"({"id":"a","count":true} x)", "invalid type: boolean `true`, expected i32 at line 1 column 22"},
        {R"({"id":"a","count":1)", "EOF while parsing an object at line 1 column 19"},
        {R"("s")", "invalid type: string \"s\", expected struct Sample at line 1 column 3"},
    };
    for (const auto& c : cases) {
        auto r = read_text<Sample>(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error(), c.reason) << c.text;
    }
    // Keys that no field names may repeat.
    EXPECT_TRUE(read_text<Sample>(R"({"x":1,"id":"a","x":2,"count":1})"));
}

TEST(JsonRecord, EnumerationsReadStringsAndSingleKeyMaps) {
    struct Case {
        const char* args;
        const char* result;
    };
    // A variant may be a plain string or a map with one key whose value is null; any other payload
    // is refused. Names must match exactly, so "Red" is unknown.
    const Case cases[] = {
        {R"("dark_blue")", "\"dark_blue\""},
        {R"({"green":null})", "\"green\""},
        {R"("Red")", "unknown variant `Red`, expected one of `red`, `dark_blue`, `green`"},
        {R"({"blue":null})", "unknown variant `blue`, expected one of `red`, `dark_blue`, `green`"},
        {R"({"red":1})", "invalid type: integer `1`, expected unit variant"},
        {R"({})", "invalid value: map, expected map with a single key"},
        {R"({"red":null,"green":null})", "invalid value: map, expected map with a single key"},
        {R"(3)", "invalid type: integer `3`, expected string or map"},
        {R"(null)", "invalid type: null, expected string or map"},
    };
    for (const auto& c : cases) {
        auto r = read_value<Colour>(*parse_arguments(c.args));
        // Success and refusal both turn into a string, so one column of the table serves for
        // either.
        EXPECT_EQ(r ? to_json(*r) : r.error(), c.result) << c.args;
    }
    // One alternative stands bare and two are joined by "or"; the "one of" form appears above with
    // three.
    const std::string_view two[] = {"a", "b"};
    const std::string_view one[] = {"a"};
    EXPECT_EQ(alternatives_text(two), "`a` or `b`");
    EXPECT_EQ(alternatives_text(one), "`a`");
}

TEST(JsonArguments, ExtractionTexts) {
    auto args = parse_arguments(R"({"sample":{"id":"a"},"zeta":null})");
    ASSERT_TRUE(args);
    // Arguments receives the address of the parsed value, so args has to stay alive as long as a
    // is used.
    Arguments a{"sample_cmd", &*args};
    struct Case {
        std::expected<Sample, std::string> got;
        const char* text;
    };
    EXPECT_EQ(argument<Sample>(a, "sample").error(),
              "invalid args `sample` for command `sample_cmd`: missing field `count`");
    EXPECT_EQ(argument<Sample>(a, "other").error(),
              "invalid args `other` for command `sample_cmd`: command sample_cmd missing required key other");
    // A null pointer stands for a call whose payload was raw bytes, which gets its own reason
    // instead of the missing-key one.
    Arguments bytes{"upload", nullptr};
    EXPECT_EQ(
        argument<Sample>(bytes, "args").error(),
        "invalid args `args` for command `upload`: command upload expected a value for key args but the IPC "
        "call used a bytes payload");
    // For an optional type an absent key is a success holding nothing, so the outer result and the
    // inner optional are checked separately. An explicit null, as under "zeta", reads the same
    // way.
    auto absent = argument<std::optional<Sample>>(a, "missing");
    ASSERT_TRUE(absent);
    EXPECT_FALSE(*absent);
    auto null = argument<std::optional<Sample>>(a, "zeta");
    ASSERT_TRUE(null);
    EXPECT_FALSE(*null);
}

}  // namespace
}  // namespace qorda::json
