// The JSON text reader: a cursor over one text that builds `Value` trees, reads strings and
// scalars in place, and skips values without building them.
//
// Record readers use it to go from text straight to typed fields (src/json/record.hpp): a large
// array of numbers becomes its vector without a `Value` per element. Skipping is iterative and has
// no nesting limit, so a member no field names costs neither memory nor stack, however deep; only
// values that are built (`parse_value`) are held to the 127 levels.
//
// Failures carry the reader's syntax texts and the offset whose position they name (the byte just
// after the one reading stopped at).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"

namespace qorda::json {

class TextReader {
public:
    explicit TextReader(std::string_view text, std::size_t offset = 0)
        : p_(text.data() + offset), begin_(text.data()), end_(text.data() + text.size()) {}
    ~TextReader();
    TextReader(const TextReader&) = delete;
    TextReader& operator=(const TextReader&) = delete;

    std::optional<SyntaxError> failure;

    // Parses the value at the cursor into a tree; `depth` is the number of arrays and objects the
    // value stands in.
    bool parse_value(Value& out, int depth);
    // Checks the value at the cursor and steps over it, building nothing.
    bool skip_value();
    // Reads the string whose opening quote the cursor has just passed.
    bool parse_string(std::string& out) { return scan_string(&out); }

    void skip_ws() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\t' || *p_ == '\r')) ++p_;
    }
    [[nodiscard]] bool at_end() const { return p_ >= end_; }
    // The byte at the cursor, or 0 at the end.
    [[nodiscard]] char peek() const { return p_ < end_ ? *p_ : '\0'; }
    void advance() { ++p_; }
    [[nodiscard]] std::size_t offset() const { return static_cast<std::size_t>(p_ - begin_); }
    void seek(std::size_t offset) { p_ = begin_ + offset; }
    [[nodiscard]] std::string_view text() const { return {begin_, static_cast<std::size_t>(end_ - begin_)}; }

private:
    bool fail_here(const char* message);
    bool fail_at(const char* message, const char* where);
    bool scan_string(std::string* out);
    bool skip_key();
    bool parse_number(Value& out);
    bool parse_literal(const char* rest, std::size_t n);
    bool parse_hex4(unsigned& cp);

    const char* p_;
    const char* begin_;
    const char* end_;
    std::vector<Value>& items_ = scratch();

    static std::vector<Value>& scratch();
};

// Where one JSON value stands in a text that holds nothing else but white space, once checked
// from end to end without building it.
struct Extent {
    std::size_t begin = 0;
    std::size_t end = 0;
    // Set when something other than white space followed the value.
    std::optional<SyntaxError> trailing;
};
[[nodiscard]] std::expected<Extent, SyntaxError> scan_document(std::string_view text);

// The members of the object at the top of a text, each with where its value begins, in document
// order; empty when the top value is not an object. The text must have passed `scan_document`.
struct MemberAt {
    std::string key;
    std::size_t value_begin = 0;
};
[[nodiscard]] std::vector<MemberAt> top_level_members(std::string_view text, const Extent& extent);

}  // namespace qorda::json
