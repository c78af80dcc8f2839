// clang 14 cannot use libstdc++ 12's std::expected (it needs conditionally trivial special
// members). For the fuzz build only, this supplies the small part of it the JSON engine uses.
// Remove once the fuzz build uses clang 16 or newer.
#pragma once

#include <version>

#if !defined(__cpp_lib_expected)
#include <type_traits>
#include <utility>
#include <variant>

namespace std {

template <class E>
class unexpected {
public:
    template <class G = E>
    constexpr explicit unexpected(G&& e) : e_(std::forward<G>(e)) {}
    constexpr const E& error() const& { return e_; }
    constexpr E& error() & { return e_; }
    constexpr E&& error() && { return std::move(e_); }

private:
    E e_;
};
template <class E>
unexpected(E) -> unexpected<E>;

template <class T, class E>
class expected {
public:
    constexpr expected() : v_(std::in_place_index<0>) {}
    template <class U = T>
    requires(!std::is_same_v<std::remove_cvref_t<U>, expected> &&
             std::is_constructible_v<T, U>) constexpr expected(U&& v)
        : v_(std::in_place_index<0>, std::forward<U>(v)) {}
    template <class G>
    constexpr expected(const unexpected<G>& e) : v_(std::in_place_index<1>, e.error()) {}
    template <class G>
    constexpr expected(unexpected<G>&& e) : v_(std::in_place_index<1>, std::move(e).error()) {}

    constexpr bool has_value() const { return v_.index() == 0; }
    constexpr explicit operator bool() const { return has_value(); }
    constexpr T& operator*() & { return std::get<0>(v_); }
    constexpr const T& operator*() const& { return std::get<0>(v_); }
    constexpr T&& operator*() && { return std::get<0>(std::move(v_)); }
    constexpr T* operator->() { return &std::get<0>(v_); }
    constexpr const T* operator->() const { return &std::get<0>(v_); }
    constexpr T& value() & { return std::get<0>(v_); }
    constexpr const T& value() const& { return std::get<0>(v_); }
    constexpr E& error() & { return std::get<1>(v_); }
    constexpr const E& error() const& { return std::get<1>(v_); }
    constexpr E&& error() && { return std::get<1>(std::move(v_)); }

private:
    std::variant<T, E> v_;
};

}  // namespace std
#endif
