/*
 * Starting a task puts its outcome in a shared record that a test can inspect while the operation
 * still waits; runNow is the stricter form, which insists on an immediate end and hands back the
 * value or rethrows. Tasks without a result become bool tasks first, so one template serves both
 * kinds. The credential store completes without suspending, so runNow is enough to drive it
 * directly. The token builders go from claims to encoded text and read Clock::now(), so a test
 * that needs fixed times must have its clock in place before it builds a token.
 */
#pragma once

// Doubles for the token service's tests (the scripted HTTP transport is the shared one): an
// in-memory credential store with failures on cue, a JWT builder on the test clock, and ways to
// drive tasks.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QStringList>
#include <QtGlobal>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

#include "core/services/http_client.h"
#include "core/storage/credential_store.h"
#include "core/utils/app_error.h"
#include "core/clock/clock.h"
#include "tests/support/http/scripted_http_client.h"

namespace authtest {

// ---------------------------------------------------------------------------------------------
// Tasks

template <typename T>
struct Pending {
    // Set last, so once it is true exactly one of value and error is filled.
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
};

template <typename T>
std::shared_ptr<Pending<T>> start(QCoro::Task<T> task) {
    auto pending = std::make_shared<Pending<T>>();
    // The task and the record are passed as parameters, not captured: the closure is a temporary
    // and is gone when a suspended coroutine resumes, while parameters live in the coroutine
    // frame. QCoro tasks run eagerly, so the body has already reached its first real wait when
    // start returns.
    [](QCoro::Task<T> t, std::shared_ptr<Pending<T>> p) -> QCoro::Task<> {
        try {
            p->value = co_await t;
        } catch (...) {
            p->error = std::current_exception();
        }
        p->done = true;
    }(std::move(task), pending);
    return pending;
}

// Gives a void task a value to store, since std::optional<void> does not exist.
inline QCoro::Task<bool> asBool(QCoro::Task<> t) {
    co_await t;
    co_return true;
}

inline std::shared_ptr<Pending<bool>> startVoid(QCoro::Task<> task) { return start(asBool(std::move(task))); }

// The result of a task that must have finished without waiting on the clock or the network.
template <typename T>
T runNow(QCoro::Task<T> task) {
    auto p = start(std::move(task));
    // A task that is still waiting is reported as an error; reading its empty optional would be
    // undefined behaviour.
    if (!p->done) throw std::runtime_error("task did not finish synchronously");
    if (p->error) std::rethrow_exception(p->error);
    return std::move(*p->value);
}

inline void runNow(QCoro::Task<> task) { runNow(asBool(std::move(task))); }

// ---------------------------------------------------------------------------------------------
// Protected storage

// Unlike the in-memory store of core/storage, failures come per key and per operation.
class ScriptedCredentialStore : public CredentialStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override {
        // Thrown inside a coroutine, so the failure reaches the caller at co_await and not at the
        // call itself.
        if (failReads) throw AppException(QStringLiteral("keychain locked"));
        if (!values.contains(key)) co_return std::nullopt;
        co_return values.value(key);
    }
    QCoro::Task<> write(QString key, QString value) override {
        // Checked before the insert, so a failed write leaves the earlier value of the key in
        // place.
        if (failWrites.contains(key)) throw AppException(QStringLiteral("keychain write failed"));
        values.insert(key, value);
        co_return;
    }
    QCoro::Task<> remove(QString key) override {
        if (failRemoves) throw AppException(QStringLiteral("keychain remove failed"));
        values.remove(key);
        co_return;
    }

    QMap<QString, QString> values;
    QSet<QString> failWrites;
    bool failReads = false;
    bool failRemoves = false;
};

// ---------------------------------------------------------------------------------------------
// Tokens

inline QByteArray b64url(const QByteArray &bytes) {
    // JWT parts use the URL alphabet without padding: the single byte "a" becomes "YQ", not
    // "YQ==".
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

inline QString jwtOf(const QJsonObject &claims) {
    const QByteArray header = b64url(R"({"alg":"HS256","typ":"JWT"})");
    const QByteArray payload = b64url(QJsonDocument(claims).toJson(QJsonDocument::Compact));
    // The third part is the encoded word "signature", not an HMAC, so the token has the right
    // shape but would not pass a real signature check.
    return QString::fromLatin1(header + '.' + payload + '.' + b64url("signature"));
}

inline qint64 nowSecs() { return Clock::now().toSecsSinceEpoch(); }

// A store token valid on the test clock: issued now, expiring in `expiresIn` seconds.
inline QJsonObject storeClaims(const QString &storeId = QStringLiteral("store-a"), qint64 expiresIn = 12 * 3600,
                               const QString &subject = QStringLiteral("user-1")) {
    // Read once, so exp minus iat is exactly expiresIn, 43200 seconds by default.
    const qint64 now = nowSecs();
    return QJsonObject{{"sub", subject},          {"jti", "jti-1"},        {"iat", now},
                       {"exp", now + expiresIn},  {"role", "authenticated"}, {"iss", "supabase"},
                       {"aud", "authenticated"},  {"store_id", storeId}};
}

inline QJsonObject onboardingClaims(const QString &subject = QStringLiteral("user-1"), qint64 lifetime = 1800) {
    const qint64 now = nowSecs();
    // Differs from a store token in carrying token_use and no store_id.
    return QJsonObject{{"sub", subject},         {"jti", "jti-ob"},         {"iat", now},
                       {"exp", now + lifetime},  {"role", "authenticated"}, {"iss", "supabase"},
                       {"aud", "authenticated"}, {"token_use", "onboarding"}};
}

inline QString storeJwt(const QString &storeId = QStringLiteral("store-a"), qint64 expiresIn = 12 * 3600,
                        const QString &jti = QStringLiteral("jti-1")) {
    QJsonObject c = storeClaims(storeId, expiresIn);
    // Replaces the "jti-1" set by storeClaims; a different jti gives a different token text even
    // within the same second.
    c.insert("jti", jti);
    return jwtOf(c);
}

inline QString onboardingJwt(const QString &subject = QStringLiteral("user-1"), qint64 lifetime = 1800) {
    return jwtOf(onboardingClaims(subject, lifetime));
}

}  // namespace authtest
