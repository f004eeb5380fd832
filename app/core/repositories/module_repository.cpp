/*
 * Keeps each store's ordered list of active module ids in one `app_settings` row and turns it into
 * the module list the app shows. Every public operation finds the store id, reads the row through
 * fetchActiveIdsResult, and then resolves, changes or reorders the ids. The edits end in
 * saveActiveIds, which writes the whole list at once, so they stop when the read failed rather
 * than replace a list they could not see. Reading falls back to the last good list, then to the
 * device's older setting or the defaults.
 */
#include "core/repositories/module_repository.h"

#include <QDebug>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStringDecoder>
#include <QUuid>

#include "core/services/postgrest_query.h"
#include "core/services/supabase_client.h"
#include "core/services/supabase_service.h"
#include "core/services/app_services.h"
#include "core/services/store_auth_service.h"
#include "core/storage/preferences.h"
#include "core/utils/app_error.h"
#include "core/utils/app_logger.h"
#include "core/clock/clock.h"

namespace {

const QString kTag = QStringLiteral("modules");

// Last list read from an existing row, per store, one for the root; outlives sign-out and store
// switches.
struct LastGoodIds {
    // Store id to ids in their saved order. It is filled by successful reads only, not by saves,
    // and resolveIds turns to it when the server gives no list.
    QHash<QString, QStringList> map;
};

// Accepts a JSON array or a text that holds one, the form saveActiveIds writes. One bad item
// rejects the whole list, because a shortened list could later be saved over the full one.
QStringList stringArray(const QJsonValue &value) {
    QJsonArray array;
    if (value.isArray()) {
        array = value.toArray();
    } else if (value.isString()) {
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(value.toString().toUtf8(), &parseError);
        if (parseError.error != QJsonParseError::NoError || !doc.isArray())
            throw AppException(QStringLiteral("module_config_v2 is not a JSON array"));
        array = doc.array();
    } else {
        throw AppException(QStringLiteral("module_config_v2 has an unexpected type"));
    }
    QStringList ids;
    for (const QJsonValue &item : array) {
        if (!item.isString()) throw AppException(QStringLiteral("module_config_v2 holds a value that is not a text"));
        ids << item.toString();
    }
    return ids;
}

// Active modules come first in saved order, then the remaining built-ins as inactive. An id with
// no built-in is left out but still uses up its index: for [a, x, b] with x unknown, a gets
// position 0 and b gets 2.
QList<ModuleConfig> buildConfigs(const QStringList &ids) {
    QList<ModuleConfig> out;
    for (int i = 0; i < ids.size(); ++i) {
        if (const ModuleConfig *m = ModuleConfig::builtIn(ids.at(i))) {
            ModuleConfig c = *m;
            c.position = i;
            c.isActive = true;
            out << c;
        }
    }
    for (const ModuleConfig &m : ModuleConfig::builtIns()) {
        if (ids.contains(m.id)) continue;
        ModuleConfig c = m;
        // The offset places inactive modules behind the active ones: a built-in position of 3
        // becomes 103.
        c.position = m.position + 100;
        c.isActive = false;
        out << c;
    }
    return out;
}

std::optional<QString> authorizationHeader(AppServices &services) {
    SupabaseClient *client = services.client();
    if (!client) return std::nullopt;
    const QString value = client->restHeader(QStringLiteral("Authorization"));
    if (value.isEmpty()) return std::nullopt;
    return value;
}

}  // namespace

// Decides from the token's own claims whether a signed-in user is asking: the role must be
// "authenticated" and the expiry, if given, still ahead. Text that cannot be split, decoded or
// parsed gives false. resolveIds uses the answer to decide whether it may create the first row.
bool jwtIsAuthenticated(const std::optional<QString> &headerValue) {
    if (!headerValue) return false;
    QString token = *headerValue;
    const qsizetype bearer = token.indexOf(QStringLiteral("Bearer "));
    if (bearer >= 0) token.remove(bearer, 7);
    const QStringList parts = token.split(QLatin1Char('.'));
    if (parts.size() != 3) return false;
    // Tokens carry base64url without padding, so "=" is added up to a multiple of four: 10
    // characters get two.
    QByteArray payload = parts.at(1).toLatin1();
    while (payload.size() % 4 != 0) payload.append('=');
    const auto decoded = QByteArray::fromBase64Encoding(
        payload, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return false;
    // Decoding in an explicit step exposes invalid UTF-8 through hasError, instead of letting
    // replacement characters reach the JSON parser.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(*decoded);
    if (utf8.hasError()) return false;
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) return false;
    const QJsonObject claims = doc.object();
    if (claims.value(QStringLiteral("role")).toString() != QStringLiteral("authenticated")) return false;
    const QJsonValue exp = claims.value(QStringLiteral("exp"));
    // `exp` is in seconds and the clock in milliseconds. A token whose expiry equals the current
    // moment counts as expired; one without a numeric `exp` passes.
    if (exp.isDouble() && !(exp.toDouble() * 1000.0 > double(Clock::nowMs()))) return false;
    return true;
}

