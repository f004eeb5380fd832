#pragma once

#include <QString>
#include <exception>
#include <optional>
#include <stdexcept>

// The state of an asynchronous value: still loading, a value, or the failure that ended it.
template <class T>
class AsyncValue {
public:
    static AsyncValue loading() { return AsyncValue(); }
    static AsyncValue data(T value) {
        AsyncValue v;
        v.m_value.emplace(std::move(value));
        return v;
    }
    static AsyncValue error(std::exception_ptr error) {
        AsyncValue v;
        v.m_error = std::move(error);
        return v;
    }

    bool isLoading() const { return !m_value && !m_error; }
    bool hasValue() const { return m_value.has_value(); }
    bool hasError() const { return m_error != nullptr; }

    // The value; rethrows the failure, and throws std::logic_error while loading.
    const T &value() const {
        if (m_error) std::rethrow_exception(m_error);
        if (!m_value) throw std::logic_error("AsyncValue is still loading");
        return *m_value;
    }
    const T *valueOrNull() const { return m_value ? &*m_value : nullptr; }
    std::exception_ptr error() const { return m_error; }
    // The failure as a screen would print it ("Exception: ..."), empty without one.
    QString errorText() const;

private:
    AsyncValue() = default;
    std::optional<T> m_value;
    std::exception_ptr m_error;
};

namespace providers_detail {
QString exceptionText(const std::exception_ptr &error);
}

template <class T>
QString AsyncValue<T>::errorText() const {
    return m_error ? providers_detail::exceptionText(m_error) : QString();
}
