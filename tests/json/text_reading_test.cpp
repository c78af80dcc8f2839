// Reading records straight from text: the results, reason texts and positions are those of reading
// the parsed tree, by the text rules and by the argument rules, and values that no field names are
// skipped without a tree, without recursion and without the nesting limit.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "json/reader.hpp"
#include "json/record.hpp"
#include "json/value.hpp"

namespace qorda::json {
namespace {

struct Point {
    double x = 0;
    float y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

enum class Fill { Solid, Hatched };

struct Shape {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::vector<float> samples;
    std::vector<Point> points;
    std::optional<Point> origin;
    Fill fill = Fill::Solid;
    std::optional<Value> meta;
    std::int64_t weight = 0;
};

}  // namespace

template <>
struct RecordInfo<Point> {
    static constexpr std::string_view name = "Point";
    static constexpr auto fields = std::make_tuple(required("x", &Point::x), defaulted("y", &Point::y, 0.5f));
};

template <>
struct EnumInfo<Fill> {
    static constexpr std::array<std::string_view, 2> literals{"solid", "hatched"};
};

template <>
struct RecordInfo<Shape> {
    static constexpr std::string_view name = "Shape";
    static constexpr auto fields =
        std::make_tuple(required("name", &Shape::name), required("bytes", &Shape::bytes),
                        required("samples", &Shape::samples), required("points", &Shape::points),
                        optional("origin", &Shape::origin), defaulted("fill", &Shape::fill, Fill::Solid),
                        optional("meta", &Shape::meta), defaulted("weight", &Shape::weight, std::int64_t{7}));
};

namespace {

std::string outcome(const std::expected<Shape, std::string>& r) {
    return r ? "ok " + to_json(*r) : "err " + r.error();
}

// Texts that a shape reader accepts or refuses in every way the rules name, spread over lines so
// that positions count lines and columns.
const std::vector<std::string>& shape_texts() {
    static const std::vector<std::string> texts = {
        R"({"name":"a","bytes":[0,255],"samples":[1,2.5,-0.0,1e-3],"points":[{"x":1,"y":2},[3]],"origin":null})",
        R"({"name":"a","bytes":[],"samples":[],"points":[],"origin":[1,2],"fill":{"hatched":null},"meta":{"b":[1,{"z":1,"a":2,"z":3}]},"weight":-9})",
        R"(["a",[1],[1],[],null])",
        R"(["a",[1],[1],[],null,"hatched",null,3])",
        " [ \"a\" , [ 1 , 2 ] , [ ] , [ ] , { \"x\" : 1 } ] ",
        R"({"name":"a","bytes":[1,256],"samples":[],"points":[]})",
        "{\"name\":\"a\",\n\"bytes\":[1 ,\n  256 ,3],\"samples\":[],\"points\":[]}",
        R"({"name":"a","bytes":[1,"2"],"samples":[],"points":[]})",
        R"({"name":"a","bytes":[1,-1],"samples":[],"points":[]})",
        R"({"name":"a","bytes":[1,1.0],"samples":[],"points":[]})",
        R"({"name":"a","bytes":{"0":1},"samples":[],"points":[]})",
        R"({"name":"a","bytes":"AAE=","samples":[],"points":[]})",
        R"({"name":"a","bytes":[],"samples":[1,true],"points":[]})",
        R"({"name":"a","bytes":[],"samples":[[1]],"points":[]})",
        R"({"name":"a","bytes":[],"samples":[],"points":[{"y":1}]})",
        R"({"name":"a","bytes":[],"samples":[],"points":[[]]})",
        R"({"name":"a","bytes":[],"samples":[],"points":[[1,2,3]]})",
        R"({"name":"a","bytes":[],"samples":[],"points":[{"x":1,"x":2}]})",
        R"({"name":"a","bytes":[],"samples":[],"points":[{"x":"1"}]})",
        R"({"name":"a","bytes":[],"samples":[],"points":[ 5 ]})",
        R"({"name":"a","name":"b","bytes":[],"samples":[],"points":[]})",
        R"({"name":"a","bytes":[],"samples":[],"points":[],"fill":"dotted"})",
        R"({"name":"a","bytes":[],"samples":[],"points":[],"fill":{"hatched":1}})",
        R"({"name":"a","bytes":[],"samples":[],"points":[],"fill":{"solid":null,"hatched":null}})",
        R"({"name":"a","bytes":[],"samples":[],"points":[],"fill":{"solid":null,"solid":null}})",
        R"({"name":"a","bytes":[],"samples":[],"points":[],"fill":7})",
        R"({"name":"a","bytes":[],"samples":[],"points":[],"origin":[]})",
        R"({"name":"a","bytes":[],"samples":[],"points":[],"weight":null})",
        R"({"name":"a","bytes":[],"samples":[]})",
        R"({"bytes":[],"name":"a","samples":[],"points":[],"zz":{"deep":[[[{}]]]},"aa":"skipped"})",
        // The first failure in sorted key order differs from the first in document order.
        R"({"samples":["x"],"bytes":["y"],"name":"a","points":[]})",
        R"({"name":"a","bytes":[],"samples":[],"points":[]} x)",
        R"({"name":"a","bytes":[7,300],"samples":[],"points":[]} x)",
        R"({"name":"a","bytes":[7,300],"samples":[],"points":[] )",
        R"({"name":"a","bytes":[7,300],"samples":[],"points":[],})",
        R"({"name":"a","bytes":[1e400],"samples":[],"points":[]})",
        R"({"name":"a","bytes":[],"samples":[],"points":[],"meta":"\ud800"})",
        R"(["a",[],[],[],null,"solid",null,1,2])",
        R"(["a",[],[]])",
        R"([])",
        R"("shape")",
        R"(null)",
        R"(12.5)",
        "",
        "   ",
    };
    return texts;
}

TEST(JsonTextReading, TextReadsMatchTheTreeReadingCaseByCase) {
    for (const std::string& text : shape_texts()) {
        EXPECT_EQ(outcome(read_text<Shape>(text)), outcome(read_text_through_tree<Shape>(text))) << text;
    }
    // A few outcomes pinned outright, so the reference itself is held too.
    EXPECT_EQ(outcome(read_text<Shape>(shape_texts()[6])),
              "err invalid value: integer `256`, expected u8 at line 3 column 5");
    EXPECT_EQ(outcome(read_text<Shape>(shape_texts()[16])), "err trailing characters at line 1 column 52");
    EXPECT_EQ(
        outcome(read_text<Shape>(shape_texts()[3])),
        R"(ok {"name":"a","bytes":[1],"samples":[1.0],"points":[],"origin":null,"fill":"hatched","meta":null,"weight":3})");
    // An optional field's element must be there in the array form, even as null.
    EXPECT_EQ(outcome(read_text<Shape>(shape_texts()[4])),
              "err invalid length 6, expected struct Shape with 8 elements at line 1 column 46");
}

TEST(JsonTextReading, ArgumentReadsMatchTheNormalisedTreeCaseByCase) {
    for (const std::string& text : shape_texts()) {
        // A whole text by the argument rules.
        auto tree = parse_arguments(text);
        const std::string expected = tree ? outcome(read_value<Shape>(*tree)) : "err " + tree.error();
        EXPECT_EQ(outcome(read_argument_text<Shape>(text)), expected) << text;

        // The same value as one parameter of a command's argument object, beside others.
        const std::string body = R"({"other":[1,2],"shape":)" + text + R"(,"later":{"x":null}})";
        auto object = parse_arguments(body);
        const auto reference = object ? argument<Shape>(Arguments{"draw", &*object}, "shape")
                                      : std::expected<Shape, std::string>(std::unexpected(
                                            invalid_args_text("shape", "draw", object.error())));
        EXPECT_EQ(outcome(ArgumentText("draw", body).argument<Shape>("shape")), outcome(reference)) << body;
    }
}

TEST(JsonTextReading, ArgumentObjectsKeepTheirRules) {
    // The last occurrence of a parameter's key wins; a missing one, a raw body and a body that is
    // not JSON give the dispatcher's texts.
    ArgumentText args("upload", R"({"n":1,"path":"a","n":[2,3]})");
    EXPECT_EQ(*args.argument<std::vector<std::uint8_t>>("n"), (std::vector<std::uint8_t>{2, 3}));
    EXPECT_EQ(*args.argument<std::optional<std::string>>("absent"), std::nullopt);
    EXPECT_EQ(args.argument<std::string>("absent").error(),
              "invalid args `absent` for command `upload`: command upload missing required key absent");
    EXPECT_EQ(ArgumentText("upload").argument<std::string>("path").error(),
              "invalid args `path` for command `upload`: command upload expected a value for key path but "
              "the IPC call "
              "used a bytes payload");
    EXPECT_EQ(ArgumentText("upload", R"({"path":"a"} [)").argument<std::string>("path").error(),
              "invalid args `path` for command `upload`: trailing characters at line 1 column 14");
    EXPECT_EQ(ArgumentText("upload", R"([1])").argument<std::string>("path").error(),
              "invalid args `path` for command `upload`: command upload missing required key path");
}

std::string nested(int depth, const std::string& inner = "1") {
    std::string s;
    for (int i = 0; i < depth; ++i) s += i % 2 ? "{\"k\":" : "[";
    s += inner;
    for (int i = depth - 1; i >= 0; --i) s += i % 2 ? "}" : "]";
    return s;
}

TEST(JsonTextReading, SkippedMembersHaveNoNestingLimitAndNoRecursion) {
    const std::string fields = R"("name":"a","bytes":[],"samples":[],"points":[])";
    // 200 levels is past the limit of a built tree; a million would overflow a recursive skip.
    for (int depth : {200, 1'000'000}) {
        const std::string text = "{\"skip\":" + nested(depth) + "," + fields + "}";
        auto direct = read_text<Shape>(text);
        ASSERT_TRUE(direct) << depth << ": " << direct.error();
        EXPECT_EQ(direct->name, "a");
        EXPECT_TRUE(read_argument_text<Shape>(text)) << depth;
        EXPECT_TRUE(ArgumentText("draw", "{\"shape\":" + text + ",\"skip\":" + nested(depth) + "}")
                        .argument<Shape>("shape"))
            << depth;
        // The tree reading refuses the same text at the limit.
        EXPECT_FALSE(read_text_through_tree<Shape>(text)) << depth;
    }
    // A value that is built, into a field of any JSON value, is still held to the limit.
    const std::string deep_meta = "{" + fields + ",\"meta\":" + nested(200) + "}";
    EXPECT_EQ(outcome(read_text<Shape>(deep_meta)), "err recursion limit exceeded at line 1 column 434");
    EXPECT_EQ(outcome(read_argument_text<Shape>(deep_meta)),
              "err recursion limit exceeded at line 1 column 434");
    // An unfinished deep value is a syntax error found before any field is read.
    EXPECT_EQ(outcome(read_text<Shape>("{\"skip\":" + std::string(300, '[') + "}")),
              "err expected value at line 1 column 309");
}

TEST(JsonTextReading, TheCheckingPassGivesTheTreeReadersSyntaxTexts) {
    const char* broken[] = {
        "[1,]",
        "{\"a\":1,}",
        "[1 2]",
        "{\"a\" 1}",
        "{1:2}",
        "{\"a\":1 \"b\":2}",
        "[",
        "{",
        "{\"a\"",
        "{\"a\":",
        "[tru]",
        "[nul",
        "\"\\x\"",
        "\"\\ud83d\"",
        "[01]",
        "[-]",
        "[1.]",
        "[1e]",
        "\"\x01\"",
        "[1e400]",
        "[[[[[[]]]]]",
        "{\"a\":[{\"b\":[}]}",
        "[\"\xc3\x28\"]",
        "  ",
    };
    for (const char* text : broken) {
        auto tree = parse_document(text);
        auto scan = scan_document(text);
        ASSERT_FALSE(tree) << text;
        ASSERT_FALSE(scan) << text;
        EXPECT_EQ(scan.error().message, tree.error().message) << text;
        EXPECT_EQ(scan.error().offset, tree.error().offset) << text;
    }
}

}  // namespace
}  // namespace qorda::json
