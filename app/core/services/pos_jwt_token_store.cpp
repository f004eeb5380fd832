// The three tokens in the root's protected storage, and the onboarding token in use.
#include "core/services/pos_jwt_root.h"
#include "core/storage/credential_store.h"

namespace {

// Fixed by the maker's server; anything else is not one of its refresh tokens.
const QString kRefreshPrefix = QStringLiteral("mvr_");

// Checks the type first, so a missing, null or numeric field counts as no token instead of being
// turned into text.
bool hasRefreshPrefix(const QJsonValue &v) {
    return v.isString() && !v.toString().isEmpty() && v.toString().startsWith(kRefreshPrefix);
}

}  // namespace

namespace posjwt {

// A read that throws gives the same nullopt as a key that isn't there, so callers have one "no
// token" case and can't tell a storage failure from an empty slot. The co_await has to stay inside
// the try, because the exception surfaces when the task is awaited.
QCoro::Task<std::optional<QString>> readKey(Ctx ctx, QString key) {
    try {
        co_return co_await ctx.storage().read(key);
    } catch (...) {
        co_return std::nullopt;
    }
}

// A failed removal is swallowed, so the old value may still be there on the next read.
QCoro::Task<> removeKey(Ctx ctx, QString key) {
    try {
        co_await ctx.storage().remove(key);
    } catch (...) {
    }
}

QCoro::Task<> writeKeyQuietly(Ctx ctx, QString key, QString value) {
    try {
        co_await ctx.storage().write(key, value);
    } catch (...) {
    }
}

// Unlike the onboarding and refresh writes, this one lets a storage exception through to whoever
// awaits it.
QCoro::Task<> writeStoreToken(Ctx ctx, QString jwt) { co_await ctx.storage().write(kPosJwtKey, jwt); }

// A stored value without the prefix is reported as absent but left in storage.
QCoro::Task<std::optional<QString>> storedRefreshToken(Ctx ctx) {
    const auto value = co_await readKey(ctx, kRefreshTokenKey);
    if (!value || value->isEmpty() || !value->startsWith(kRefreshPrefix)) co_return std::nullopt;
    co_return value;
}

QCoro::Task<std::optional<QString>> storedPosJwt(Ctx ctx) {
    const auto token = co_await readKey(ctx, kPosJwtKey);
    if (!token || !PosJwtAuthService::isTokenValid(*token)) co_return std::nullopt;
    co_return token;
}

QCoro::Task<> clearRefresh(Ctx ctx) { co_await removeKey(ctx, kRefreshTokenKey); }

// removeKey swallows failures, so trouble with the refresh token can't stop the second removal.
// The onboarding token is left alone.
QCoro::Task<> clearStoreTokens(Ctx ctx) {
    co_await clearRefresh(ctx);
    co_await removeKey(ctx, kPosJwtKey);
}

// The memory pair goes before the first suspension, so nothing that runs during the removal can
// still find the token there.
QCoro::Task<> clearOnboarding(Ctx ctx) {
    ctx.root->activeOnboardingJwt.reset();
    ctx.root->activeOnboardingSubject.reset();
    co_await removeKey(ctx, kOnboardingJwtKey);
}

// An invalid token works as a clear of both memory and storage. A valid one is set in memory
// before the write, so it is usable at once and stays so if the write fails.
QCoro::Task<> storeOnboarding(Ctx ctx, QString jwt) {
    if (!PosJwtAuthService::isOnboardingTokenValid(jwt)) {
        co_await clearOnboarding(ctx);
        co_return;
    }
    setActiveOnboarding(*ctx.root, jwt);
    co_await writeKeyQuietly(ctx, kOnboardingJwtKey, jwt);
}

// Token and subject are set or reset together. The subject is read from the token itself, and
// activeOnboardingJwtFor relies on it to match the user.
void setActiveOnboarding(PosJwtAuthService::Root &root, const std::optional<QString> &jwt) {
    if (jwt && PosJwtAuthService::isOnboardingTokenValid(*jwt)) {
        root.activeOnboardingJwt = jwt;
        root.activeOnboardingSubject = PosJwtAuthService::readTokenSubject(*jwt);
    } else {
        root.activeOnboardingJwt.reset();
        root.activeOnboardingSubject.reset();
    }
}

// The refresh token leaves the map here, so it never reaches a caller.
QCoro::Task<> persistRefreshFromResponse(Ctx ctx, QJsonObject &response) {
    // take() also removes the key from the caller's object. If the field is missing it yields an
    // undefined value, which fails the prefix test, so an answer without a refresh token clears
    // the stored one.
    const QJsonValue token = response.take(QStringLiteral("refresh_token"));
    if (hasRefreshPrefix(token)) {
        const QString refreshToken = token.toString();
        co_await writeKeyQuietly(ctx, kRefreshTokenKey, refreshToken);
    } else {
        co_await clearRefresh(ctx);
    }
}

}  // namespace posjwt