// The result holds each saved id exactly once, whatever the screen sent. With saved [a, b, c] and
// screen [c, x, a], the first loop gives [c, a], dropping x because it is not saved, and the
// second appends b.
QStringList mergeModuleOrder(const QStringList &saved, const QStringList &screen) {
    QStringList merged;
    for (const QString &id : screen)
        if (saved.contains(id) && !merged.contains(id)) merged << id;
    for (const QString &id : saved)
        if (!merged.contains(id)) merged << id;
    return merged;
}

ModuleRepository::ModuleRepository(AppServices &services, UuidGenerator uuid)
    : m_services(&services), m_uuid(std::move(uuid)) {
    // Without a generator from the caller, new rows get random UUIDs written without braces.
    if (!m_uuid) m_uuid = [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); };
}

// The map belongs to the shared services, not to this object, which is why const methods can add
// to it.
QHash<QString, QStringList> &ModuleRepository::lastGoodIds() const {
    return m_services->single<LastGoodIds>([] { return std::make_shared<LastGoodIds>(); })->map;
}

// With no store chosen, the built-ins are returned as they are and the server is not asked. No
// guard check follows resolveIds because buildConfigs touches no member.
QCoro::Task<QList<ModuleConfig>> ModuleRepository::getAll() const {
    const AwaitGuard guard(this);
    const std::optional<QString> storeId = co_await currentStoreId();
    guard.require();
    if (!storeId) co_return ModuleConfig::builtIns();
    const ActiveIdsFetch fetch = co_await fetchActiveIdsResult(*storeId);
    guard.require();
    const ResolvedIds resolved = co_await resolveIds(*storeId, fetch);
    co_return buildConfigs(resolved.ids);
}

QCoro::Task<bool> ModuleRepository::activate(QString moduleId) const {
    const AwaitGuard guard(this);
    const std::optional<QString> storeId = co_await currentStoreId();
    if (!guard) co_return false;
    if (!storeId) co_return false;
    const ActiveIdsFetch fetch = co_await fetchActiveIdsResult(*storeId);
    if (!guard) co_return false;
    // Without the stored list, adding one id would mean writing a guessed list over the real one.
    if (!fetch.ok) {
        AppLogger::warning(kTag, QStringLiteral("Bỏ qua đổi module ") + moduleId +
                                     QStringLiteral(": không đọc được cấu hình hiện tại"));
        co_return false;
    }
    // When the store has no list yet, this call may itself write the first one; the save below
    // then writes again with the new id added.
    ResolvedIds current = co_await currentActiveIds(*storeId, fetch);
    if (!guard) co_return false;
    // Already active means no write is needed, and the answer tells whether that state is on the
    // server: true for a stored list, else the outcome of creating it.
    if (current.ids.contains(moduleId)) co_return current.persisted;
    current.ids << moduleId;
    co_return co_await saveActiveIds(*storeId, current.ids);
}

QCoro::Task<> ModuleRepository::deactivate(QString moduleId) const {
    const AwaitGuard guard(this);
    const std::optional<QString> storeId = co_await currentStoreId();
    if (!guard) co_return;
    if (!storeId) co_return;
    const ActiveIdsFetch fetch = co_await fetchActiveIdsResult(*storeId);
    if (!guard) co_return;
    if (!fetch.ok) {
        AppLogger::warning(kTag, QStringLiteral("Bỏ qua đổi module ") + moduleId +
                                     QStringLiteral(": không đọc được cấu hình hiện tại"));
        co_return;
    }
    ResolvedIds current = co_await currentActiveIds(*storeId, fetch);
    if (!guard) co_return;
    if (!current.ids.contains(moduleId)) co_return;
    // Removes every copy of the id, so a duplicate in the stored list cannot keep the module on.
    current.ids.removeAll(moduleId);
    co_await saveActiveIds(*storeId, current.ids);
}

