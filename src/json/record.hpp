// Records and their JSON forms: the one set of reading and writing rules every record follows.
//
// A record is a plain struct plus a small declarative description, a specialisation of
// `RecordInfo`, listing its fields in declaration order (the order the writer emits them and the
// order of the values in the array form):
//
//     struct Tone { std::string id; std::string name; std::int64_t created_at; std::optional<std::string>
//     note; };
//     template <> struct RecordInfo<Tone> : Described<Tone, "Tone"> {  // reason texts say "struct Tone"
//         static constexpr bool omit_absent = false;                // true: absent optionals left out
//         static constexpr auto fields = std::make_tuple(
//             required("id", &R::id),                               // must be present
//             required("name", &R::name),
//             defaulted("createdAt", &R::created_at, std::int64_t{0}),  // absent: the default
//             optional("note", &R::note));                          // absent or null: no value
//     };
//
// Presence classes: `required`; `optional` (member is std::optional; null or an absent key leave it
// empty, but the array form must still hold its element); `optional_defaulted` (the same, and the
// array form may end before it); `defaulted` (absent key or array end give the default; null is
// refused unless the member is itself optional). A record may set `display` to replace
// "struct <name>" in its reason texts; `VariantRecord` sets it for a tagged enum's variants.
//
// The value kind comes from the member's type through `Codec<T>`: std::string (text), bool, the
// fixed-width integers (named i8..u64 in reason texts), float/double (f32/f64), std::optional<T>,
// std::vector<T> (list; std::vector<std::uint8_t> is the byte array), `Value` (any JSON value),
// enumerations described by `EnumInfo<E>` (literal texts in the order of the enum's values), and
// nested records. A type with other rules specialises `Codec` itself.
//
// Reading comes in two flavours:
//  - `read_value<T>(const Value&)`: the value of a command's argument, already normalised (keys
//    sorted, each once); a reason carries no position and an array that is too long fails with
//    "invalid length N, expected fewer elements in array".
//  - `read_text<T>(text)`: a child's line, a peer's line, a service's answer. Keys are visited in
//    the order of the text, a repeated key fails with "duplicate field `k`", a reason ends with
//    " at line L column C", an array that is too long fails with "trailing characters".
// `to_json(v)` writes any of these types (a std::optional without value as null, a vector as an
// array), compact, keys in declaration order.
//
// Command arguments: parse the call's JSON body with `parse_arguments` (keys sorted, last wins),
// then read each parameter in the command's order with `argument<T>(Arguments{command, &args},
// key)`; a call that carried raw bytes passes `Arguments{command, nullptr}`. A parameter of type
// std::optional<T> may be absent. Failures come back as "invalid args `key` for command `cmd`: ...".
//
// Records live in namespace `qorda` (src/records/); their descriptions specialise
// `qorda::json::RecordInfo`. Defaults are written as literals (false, 0, 1.0, "while_active"), so
// every description is a compile-time constant. Messages tagged by a "type" member are read with
// `read_tagged_message` / `read_tagged` (records/remote.hpp) and written with
// `write_tagged_message`.
#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/reader.hpp"
#include "json/value.hpp"
#include "json/write.hpp"

namespace qorda::json {

// ---------------------------------------------------------------------------------------------
// Reason texts.

// The found part of a reason: "null", "boolean `true`", "integer `-1`", "floating point `1.0`",
// "string \"x\"", "sequence", "map".
[[nodiscard]] std::string found_part(const Value& v);
[[nodiscard]] std::string invalid_type_text(const Value& found, std::string_view expected);
[[nodiscard]] std::string invalid_type_text(std::string_view found, std::string_view expected);
[[nodiscard]] std::string invalid_value_text(std::string_view found, std::string_view expected);
[[nodiscard]] std::string missing_field_text(std::string_view key);
[[nodiscard]] std::string duplicate_field_text(std::string_view key);
[[nodiscard]] std::string invalid_length_text(std::size_t n, std::string_view expected);
[[nodiscard]] std::string unknown_variant_text(std::string_view given,
                                               std::span<const std::string_view> literals);
// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
[[nodiscard]] std::string alternatives_text(std::span<const std::string_view> literals);
// "struct X with N elements" ("1 element").
[[nodiscard]] std::string array_display_name(std::string_view display, std::size_t fields);

// Command argument extraction.
[[nodiscard]] std::string missing_key_text(std::string_view command, std::string_view key);
[[nodiscard]] std::string bytes_payload_text(std::string_view command, std::string_view key);
[[nodiscard]] std::string invalid_args_text(std::string_view key, std::string_view command,
                                            std::string_view reason);

// ---------------------------------------------------------------------------------------------
// Reading context.

enum class TooLong { FewerElementsInArray, TrailingCharacters, ElementsInSequence };

struct ReadError {
    std::string message;
    // Byte offset whose position ends the reason (text reads only); unset until the reader that
    // knows where reading stopped fills it in.
    std::optional<std::size_t> offset;
};

struct Ctx {
    // The text the values were parsed from; empty for argument values.
    std::string_view text;
    bool positions = false;
    // Argument rules on a text read: each object's keys are visited in byte order, the last
    // occurrence of a key winning, as in a normalised argument object.
    bool arguments = false;
    TooLong too_long = TooLong::FewerElementsInArray;
    ReadError error;

