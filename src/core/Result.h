#pragma once

#include "core/Failure.h"

#include <optional>
#include <type_traits>
#include <utility>

namespace tarnwick {

// A value or a Failure. A result is a success exactly when no failure is set; a success may carry no
// data, so callers test `isSuccess()`/`failure()`, never `data()`, to tell the two apart.
template <typename T = void> class Result {
public:
    // A success that carries no data.
    Result() = default;
    Result(T value)
        : m_data(std::move(value)) {}
    Result(Failure failure)
        : m_failure(std::move(failure)) {}

    static Result success(T value) { return Result(std::move(value)); }
    static Result failure(Failure failure) { return Result(std::move(failure)); }

    bool isSuccess() const { return !m_failure.has_value(); }
    bool isFailure() const { return m_failure.has_value(); }
    const std::optional<Failure>& failure() const { return m_failure; }
    const std::optional<T>& data() const { return m_data; }
    // Precondition: isSuccess().
    const T& value() const& { return *m_data; }
    T&& value() && { return std::move(*m_data); }

    template <typename OnFailure, typename OnSuccess>
    auto fold(OnFailure&& onFailure, OnSuccess&& onSuccess) const {
        if (m_failure)
            return onFailure(*m_failure);
        return onSuccess(m_data);
    }

    friend bool operator==(const Result& a, const Result& b) {
        return a.m_failure == b.m_failure && a.m_data == b.m_data;
    }

private:
    std::optional<T> m_data;
    std::optional<Failure> m_failure;
};

template <> class Result<void> {
public:
    Result() = default;
    Result(Failure failure)
        : m_failure(std::move(failure)) {}

    static Result success() { return Result(); }
    static Result failure(Failure failure) { return Result(std::move(failure)); }

    bool isSuccess() const { return !m_failure.has_value(); }
    bool isFailure() const { return m_failure.has_value(); }
    const std::optional<Failure>& failure() const { return m_failure; }

    template <typename OnFailure, typename OnSuccess>
    auto fold(OnFailure&& onFailure, OnSuccess&& onSuccess) const {
        if (m_failure)
            return onFailure(*m_failure);
        return onSuccess();
    }

    friend bool operator==(const Result& a, const Result& b) { return a.m_failure == b.m_failure; }

private:
    std::optional<Failure> m_failure;
};

using VoidResult = Result<void>;

} // namespace tarnwick