QCoro::Task<> ModuleRepository::updatePositions(QStringList screenIds) const {
    const AwaitGuard guard(this);
    const std::optional<QString> storeId = co_await currentStoreId();
    if (!guard) co_return;
    if (!storeId) co_return;
    const ActiveIdsFetch fetch = co_await fetchActiveIdsResult(*storeId);
    if (!guard) co_return;
    if (!fetch.ok) {
        AppLogger::warning(kTag, QStringLiteral("Bỏ qua lưu thứ tự module: không đọc được cấu hình hiện tại"));
        co_return;
    }
    // The read worked but found no list, so there is nothing to merge with and the screen's order
    // becomes the stored one.
    if (!fetch.ids) {
        co_await saveActiveIds(*storeId, screenIds);
        co_return;
    }
    const QStringList merged = mergeModuleOrder(*fetch.ids, screenIds);
    // For a stored [a, b, c] and a screen showing [a, b], the merge keeps three ids and the
    // warning reports 2, 3 and 3.
    if (merged.size() != screenIds.size()) {
        AppLogger::warning(kTag, QStringLiteral("Lưu thứ tự module: màn hình có ") + QString::number(screenIds.size()) +
                                     QStringLiteral(" module nhưng máy chủ có ") + QString::number(fetch.ids->size()) +
                                     QStringLiteral(" -> giữ đủ ") + QString::number(merged.size()) +
                                     QStringLiteral(", không làm mất module"));
    }
    co_await saveActiveIds(*storeId, merged);
}

QCoro::Task<std::optional<QString>> ModuleRepository::currentStoreId() const {
    const std::shared_ptr<const Preferences> preferences = m_services->preferencesPtr();
    const StoreInfo info = co_await StoreAuthService::getStoreInfo(preferences);
    // An empty id is treated like a missing one, so callers have a single case to test.
    if (!info.storeId || info.storeId->isEmpty()) co_return std::nullopt;
    co_return *info.storeId;
}

// Has three outcomes that callers must keep apart: ids with ok true is a stored list, no ids with
// ok true means no row or a null value, and ok false means the read failed. Only the second may
// lead to a first row being created.
QCoro::Task<ActiveIdsFetch> ModuleRepository::fetchActiveIdsResult(QString storeId) const {
    const AwaitGuard guard(this);
    std::exception_ptr failure;
    try {
        SupabaseClient *client = m_services->client();
        if (!client) throw StateError(QStringLiteral("Chưa kết nối máy chủ"));
        PostgrestQuery query = client->from(QStringLiteral("app_settings"));
        query.select(QStringLiteral("value"))
            .eq(QStringLiteral("store_id"), storeId)
            .eq(QStringLiteral("key"), kSettingsKey)
            .maybeSingle();
        const PostgrestResponse response = co_await query.execute();
        if (response.data.isNull() || response.data.isUndefined()) co_return ActiveIdsFetch{std::nullopt, true};
        if (!response.data.isObject()) throw AppException(QStringLiteral("unexpected answer for module_config_v2"));
        const QJsonValue value = response.data.toObject().value(QStringLiteral("value"));
        if (value.isNull() || value.isUndefined()) co_return ActiveIdsFetch{std::nullopt, true};
        const QStringList ids = stringArray(value);
        // The repository may have gone away during the request; the cache is then left alone, but
        // the ids read are still returned.
        if (guard) lastGoodIds().insert(storeId, ids);
        co_return ActiveIdsFetch{ids, true};
    } catch (...) {
        // Any failure, a malformed list included, ends as ok false, so it is not mistaken for a
        // store without a list.
        failure = std::current_exception();
    }
    qDebug().noquote() << QStringLiteral("[ModuleRepo] _fetchActiveIds error: ") + errorText(failure);
    co_return ActiveIdsFetch{std::nullopt, false};
}

QCoro::Task<bool> ModuleRepository::saveActiveIds(QString storeId, QStringList ids) const {
    std::exception_ptr failure;
    try {
        SupabaseClient *client = m_services->client();
        if (!client) throw StateError(QStringLiteral("Chưa kết nối máy chủ"));
        // The list is stored as compact JSON text, not as an array; stringArray parses that text
        // on the next read.
        const QString value =
            QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(ids)).toJson(QJsonDocument::Compact));
        const QJsonObject row{{QStringLiteral("id"), m_uuid()},
                              {QStringLiteral("store_id"), storeId},
                              {QStringLiteral("key"), kSettingsKey},
                              {QStringLiteral("value"), value}};
        PostgrestQuery query = client->from(QStringLiteral("app_settings"));
        // Conflicts are matched on store and key, not on the fresh `id`, so a later save meets the
        // store's existing row.
        query.upsert(row, QStringLiteral("store_id,key"));
        co_await query.execute();
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    qDebug().noquote() << QStringLiteral("[ModuleRepo] _saveActiveIds error: ") + errorText(failure);
    co_return false;
}