    // Fails at a value: after a scalar (the reader has consumed it), before an array or object.
    bool fail(const Value& at, std::string message) {
        error.message = std::move(message);
        error.offset = (at.is_array() || at.is_object()) ? at.begin : at.end;
        return false;
    }
    // Fails without a position; the enclosing container names where reading stopped.
    bool fail_here(std::string message) {
        error.message = std::move(message);
        error.offset.reset();
        return false;
    }
    // Gives an error without position the place where the enclosing container stopped: from
    // `offset`, white space is skipped and the container's closing bracket consumed.
    void settle(std::size_t offset, char closer);
};

// ---------------------------------------------------------------------------------------------
// Codecs: write(Writer&, const T&) and read(const Value&, T&, Ctx&) -> bool.

template <class T>
struct Codec;

template <class E>
struct EnumInfo;  // static constexpr std::array<std::string_view, N> literals;

template <class R>
struct RecordInfo;

template <class E>
concept DescribedEnum = std::is_enum_v<E> && requires {
    EnumInfo<E>::literals;
};
template <class R>
concept DescribedRecord = requires {
    RecordInfo<R>::fields;
};

template <>
struct Codec<std::string> {
    static void write(Writer& w, const std::string& v) { w.string(v); }
    static bool read(const Value& v, std::string& out, Ctx& c) {
        if (!v.is_string()) return c.fail(v, invalid_type_text(v, "a string"));
        out = v.as_string();
        return true;
    }
};

template <>
struct Codec<bool> {
    static void write(Writer& w, bool v) { w.boolean(v); }
    static bool read(const Value& v, bool& out, Ctx& c) {
        if (!v.is_bool()) return c.fail(v, invalid_type_text(v, "a boolean"));
        out = v.as_bool();
        return true;
    }
};

template <class T>
constexpr std::string_view integer_name() {
    constexpr bool s = std::is_signed_v<T>;
    switch (sizeof(T)) {
        case 1:
            return s ? "i8" : "u8";
        case 2:
            return s ? "i16" : "u16";
        case 4:
            return s ? "i32" : "u32";
        default:
            return s ? "i64" : "u64";
    }
}

// Out of line, so the many integer instantiations stay small.
bool fail_integer_range(Ctx& c, const Value& v, std::string_view type);
bool fail_invalid_type(Ctx& c, const Value& v, std::string_view expected);

template <std::integral T>
requires(!std::same_as<T, bool> && !std::same_as<T, char>) struct Codec<T> {
    static void write(Writer& w, T v) {
        if constexpr (std::is_signed_v<T>)
            w.i64(v);
        else
            w.u64(v);
    }
    static bool read(const Value& v, T& out, Ctx& c) {
        if (v.kind() == Kind::PosInt) {
            std::uint64_t u = v.as_pos_int();
            if (u <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
                out = static_cast<T>(u);
                return true;
            }
            return fail_integer_range(c, v, integer_name<T>());
        }
        if (v.kind() == Kind::NegInt) {
            std::int64_t i = v.as_neg_int();
            if constexpr (std::is_signed_v<T>) {
                if (i >= static_cast<std::int64_t>(std::numeric_limits<T>::min())) {
                    out = static_cast<T>(i);
                    return true;
                }
            }
            return fail_integer_range(c, v, integer_name<T>());
        }
        return fail_invalid_type(c, v, integer_name<T>());
    }
};

template <>
struct Codec<double> {
    static void write(Writer& w, double v) { w.f64(v); }
    static bool read(const Value& v, double& out, Ctx& c) {
        if (!v.is_number()) return c.fail(v, invalid_type_text(v, "f64"));
        out = v.as_double();
        return true;
    }
};

template <>
struct Codec<float> {
    static void write(Writer& w, float v) { w.f32(v); }
    static bool read(const Value& v, float& out, Ctx& c) {
        if (!v.is_number()) return c.fail(v, invalid_type_text(v, "f32"));
        out = static_cast<float>(v.as_double());
        return true;
    }
};

// Any JSON value, kept as it is.
template <>
struct Codec<Value> {
    static void write(Writer& w, const Value& v) { w.value(v); }
    static bool read(const Value& v, Value& out, Ctx&) {
        out = v;
        return true;
    }
};

// A value whose JSON text was put together elsewhere (an answer made of pieces written earlier): written as
// it is. Reading one keeps the value's compact text.
struct WrittenJson {
    std::string text;
};
template <>
struct Codec<WrittenJson> {
    static void write(Writer& w, const WrittenJson& v) { w.raw(v.text); }
    static bool read(const Value& v, WrittenJson& out, Ctx&) {
        out.text = json::write(v);
        return true;
    }
};

template <class T>
struct Codec<std::optional<T>> {
    static void write(Writer& w, const std::optional<T>& v) {
        if (v)
            Codec<T>::write(w, *v);
        else
            w.null();
    }
    static bool read(const Value& v, std::optional<T>& out, Ctx& c) {
        if (v.is_null()) {
            out.reset();
            return true;
        }
        T inner{};
        if (!Codec<T>::read(v, inner, c)) return false;
        out = std::move(inner);
        return true;
    }
};

template <class T>
struct Codec<std::vector<T>> {
    static void write(Writer& w, const std::vector<T>& v) {
        // Recorded samples run to tens of thousands of floats, nearly all under 16 bytes with the comma.
        if constexpr (std::is_floating_point_v<T>) w.reserve_more(v.size() * 16 + 2);
        w.begin_array();
        for (const auto& item : v) Codec<T>::write(w, item);
        w.end_array();
    }
    static bool read(const Value& v, std::vector<T>& out, Ctx& c) {
        if (!v.is_array()) return c.fail(v, invalid_type_text(v, "a sequence"));
        const auto& items = v.as_array();
        out.clear();
        out.reserve(items.size());
        for (const auto& item : items) {
            T element{};
            if (!Codec<T>::read(item, element, c)) {
                if (!c.error.offset) c.settle(item.end, ']');
                return false;
            }
            out.push_back(std::move(element));
        }
        return true;
    }
};

template <DescribedEnum E>
struct Codec<E> {
    static constexpr auto& literals = EnumInfo<E>::literals;
    static void write(Writer& w, E v) { w.string(literals[static_cast<std::size_t>(v)]); }
    static bool find(std::string_view s, E& out) {
        for (std::size_t i = 0; i < literals.size(); ++i) {
            if (literals[i] == s) {
                out = static_cast<E>(i);
                return true;
            }
        }
        return false;
    }
    static bool read(const Value& v, E& out, Ctx& c) {
        if (v.is_string()) {
            if (find(v.as_string(), out)) return true;
            return c.fail(v, unknown_variant_text(v.as_string(), literals));
        }
        if (v.is_object()) {
            const auto& members = v.as_object();
            if (members.size() != 1) return c.fail(v, invalid_value_text("map", "map with a single key"));
            if (!find(members[0].key, out)) return c.fail(v, unknown_variant_text(members[0].key, literals));
            if (!members[0].value.is_null())
                return c.fail(members[0].value, invalid_type_text(members[0].value, "unit variant"));
            return true;
        }
        return c.fail(v, invalid_type_text(v, "string or map"));
    }
};

// ---------------------------------------------------------------------------------------------
// Field descriptions.

enum class Presence { Required, Optional, OptionalDefaulted, Defaulted };

// `D` is the type of the default as written in the description (bool, an integer, a double, a
// string literal); `NoDefault` when there is none. Descriptions are literal types, so they cost
// no start-up code.
struct NoDefault {};

template <class R, class M, class D = NoDefault>
struct Field {
    using Record = R;
    using Member = M;
    using Default = D;
    std::string_view key;
    M R::*member;
    Presence presence;
    D default_value{};
};

template <class R, class M>
constexpr Field<R, M> required(std::string_view key, M R::*member) {
    return {key, member, Presence::Required, {}};
}
template <class R, class M>
constexpr Field<R, std::optional<M>> optional(std::string_view key, std::optional<M> R::*member) {
    return {key, member, Presence::Optional, {}};
}
template <class R, class M>
constexpr Field<R, std::optional<M>> optional_defaulted(std::string_view key, std::optional<M> R::*member) {
    return {key, member, Presence::OptionalDefaulted, {}};
}
template <class R, class M, class D>
constexpr Field<R, M, D> defaulted(std::string_view key, M R::*member, D value) {
    return {key, member, Presence::Defaulted, value};
}

// A text as a template argument: the record's name in its description's base.
template <std::size_t N>
struct Name {
    char text[N]{};
    constexpr Name(const char (&s)[N]) { std::copy_n(s, N, text); }
    [[nodiscard]] constexpr std::string_view view() const { return {text, N - 1}; }
};

// What every description starts from: `R`, the record's type, for its fields' member pointers,
// and its name.
template <class T, Name N>
struct Described {
    using R = T;
    static constexpr std::string_view name = N.view();
};

// A variant of an internally tagged enum, named "struct variant <Enum>::<Name>" in reason texts.
template <class T, Name Enum, Name N>
struct VariantRecord : Described<T, N> {
private:
    static constexpr auto display_text = [] {
        constexpr std::string_view prefix = "struct variant ", separator = "::";
        std::array<char, prefix.size() + Enum.view().size() + separator.size() + N.view().size()> out{};
        auto at = out.begin();
        for (std::string_view part : {prefix, Enum.view(), separator, N.view()})
            at = std::copy(part.begin(), part.end(), at);
        return out;
    }();

public:
    static constexpr std::string_view display{display_text.data(), display_text.size()};
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <DescribedRecord R>
std::string display_name() {
    if constexpr (requires { RecordInfo<R>::display; })
        return std::string(RecordInfo<R>::display);
    else
        return "struct " + std::string(RecordInfo<R>::name);
}

template <DescribedRecord R>
constexpr bool omits_absent() {
    if constexpr (requires { RecordInfo<R>::omit_absent; })
        return RecordInfo<R>::omit_absent;
    else
        return false;
}

namespace detail {

template <class R>
constexpr std::size_t field_count = std::tuple_size_v<std::remove_cvref_t<decltype(RecordInfo<R>::fields)>>;

// Field I of record R's description.
template <class R, std::size_t I>
constexpr const auto& field = std::get<I>(RecordInfo<R>::fields);
template <class R, std::size_t I>
using MemberOf = typename std::remove_cvref_t<decltype(field<R, I>)>::Member;

// The one builder of a record's per-field tables: what `make` gives for each field index (as a
// std::integral_constant), in declaration order, made at compile time.
template <class R, class T, class Make>
constexpr std::array<T, field_count<R>> field_table(Make make) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<T, sizeof...(I)>{make(std::integral_constant<std::size_t, I>{})...};
    }
    (std::make_index_sequence<field_count<R>>{});
}

template <class R>
inline constexpr auto keys = field_table<R, std::string_view>([](auto i) {
    return field<R, decltype(i)::value>.key;
});

template <class R>
inline constexpr auto presences = field_table<R, Presence>([](auto i) {
    return field<R, decltype(i)::value>.presence;
});

template <class R, std::size_t I>
bool read_field(const Value& v, R& out, Ctx& c) {
    return Codec<MemberOf<R, I>>::read(v, out.*(field<R, I>.member), c);
}

template <class R>
using FieldReader = bool (*)(const Value&, R&, Ctx&);
template <class R>
inline constexpr auto readers = field_table<R, FieldReader<R>>([](auto i) {
    return &read_field<R, decltype(i)::value>;
});

template <class R, std::size_t I>
void apply_default(R& out) {
    const auto& f = field<R, I>;
    using M = MemberOf<R, I>;
    if constexpr (!std::is_same_v<typename std::remove_cvref_t<decltype(f)>::Default, NoDefault>)
        out.*(f.member) = M(f.default_value);
    else if constexpr (IsOptional<M>::value)
        (out.*(f.member)).reset();
}

template <class R>
using DefaultApplier = void (*)(R&);
template <class R>
inline constexpr auto defaults = field_table<R, DefaultApplier<R>>([](auto i) {
    return &apply_default<R, decltype(i)::value>;
});

template <class R>
int find_key(std::string_view key) {
    const auto& k = keys<R>;
    for (std::size_t i = 0; i < k.size(); ++i) {
        if (k[i] == key) return static_cast<int>(i);
    }
    return -1;
}

// After a map was read: a required field not seen fails at `end`, any other takes its default.
template <DescribedRecord R>
bool settle_missing(R& out, Ctx& c, const std::array<bool, field_count<R>>& seen, std::size_t end) {
    for (std::size_t i = 0; i < seen.size(); ++i) {
        if (seen[i]) continue;
        if (presences<R>[i] == Presence::Required) {
            c.fail_here(missing_field_text(keys<R>[i]));
            c.error.offset = end;
            return false;
        }
        defaults<R>[i](out);
    }
    return true;
}

// After an array of `given` elements was read: an element the record lacks a field for. A
// record with N fields is shown as "N elements in sequence".
template <class R>
std::string too_many_elements_text(std::size_t given, TooLong rule) {
    constexpr std::size_t N = field_count<R>;
    if (rule == TooLong::FewerElementsInArray) return invalid_length_text(given, "fewer elements in array");
    return invalid_length_text(
        given, std::to_string(N) + (N == 1 ? " element in sequence" : " elements in sequence"));
}

}  // namespace detail

