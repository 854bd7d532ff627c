#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace base {

// An error as a value. Fallible calls return Result<T>; nothing in our code throws across a
// library boundary.
struct Error {
    std::string message;

    static Error make(std::string text) { return Error { std::move(text) }; }
};

template<typename T>
class [[nodiscard]] Result {
public:
    using ValueType = T;

    Result(T value)
        : m_storage(std::in_place_index<0>, std::move(value)) { }
    Result(Error error)
        : m_storage(std::in_place_index<1>, std::move(error)) { }

    bool ok() const { return m_storage.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(m_storage); }
    const T& value() const& { return std::get<0>(m_storage); }
    T&& value() && { return std::get<0>(std::move(m_storage)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const Error& error() const { return std::get<1>(m_storage); }
    Error&& releaseError() { return std::get<1>(std::move(m_storage)); }

    T valueOr(T fallback) const& { return ok() ? value() : std::move(fallback); }

    // For TRY: the value of a successful result, moved out.
    T releaseValue() { return std::get<0>(std::move(m_storage)); }

private:
    std::variant<T, Error> m_storage;
};

template<>
class [[nodiscard]] Result<void> {
public:
    using ValueType = void;

    Result() = default;
    Result(Error error)
        : m_error(std::move(error)) { }

    bool ok() const { return !m_error.has_value(); }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return *m_error; }
    Error&& releaseError() { return std::move(*m_error); }

    void releaseValue() { }

private:
    std::optional<Error> m_error;
};

} // namespace base

// TRY(expression): evaluates a Result; on failure the enclosing function returns its error,
// otherwise the expression has the result's value (nothing for Result<void>). Uses a statement
// expression, which GCC and Clang both support.
#define TRY(expression)                       \
    __extension__({                           \
        auto _tryResult = (expression);       \
        if (!_tryResult.ok())                 \
            return _tryResult.releaseError(); \
        _tryResult.releaseValue();            \
    })