// Reads the device's older setting, a JSON list of objects, and keeps the ids of the active ones
// in order. A missing, malformed or all-inactive setting gives the default ids instead. It only
// reads; resolveIds removes the old key.
QStringList ModuleRepository::migrateFromSharedPrefs() const {
    try {
        const std::optional<QString> stored = m_services->preferences().getString(kLegacyPreferenceKey);
        if (stored) {
            QJsonParseError parseError;
            const QJsonDocument doc = QJsonDocument::fromJson(stored->toUtf8(), &parseError);
            if (parseError.error != QJsonParseError::NoError || !doc.isArray())
                throw AppException(QStringLiteral("module_configs_v1 is not a JSON array"));
            QStringList ids;
            for (const QJsonValue &item : doc.array()) {
                if (!item.isObject()) throw AppException(QStringLiteral("module_configs_v1 holds a non-object"));
                const QJsonObject entry = item.toObject();
                // Only a JSON true counts, so 1 or "true" is skipped. Skipped entries never have
                // their id checked.
                if (entry.value(QStringLiteral("is_active")) != QJsonValue(true)) continue;
                const QJsonValue id = entry.value(QStringLiteral("id"));
                if (!id.isString()) throw AppException(QStringLiteral("module_configs_v1 holds an id that is not a text"));
                ids << id.toString();
            }
            if (!ids.isEmpty()) {
                qDebug().noquote() << QStringLiteral("[ModuleRepo] migrated %1 active modules from module_configs_v1")
                                          .arg(ids.size());
                return ids;
            }
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("[ModuleRepo] _migrateFromSharedPrefs error: ") + QString::fromUtf8(e.what());
    }
    return ModuleConfig::defaultActiveIds();
}

QCoro::Task<ModuleRepository::ResolvedIds> ModuleRepository::resolveIds(QString storeId, ActiveIdsFetch fetch) const {
    const AwaitGuard guard(this);
    // An empty stored list is still a list: a store with every module off stays that way and does
    // not get the defaults.
    if (fetch.ids) co_return ResolvedIds{*fetch.ids, true};
    if (fetch.ok && jwtIsAuthenticated(authorizationHeader(*m_services))) {
        // No row yet and a signed-in user asks: the device's older choice becomes the first row.
        const QStringList migrated = migrateFromSharedPrefs();
        const bool saved = co_await saveActiveIds(storeId, migrated);
        if (guard) m_services->preferences().remove(kLegacyPreferenceKey);
        co_return ResolvedIds{migrated, saved};
    }
    // Reached when the read failed, or when it found no list but no signed-in user was asking. The
    // ids chosen here serve the display only, and `persisted` is false because nothing is written.
    const auto last = lastGoodIds().constFind(storeId);
    const bool hasLast = last != lastGoodIds().constEnd();
    const QStringList ids = hasLast ? *last : migrateFromSharedPrefs();
    AppLogger::warning(kTag, QStringLiteral("Không đọc được cấu hình module (ok=") +
                                 (fetch.ok ? QStringLiteral("true") : QStringLiteral("false")) +
                                 QStringLiteral(") -> dùng ") +
                                 (hasLast ? QStringLiteral("bản gần nhất") : QStringLiteral("mặc định")) +
                                 QStringLiteral(" tạm thời, KHÔNG ghi lên máy chủ"));
    co_return ResolvedIds{ids, false};
}

QCoro::Task<ModuleRepository::ResolvedIds> ModuleRepository::currentActiveIds(QString storeId,
                                                                               ActiveIdsFetch fetch) const {
    // A stored list is returned untouched, so ids without a built-in survive the next save even
    // though buildConfigs does not show them.
    if (fetch.ids) co_return ResolvedIds{*fetch.ids, true};
    // No row yet: the keys getAll would show as on.
    const ResolvedIds resolved = co_await resolveIds(storeId, fetch);
    // `persisted` is carried over so that activate can report whether an already active module is
    // stored on the server.
    ResolvedIds active{{}, resolved.persisted};
    for (const ModuleConfig &m : buildConfigs(resolved.ids))
        if (m.isActive) active.ids << m.id;
    co_return active;
}