template <DescribedRecord R>
bool read_record_map(const Value& v, R& out, Ctx& c) {
    constexpr std::size_t N = detail::field_count<R>;
    std::array<bool, N> seen{};
    const auto& read = detail::readers<R>;
    for (const Member& m : v.as_object()) {
        int i = detail::find_key<R>(m.key);
        if (i < 0) continue;
        if (seen[i]) {
            c.fail_here(duplicate_field_text(m.key));
            c.settle(m.key_end, '}');
            return false;
        }
        seen[i] = true;
        if (!read[i](m.value, out, c)) {
            if (!c.error.offset) c.settle(m.value.end, '}');
            return false;
        }
    }
    return detail::settle_missing(out, c, seen, v.end);
}

template <DescribedRecord R>
bool read_record_seq(const Value& v, R& out, Ctx& c) {
    constexpr std::size_t N = detail::field_count<R>;
    const auto& items = v.as_array();
    const auto& read = detail::readers<R>;
    const auto& presence = detail::presences<R>;
    for (std::size_t i = 0; i < N; ++i) {
        if (i < items.size()) {
            if (!read[i](items[i], out, c)) {
                if (!c.error.offset) c.settle(items[i].end, ']');
                return false;
            }
        } else if (presence[i] == Presence::Defaulted || presence[i] == Presence::OptionalDefaulted) {
            detail::defaults<R>[i](out);
        } else {
            c.fail_here(invalid_length_text(i, array_display_name(display_name<R>(), N)));
            c.error.offset = v.end;
            return false;
        }
    }
    if (items.size() > N) {
        if (c.too_long != TooLong::TrailingCharacters)
            return c.fail(v, detail::too_many_elements_text<R>(items.size(), c.too_long));
        c.fail_here("trailing characters");
        c.error.offset = items[N].begin + 1;
        return false;
    }
    return true;
}

