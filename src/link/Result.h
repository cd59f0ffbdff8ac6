// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How a call that can fail hands back its value or why it failed: a Result holds one or the
// other. The failure's message is in the words the user sees; when the system gave a reason
// (errno), it travels with the message as a std::error_code, so no caller has to find it out
// again.

#include <cassert>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>

namespace kvqor {

struct Error {
    std::string message;   // what went wrong, as shown
    std::error_code code;  // the system's reason, if there was one

    // The system's reason and its own words, e.g. "No space left on device".
    static Error FromErrno(int error) {
        const std::error_code code(error, std::generic_category());
        return {code.message(), code};
    }
    // The same after what failed: "open slave: No such file or directory".
    static Error FromErrno(int error, std::string_view what) {
        Error e = FromErrno(error);
        e.message = std::string(what) + ": " + e.message;
        return e;
    }

    bool operator==(const Error&) const = default;
};

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}      // NOLINT: implicit on purpose
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

    bool HasValue() const { return state_.index() == 0; }
    explicit operator bool() const { return HasValue(); }

    T& Value() & {
        assert(HasValue());
        return std::get<0>(state_);
    }
    const T& Value() const& {
        assert(HasValue());
        return std::get<0>(state_);
    }
    T&& Value() && {
        assert(HasValue());
        return std::get<0>(std::move(state_));
    }
    T& operator*() & { return Value(); }
    const T& operator*() const& { return Value(); }
    T* operator->() { return &Value(); }
    const T* operator->() const { return &Value(); }

    const Error& Failure() const {
        assert(!HasValue());
        return std::get<1>(state_);
    }

private:
    std::variant<T, Error> state_;
};

// A call with nothing to hand back but success.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)), failed_(true) {}  // NOLINT: implicit on purpose

    bool HasValue() const { return !failed_; }
    explicit operator bool() const { return HasValue(); }

    const Error& Failure() const {
        assert(failed_);
        return error_;
    }

private:
    Error error_;
    bool failed_ = false;
};

}  // namespace kvqor
