// The compact JSON writer.
//
// No white space between tokens. Strings escape the double quote and the backslash, write
// U+0008, U+0009, U+000A, U+000C and U+000D as \b \t \n \f \r and every other character below
// U+0020 as \u00XX (lower-case hex); everything else, the solidus, U+007F and non-ASCII included,
// is written as itself (a byte that is not part of well-formed UTF-8 becomes U+FFFD). Integers are plain
// decimal. Floats are written in the shortest form that reads back as the same value (f32 values in the f32
// shortest form, so 0.1f is "0.1"), always with a decimal point or an exponent ("1.0", "1e21", "1.5e-7"); NaN
// and the infinities as null.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "json/value.hpp"

namespace qorda::json {

// The shortest round-trip forms, appended to `out`. Non-finite values append "null".
void append_f64(std::string& out, double v);
void append_f32(std::string& out, float v);
// The same text for a finite value; "NaN", "inf" or "-inf" otherwise (used in reason texts).
[[nodiscard]] std::string format_f64(double v);

void append_escaped(std::string& out, std::string_view s);
// `s` as a JSON string literal, quotes included, as `append_escaped` writes it.
[[nodiscard]] inline std::string quoted_string(std::string_view s) {
    std::string out;
    append_escaped(out, s);
    return out;
}
void append_i64(std::string& out, std::int64_t v);
void append_u64(std::string& out, std::uint64_t v);

// Builds one compact JSON text. Callers open and close containers; `key` and every value put the
// separating comma themselves.
class Writer {
public:
    Writer() { out_.reserve(256); }

    void begin_object() {
        sep();
        out_.push_back('{');
        first_ = true;
    }
    void end_object() {
        out_.push_back('}');
        first_ = false;
    }
    void begin_array() {
        sep();
        out_.push_back('[');
        first_ = true;
    }
    void end_array() {
        out_.push_back(']');
        first_ = false;
    }
    void key(std::string_view k) {
        sep();
        append_escaped(out_, k);
        out_.push_back(':');
        first_ = true;  // the value that follows takes no comma
    }
    void null() {
        sep();
        out_.append("null");
    }
    void boolean(bool b) {
        sep();
        out_.append(b ? "true" : "false");
    }
    void i64(std::int64_t v) {
        sep();
        append_i64(out_, v);
    }
    void u64(std::uint64_t v) {
        sep();
        append_u64(out_, v);
    }
    void f64(double v) {
        sep();
        append_f64(out_, v);
    }
    void f32(float v) {
        sep();
        append_f32(out_, v);
    }
    void string(std::string_view s) {
        sep();
        append_escaped(out_, s);
    }
    // Room for `bytes` more of text, so a long array grows its text once rather than by doubling.
    void reserve_more(std::size_t bytes) { out_.reserve(out_.size() + bytes); }
    // Text that already is one JSON value.
    void raw(std::string_view json) {
        sep();
        out_.append(json);
    }
    void value(const Value& v);

    [[nodiscard]] const std::string& text() const& { return out_; }
    [[nodiscard]] std::string text() && { return std::move(out_); }

private:
    void sep() {
        if (!first_) out_.push_back(',');
        first_ = false;
    }
    std::string out_;
    bool first_ = true;
};

// The compact text of a parsed value.
[[nodiscard]] std::string write(const Value& v);

// Length of the well-formed UTF-8 sequence at `p` (1 to 4), or 0 when it is not one. Shared by the
// reader (which refuses such bytes) and the writer (which replaces them).
[[nodiscard]] std::size_t utf8_sequence_length(const unsigned char* p, const unsigned char* end);

}  // namespace qorda::json