template <DescribedRecord R>
struct Codec<R> {
    static void write(Writer& w, const R& r) {
        w.begin_object();
        std::apply([&](const auto&... f) { (write_field(w, r, f), ...); }, RecordInfo<R>::fields);
        w.end_object();
    }
    static bool read(const Value& v, R& out, Ctx& c) {
        if (v.is_object()) return read_record_map(v, out, c);
        if (v.is_array()) return read_record_seq(v, out, c);
        return c.fail(v, invalid_type_text(v, display_name<R>()));
    }

private:
    template <class F>
    static void write_field(Writer& w, const R& r, const F& f) {
        using M = typename F::Member;
        const M& value = r.*(f.member);
        if constexpr (IsOptional<M>::value && omits_absent<R>()) {
            if (!value) return;
        }
        w.key(f.key);
        Codec<M>::write(w, value);
    }
};

// ---------------------------------------------------------------------------------------------
// Reading straight from text: arrays and records go from the text into their typed fields; any
// other kind is parsed as a `Value` (a scalar costs no allocation) and handed to its `Codec`, so
// texts and positions are those of the tree reading above. The text has been checked whole
// (`scan_document`) before the first field is read, so syntax errors come first as before.

template <class T>
struct TextRead;

// A failure of the reader itself inside a checked text (a built value nested too deep).
bool fail_syntax(Ctx& c, const TextReader& r);
// The value at the cursor is not of the kind `expected` names.
bool fail_kind(TextReader& r, Ctx& c, std::string_view expected, int depth);
// Gives a failure without position the end of the value that began at `value_begin`, settled as
// in the tree reading.
void settle_after(TextReader& r, Ctx& c, std::size_t value_begin, char closer);

