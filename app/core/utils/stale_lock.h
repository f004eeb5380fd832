#pragma once

#include <QDateTime>
#include <chrono>
#include <functional>
#include <optional>

// A single-holder guard against a double submission that frees itself once its holder has held
// it for `ttl`: a stuck send must not block the next one forever. Not thread-safe; it guards
// taps on the one UI thread.
class StaleLock {
public:
    explicit StaleLock(std::chrono::milliseconds ttl);

    // True when the caller holds the lock now. A lock held for `ttl` or longer is taken over,
    // after `onStale` (may be empty) is told how long it had been held.
    bool tryAcquire(const QDateTime &now,
                    const std::function<void(std::chrono::milliseconds age)> &onStale = {});
    void release();

    std::chrono::milliseconds ttl() const { return m_ttl; }
    std::optional<QDateTime> acquiredAt() const { return m_acquiredAt; }

private:
    std::chrono::milliseconds m_ttl;
    std::optional<QDateTime> m_acquiredAt;
};