using namespace posjwt;

QCoro::Task<std::optional<QString>> PosJwtAuthService::getStoredPosJwt() const {
    return storedPosJwt(Ctx{m_root, m_baseUrl, m_client});
}

QCoro::Task<> PosJwtAuthService::storePosJwt(QString jwt) const {
    return writeStoreToken(Ctx{m_root, m_baseUrl, m_client}, std::move(jwt));
}

QCoro::Task<std::optional<QString>> PosJwtAuthService::getStoredRefreshToken() const {
    return storedRefreshToken(Ctx{m_root, m_baseUrl, m_client});
}

// Stores the text without a prefix check; storedRefreshToken applies that check on reading.
QCoro::Task<> PosJwtAuthService::storeRefreshToken(QString token) const {
    return writeKeyQuietly(Ctx{m_root, m_baseUrl, m_client}, kRefreshTokenKey, std::move(token));
}

QCoro::Task<> PosJwtAuthService::clearRefreshToken() const { return clearRefresh(Ctx{m_root, m_baseUrl, m_client}); }

QCoro::Task<> PosJwtAuthService::clearPosJwt() const { return clearStoreTokens(Ctx{m_root, m_baseUrl, m_client}); }

QCoro::Task<> PosJwtAuthService::storeOnboardingJwt(QString jwt) const {
    return storeOnboarding(Ctx{m_root, m_baseUrl, m_client}, std::move(jwt));
}

void PosJwtAuthService::setActiveOnboardingJwt(const std::optional<QString> &jwt) const { setActiveOnboarding(*m_root, jwt); }

// Asking for a different user drops the pair from memory. With "u1" active, a call for "u2"
// returns nullopt and resets both fields, so the next call for "u1" finds nothing here. An empty
// id returns before touching them, and storage isn't changed.
std::optional<QString> PosJwtAuthService::activeOnboardingJwtFor(const QString &userId) const {
    const QString id = userId.trimmed();
    if (id.isEmpty()) return std::nullopt;
    Root &r = *m_root;
    if (r.activeOnboardingJwt && r.activeOnboardingSubject == id && isOnboardingTokenValid(*r.activeOnboardingJwt))
        return r.activeOnboardingJwt;
    r.activeOnboardingJwt.reset();
    r.activeOnboardingSubject.reset();
    return std::nullopt;
}

// Tries memory first, then storage. Past the first co_await it works only through its own ctx and
// locals, not through the service's members.
QCoro::Task<std::optional<QString>> PosJwtAuthService::getStoredOnboardingJwtFor(QString userId) const {
    const QString id = userId.trimmed();
    if (id.isEmpty()) co_return std::nullopt;
    if (auto active = activeOnboardingJwtFor(id)) co_return active;
    const Ctx ctx{m_root, m_baseUrl, m_client};
    const auto stored = co_await readKey(ctx, kOnboardingJwtKey);
    if (!stored) co_return std::nullopt;
    // Validity is tested before the subject, so an invalid token is removed whoever it belongs to.
    if (!isOnboardingTokenValid(*stored)) {
        co_await removeKey(ctx, kOnboardingJwtKey);
        co_return std::nullopt;
    }
    if (readTokenSubject(*stored) != id) co_return std::nullopt;  // another person's: kept for them
    // Validity and subject were both checked above, so the pair can be set directly; later calls
    // for this user are then answered from memory.
    ctx.root->activeOnboardingJwt = stored;
    ctx.root->activeOnboardingSubject = id;
    co_return stored;
}

QCoro::Task<> PosJwtAuthService::clearOnboardingJwt() const { return clearOnboarding(Ctx{m_root, m_baseUrl, m_client}); }
