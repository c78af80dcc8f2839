// The parsed form of a JSON text and the text reader that builds it.
//
// A `Value` keeps what a record reader needs to know and nothing it must not lose:
//  - integers and floats stay apart: a number written without fraction or exponent is an integer
//    over the full 64-bit range (non-negative ones as `uint64_t`, negative ones as `int64_t`); any
//    other number, and an integer outside both ranges, is a `double`;
//  - an object keeps its members in document order, duplicates included, so that a record read
//    straight from text can refuse a repeated key; `normalize_arguments` turns it into the form of
//    a command's argument object (keys sorted by bytes, the last occurrence of a key winning);
//  - every value remembers where it stood in the text (byte offsets), so that a refusal can name
//    the line and column where reading stopped.
//
// `parse` refuses anything that is not one JSON value surrounded by white space, with the reader's
// syntax texts ("EOF while parsing a value", "trailing characters", ...) and the position suffix.
// Nesting is limited to 127 levels of arrays and objects.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qorda::json {

class Value;
struct Member;
using Array = std::vector<Value>;
using Object = std::vector<Member>;
struct Null {
    friend bool operator==(Null, Null) { return true; }
};

enum class Kind : std::uint8_t { Null, Bool, NegInt, PosInt, Float, String, Array, Object };

class Value {
public:
    // Constructors and accessors are defined below, once `Member` is complete: clang checks the
    // variant's traits wherever they are defined.
    Value();
    Value(Null);
    Value(bool b);
    Value(std::int64_t i);
    Value(int i);
    Value(std::uint64_t u);
    Value(double d);
    explicit Value(std::string s);
    explicit Value(std::string_view s);
    explicit Value(const char* s);
    Value(Array a);
    Value(Object o);

    [[nodiscard]] Kind kind() const;
    [[nodiscard]] bool is_null() const { return kind() == Kind::Null; }
    [[nodiscard]] bool is_bool() const { return kind() == Kind::Bool; }
    [[nodiscard]] bool is_integer() const { return kind() == Kind::NegInt || kind() == Kind::PosInt; }
    [[nodiscard]] bool is_number() const { return is_integer() || kind() == Kind::Float; }
    [[nodiscard]] bool is_string() const { return kind() == Kind::String; }
    [[nodiscard]] bool is_array() const { return kind() == Kind::Array; }
    [[nodiscard]] bool is_object() const { return kind() == Kind::Object; }

    // Accessors; each requires the matching kind.
    [[nodiscard]] bool as_bool() const;
    [[nodiscard]] std::int64_t as_neg_int() const;
    [[nodiscard]] std::uint64_t as_pos_int() const;
    [[nodiscard]] double as_float() const;
    // Any number as the nearest double.
    [[nodiscard]] double as_double() const;
    [[nodiscard]] const std::string& as_string() const;
    [[nodiscard]] std::string& as_string();
    [[nodiscard]] const Array& as_array() const;
    [[nodiscard]] Array& as_array();
    [[nodiscard]] const Object& as_object() const;
    [[nodiscard]] Object& as_object();

    // The member of an object under `key`: the last one with that key, or null when there is none
    // or this is not an object.
    [[nodiscard]] const Value* find(std::string_view key) const;

    // Where the value stood in the text it was parsed from: `begin` is the offset of its first
    // byte, `end` the offset just after its last one. Both are 0 for a value built in code.
    std::uint32_t begin = 0;
    std::uint32_t end = 0;

    // Structural equality: kinds, numbers, texts, and members in order (positions ignored).
    friend bool operator==(const Value& a, const Value& b);

private:
    using Data = std::variant<Null, bool, std::int64_t, std::uint64_t, double, std::string, Array, Object>;
    // The order of the alternatives is the order of `Kind`.
    Data data_;
};

struct Member {
    std::string key;
    Value value;
    // Offset just after the key's closing quote, where a reader stands when it refuses the key.
    std::uint32_t key_end = 0;
    friend bool operator==(const Member& a, const Member& b) { return a.key == b.key && a.value == b.value; }
};

inline Value::Value() = default;
inline Value::Value(Null) {}
inline Value::Value(bool b) : data_(b) {}
inline Value::Value(std::int64_t i) {
    if (i < 0)
        data_ = i;
    else
        data_ = static_cast<std::uint64_t>(i);
}
inline Value::Value(int i) : Value(static_cast<std::int64_t>(i)) {}
inline Value::Value(std::uint64_t u) : data_(u) {}
inline Value::Value(double d) : data_(d) {}
inline Value::Value(std::string s) : data_(std::move(s)) {}
inline Value::Value(std::string_view s) : data_(std::string(s)) {}
inline Value::Value(const char* s) : data_(std::string(s)) {}
inline Value::Value(Array a) : data_(std::move(a)) {}
inline Value::Value(Object o) : data_(std::move(o)) {}
inline Kind Value::kind() const { return static_cast<Kind>(data_.index()); }
inline bool Value::as_bool() const { return std::get<bool>(data_); }
inline std::int64_t Value::as_neg_int() const { return std::get<std::int64_t>(data_); }
inline std::uint64_t Value::as_pos_int() const { return std::get<std::uint64_t>(data_); }
inline double Value::as_float() const { return std::get<double>(data_); }
inline const std::string& Value::as_string() const { return std::get<std::string>(data_); }
inline std::string& Value::as_string() { return std::get<std::string>(data_); }
inline const Array& Value::as_array() const { return std::get<Array>(data_); }
inline Array& Value::as_array() { return std::get<Array>(data_); }
inline const Object& Value::as_object() const { return std::get<Object>(data_); }
inline Object& Value::as_object() { return std::get<Object>(data_); }

// A syntax error: the reader's text and the byte offset of the position it names.
struct SyntaxError {
    std::string message;
    std::size_t offset = 0;
};

struct Parsed {
    Value value;
    // Set when the value was followed by something other than white space. Record readers report
    // their own refusal of the value first, as a streaming reader would, and this one only after.
    std::optional<SyntaxError> trailing;
};

// Parses one JSON value; the error's text carries no position (see `format_position`).
[[nodiscard]] std::expected<Parsed, SyntaxError> parse_document(std::string_view text);

// Parses one JSON value with nothing but white space after it; the error text ends with
// " at line L column C".
[[nodiscard]] std::expected<Value, std::string> parse(std::string_view text);

// Parses a command's argument text: as `parse`, then `normalize_arguments`.
[[nodiscard]] std::expected<Value, std::string> parse_arguments(std::string_view text);

// Every object, at every depth, gets its keys sorted in ascending byte order, each key once, its
// last occurrence in the text winning.
void normalize_arguments(Value& value);

// 1-based line and the column of a byte offset as the reader counts them: the column is the number
// of bytes before the offset on its line. `position_suffix` gives " at line L column C".
struct Position {
    std::size_t line = 1;
    std::size_t column = 0;
};
[[nodiscard]] Position position_of(std::string_view text, std::size_t offset);
[[nodiscard]] std::string position_suffix(std::string_view text, std::size_t offset);

}  // namespace qorda::json