template <class T>
bool read_through_value(TextReader& r, T& out, Ctx& c, int depth) {
    Value v;
    if (!r.parse_value(v, depth)) return fail_syntax(c, r);
    if (c.arguments) normalize_arguments(v);
    return Codec<T>::read(v, out, c);
}

template <class T>
struct TextRead {
    static bool read(TextReader& r, T& out, Ctx& c, int depth) {
        return read_through_value(r, out, c, depth);
    }
};

template <class T>
struct TextRead<std::optional<T>> {
    static bool read(TextReader& r, std::optional<T>& out, Ctx& c, int depth) {
        r.skip_ws();
        if (r.peek() == 'n') {
            r.seek(r.offset() + 4);
            out.reset();
            return true;
        }
        T inner{};
        if (!TextRead<T>::read(r, inner, c, depth)) return false;
        out = std::move(inner);
        return true;
    }
};

template <class T>
struct TextRead<std::vector<T>> {
    static bool read(TextReader& r, std::vector<T>& out, Ctx& c, int depth) {
        r.skip_ws();
        if (r.peek() != '[') return fail_kind(r, c, "a sequence", depth);
        r.advance();
        out.clear();
        r.skip_ws();
        if (r.peek() == ']') {
            r.advance();
            return true;
        }
        for (;;) {
            r.skip_ws();
            const std::size_t item = r.offset();
            T element{};
            if (!TextRead<T>::read(r, element, c, depth + 1)) {
                if (!c.error.offset) settle_after(r, c, item, ']');
                return false;
            }
            out.push_back(std::move(element));
            r.skip_ws();
            const char next = r.peek();
            r.advance();
            if (next != ',') return true;
        }
    }
};

