/*
 * Keeps the lock as one optional acquire time: set means held, until release() or an age of `ttl`
 * gives it up.
 */
#include "core/utils/stale_lock.h"

StaleLock::StaleLock(std::chrono::milliseconds ttl) : m_ttl(ttl) {}

bool StaleLock::tryAcquire(const QDateTime &now,
                           const std::function<void(std::chrono::milliseconds age)> &onStale) {
    if (m_acquiredAt) {
        // A `now` before the acquire time gives a negative age, so the lock still counts as held.
        const std::chrono::milliseconds age(m_acquiredAt->msecsTo(now));
        if (age < m_ttl) return false;
        if (onStale) onStale(age);
    }
    m_acquiredAt = now;
    return true;
}

void StaleLock::release() { m_acquiredAt.reset(); }
