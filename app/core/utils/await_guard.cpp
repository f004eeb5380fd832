/*
 * Tells whether everything a guard watches still exists: one cleared QPointer or expired token
 * makes it dead, and a guard watching nothing stays alive.
 */
#include "core/utils/await_guard.h"

#include <algorithm>

#include "core/utils/app_error.h"

bool AwaitGuard::alive() const {
    return std::none_of(m_objects.begin(), m_objects.end(), [](const QPointer<QObject> &o) { return o.isNull(); }) &&
           std::none_of(m_tokens.begin(), m_tokens.end(), [](const std::weak_ptr<const void> &t) { return t.expired(); });
}

void AwaitGuard::require() const {
    if (!alive()) throw StateError(QStringLiteral("Không thể kết nối cơ sở dữ liệu server."));
}