namespace detail {

template <class R>
using TextFieldReader = bool (*)(TextReader&, R&, Ctx&, int);

template <class R, std::size_t I>
bool read_text_field(TextReader& r, R& out, Ctx& c, int depth) {
    return TextRead<MemberOf<R, I>>::read(r, out.*(field<R, I>.member), c, depth);
}

template <class R>
inline constexpr auto text_readers = field_table<R, TextFieldReader<R>>([](auto i) {
    return &read_text_field<R, decltype(i)::value>;
});

// The field indexes in the byte order of their keys: the order an argument object visits them.
template <class R>
const std::array<std::size_t, field_count<R>>& key_order() {
    static const auto table = [] {
        std::array<std::size_t, field_count<R>> order{};
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(),
                  [](std::size_t a, std::size_t b) { return keys<R>[a] < keys<R>[b]; });
        return order;
    }();
    return table;
}

// Steps over a key and its colon; the cursor stands at the key's opening quote.
inline std::size_t read_key(TextReader& r, std::string& key) {
    r.advance();
    key.clear();
    (void)r.parse_string(key);
    const std::size_t key_end = r.offset();
    r.skip_ws();
    r.advance();
    return key_end;
}

// Map form by the text rules: keys in document order, a repeated one refused.
template <DescribedRecord R>
bool read_text_map(TextReader& r, R& out, Ctx& c, int depth) {
    std::array<bool, field_count<R>> seen{};
    const auto& read = text_readers<R>;
    r.advance();
    r.skip_ws();
    if (r.peek() != '}') {
        std::string key;
        for (;;) {
            r.skip_ws();
            const std::size_t key_end = read_key(r, key);
            r.skip_ws();
            const std::size_t value = r.offset();
            const int i = find_key<R>(key);
            if (i < 0) {
                (void)r.skip_value();
            } else if (seen[i]) {
                c.fail_here(duplicate_field_text(key));
                c.settle(key_end, '}');
                return false;
            } else {
                seen[i] = true;
                if (!read[i](r, out, c, depth + 1)) {
                    if (!c.error.offset) settle_after(r, c, value, '}');
                    return false;
                }
            }
            r.skip_ws();
            if (r.peek() != ',') break;
            r.advance();
        }
    }
    r.advance();
    return settle_missing(out, c, seen, r.offset());
}

// Map form by the argument rules: the last occurrence of each key is read, in the byte order of
// the keys.
template <DescribedRecord R>
bool read_argument_map(TextReader& r, R& out, Ctx& c, int depth) {
    constexpr std::size_t N = field_count<R>;
    constexpr std::size_t kAbsent = static_cast<std::size_t>(-1);
    std::array<std::size_t, N> value_at;
    value_at.fill(kAbsent);
    r.advance();
    r.skip_ws();
    if (r.peek() != '}') {
        std::string key;
        for (;;) {
            r.skip_ws();
            (void)read_key(r, key);
            r.skip_ws();
            if (const int i = find_key<R>(key); i >= 0) value_at[i] = r.offset();
            (void)r.skip_value();
            r.skip_ws();
            if (r.peek() != ',') break;
            r.advance();
        }
    }
    r.advance();
    const std::size_t end = r.offset();
    std::array<bool, N> seen{};
    const auto& read = text_readers<R>;
    for (std::size_t i : key_order<R>()) {
        if (value_at[i] == kAbsent) continue;
        seen[i] = true;
        r.seek(value_at[i]);
        if (!read[i](r, out, c, depth + 1)) {
            if (!c.error.offset) settle_after(r, c, value_at[i], '}');
            return false;
        }
    }
    r.seek(end);
    return settle_missing(out, c, seen, end);
}

// Counts the elements from the cursor (at an element) to the end of the array, and steps past it.
std::size_t count_rest(TextReader& r);

template <DescribedRecord R>
bool read_text_seq(TextReader& r, R& out, Ctx& c, int depth) {
    constexpr std::size_t N = field_count<R>;
    const std::size_t begin = r.offset();
    const auto& read = text_readers<R>;
    const auto& presence = presences<R>;
    r.advance();
    r.skip_ws();
    bool more = r.peek() != ']';
    std::size_t end = 0;
    if (!more) {
        r.advance();
        end = r.offset();
    }
    for (std::size_t i = 0; i < N; ++i) {
        if (more) {
            r.skip_ws();
            const std::size_t item = r.offset();
            if (!read[i](r, out, c, depth + 1)) {
                if (!c.error.offset) settle_after(r, c, item, ']');
                return false;
            }
            r.skip_ws();
            const char next = r.peek();
            r.advance();
            if (next != ',') {
                more = false;
                end = r.offset();
            }
        } else if (presence[i] == Presence::Defaulted || presence[i] == Presence::OptionalDefaulted) {
            defaults<R>[i](out);
        } else {
            c.fail_here(invalid_length_text(i, array_display_name(display_name<R>(), N)));
            c.error.offset = end;
            return false;
        }
    }
    if (!more) return true;
    r.skip_ws();
    if (c.too_long == TooLong::TrailingCharacters) {
        c.fail_here("trailing characters");
        c.error.offset = r.offset() + 1;
        return false;
    }
    c.fail_here(too_many_elements_text<R>(N + count_rest(r), c.too_long));
    c.error.offset = begin;
    return false;
}

}  // namespace detail

template <DescribedRecord R>
struct TextRead<R> {
    static bool read(TextReader& r, R& out, Ctx& c, int depth) {
        r.skip_ws();
        switch (r.peek()) {
            case '{':
                return c.arguments ? detail::read_argument_map(r, out, c, depth)
                                   : detail::read_text_map(r, out, c, depth);
            case '[':
                return detail::read_text_seq(r, out, c, depth);
            default:
                return fail_kind(r, c, display_name<R>(), depth);
        }
    }
};

// ---------------------------------------------------------------------------------------------
// Entry points.

template <class T>
[[nodiscard]] std::string to_json(const T& v) {
    Writer w;
    Codec<T>::write(w, v);
    return std::move(w).text();
}

// Reads an argument value (no positions; see the top of this file).
template <class T>
[[nodiscard]] std::expected<T, std::string> read_value(const Value& v) {
    Ctx c;
    T out{};
    if (!Codec<T>::read(v, out, c)) return std::unexpected(std::move(c.error.message));
    return out;
}

// Finishes a text read: the reason with its position, or the trailing-characters error.
[[nodiscard]] std::string text_reason(std::string_view text, const Value& top, const ReadError& error);

template <class T>
[[nodiscard]] std::expected<T, std::string> read_text(std::string_view text) {
    auto extent = scan_document(text);
    if (!extent)
        return std::unexpected(extent.error().message + position_suffix(text, extent.error().offset));
    Ctx c;
    c.text = text;
    c.positions = true;
    c.too_long = TooLong::TrailingCharacters;
    TextReader r(text, extent->begin);
    T out{};
    if (!TextRead<T>::read(r, out, c, 0))
        return std::unexpected(c.error.message + position_suffix(text, c.error.offset.value_or(extent->end)));
    if (extent->trailing)
        return std::unexpected(extent->trailing->message + position_suffix(text, extent->trailing->offset));
    return out;
}

// `read_text` through a whole parsed tree: the reference the direct reading is held to by the
// fuzz target and the tests (the nesting limit then holds for the whole text).
template <class T>
[[nodiscard]] std::expected<T, std::string> read_text_through_tree(std::string_view text) {
    auto parsed = parse_document(text);
    if (!parsed)
        return std::unexpected(parsed.error().message + position_suffix(text, parsed.error().offset));
    Ctx c;
    c.text = text;
    c.positions = true;
    c.too_long = TooLong::TrailingCharacters;
    T out{};
    if (!Codec<T>::read(parsed->value, out, c))
        return std::unexpected(text_reason(text, parsed->value, c.error));
    if (parsed->trailing) {
        return std::unexpected(parsed->trailing->message + position_suffix(text, parsed->trailing->offset));
    }
    return out;
}

// Reads a whole text by the argument rules, as `read_value` reads it once `parse_arguments` has
// parsed it, without the tree.
template <class T>
[[nodiscard]] std::expected<T, std::string> read_argument_text(std::string_view text) {
    auto extent = scan_document(text);
    if (!extent)
        return std::unexpected(extent.error().message + position_suffix(text, extent.error().offset));
    if (extent->trailing)
        return std::unexpected(extent->trailing->message + position_suffix(text, extent->trailing->offset));
    Ctx c;
    c.text = text;
    c.arguments = true;
    TextReader r(text, extent->begin);
    T out{};
    if (!TextRead<T>::read(r, out, c, 0)) return std::unexpected(std::move(c.error.message));
    return out;
}

// One command call's arguments: the normalised argument object, or none when the call carried a
// raw byte body.
struct Arguments {
    std::string_view command;
    const Value* object = nullptr;
};

// Reads the parameter under `key`. A parameter of optional type is left empty when the key is
// absent; any failure gives the command's "invalid args" text.
template <class T>
[[nodiscard]] std::expected<T, std::string> argument(const Arguments& args, std::string_view key) {
    if (args.object == nullptr) {
        return std::unexpected(invalid_args_text(key, args.command, bytes_payload_text(args.command, key)));
    }
    const Value* v = args.object->find(key);
    if (v == nullptr) {
        if constexpr (IsOptional<T>::value)
            return T{};
        else
            return std::unexpected(invalid_args_text(key, args.command, missing_key_text(args.command, key)));
    }
    auto r = read_value<T>(*v);
    if (!r) return std::unexpected(invalid_args_text(key, args.command, r.error()));
    return r;
}

// One command call's arguments as the text that carried them: checked once, the top-level keys
// indexed, and each parameter read from its value straight into its type.
class ArgumentText {
public:
    // A call with a JSON body.
    ArgumentText(std::string_view command, std::string_view body);
    // A call that carried raw bytes.
    explicit ArgumentText(std::string_view command) : command_(command), raw_(true) {}

    template <class T>
    [[nodiscard]] std::expected<T, std::string> argument(std::string_view key) const {
        if (raw_) return std::unexpected(invalid_args_text(key, command_, bytes_payload_text(command_, key)));
        if (syntax_error_) return std::unexpected(invalid_args_text(key, command_, *syntax_error_));
        const MemberAt* m = find(key);
        if (m == nullptr) {
            if constexpr (IsOptional<T>::value)
                return T{};
            else
                return std::unexpected(invalid_args_text(key, command_, missing_key_text(command_, key)));
        }
        Ctx c;
        c.text = body_;
        c.arguments = true;
        TextReader r(body_, m->value_begin);
        T out{};
        if (!TextRead<T>::read(r, out, c, 1))
            return std::unexpected(invalid_args_text(key, command_, c.error.message));
        return out;
    }

private:
    [[nodiscard]] const MemberAt* find(std::string_view key) const;

    std::string_view command_;
    std::string_view body_;
    bool raw_ = false;
    std::optional<std::string> syntax_error_;
    std::vector<MemberAt> members_;
};

// ---------------------------------------------------------------------------------------------
// Internally tagged messages (a "type" member selects the variant), read from one line of text.
// The first pass reads the whole value and the tag, with positions; the second fills the chosen
// variant's fields from the remaining members (or the array elements after the tag) without.

struct TaggedMessage {
    std::size_t variant = 0;
    // The remaining members in document order (an object), or the elements after the tag (an array).
    Value rest;
    // Set when text followed the value; reported only once the variant's fields have been read.
    std::string trailing;
    // " at line L column C" of the value's end: where a refusal of the variant's fields is placed,
    // since the second pass reads them without positions.
    std::string end_suffix;
};

[[nodiscard]] std::expected<TaggedMessage, std::string> read_tagged_message(
    std::string_view text, std::string_view enum_display, std::span<const std::string_view> tags);

// The second pass for variant record V; a refusal ends with the message's `end_suffix`.
template <DescribedRecord V>
[[nodiscard]] std::expected<V, std::string> read_tagged_variant(const TaggedMessage& message) {
    Ctx c;
    c.too_long = TooLong::ElementsInSequence;
    V out{};
    if (!Codec<V>::read(message.rest, out, c))
        return std::unexpected(std::move(c.error.message) + message.end_suffix);
    return out;
}

// Writes {"type":"<tag>", ...the record's fields...}.
template <DescribedRecord V>
[[nodiscard]] std::string write_tagged_message(std::string_view tag, const V& v) {
    std::string body = to_json(v);
    std::string out = "{\"type\":";
    append_escaped(out, tag);
    if (body.size() > 2) out.push_back(',');
    out.append(body, 1, std::string::npos);
    return out;
}

}  // namespace qorda::json
