/*
 * Builds, reads and writes the cashier's receipt template, kept in a local preference and in a row
 * of the store's app_settings. A load asks the store first, refreshes the device copy from its
 * answer and ends in the default template when no copy serves. A save writes in a fixed order:
 * SePay key to protected storage, then the device copy, then the store's row. Both paths pass the
 * JSON through withoutSecret before writing it. Store-side failures are logged or reported, while
 * a save that fails on the device throws.
 */
#include "modules/bill_printer/models/bill_block_template.h"

#include <QDebug>
#include <QJsonObject>

#include "core/repositories/app_settings_repository.h"
#include "core/services/supabase_client.h"
#include "core/services/session_keys.h"
#include "core/storage/credential_store.h"
#include "core/storage/preferences.h"
#include "core/utils/app_error.h"
#include "modules/bill_printer/utils/template_cache_policy.h"
#include "modules/bill_printer/utils/template_store.h"
#include "modules/bill_printer/utils/typed_json.h"

const QString BillBlockTemplate::kDeviceKey = QStringLiteral("bill_blocks_v2_cashier");
const QString BillBlockTemplate::kSettingsKey = QStringLiteral("mv_bill_template_cashier");

namespace {

using bill_block_keys::kSepayKey;

// The current store as the saved session has it: the "auth_" key, else its older copy.
std::optional<QString> currentStoreId(const Preferences &prefs) {
    std::optional<QString> id = prefs.getString(session_keys::storeId);
    if (!id) id = prefs.getString(session_keys::legacyStoreId);
    // The older entry is consulted only when the first is absent. An empty id counts as no store,
    // so callers need only test for a missing value.
    if (id && id->isEmpty()) return std::nullopt;
    return id;
}

// A template JSON without any SePay key in it, and the first key it held. The back end refuses a
// template with any non-blank "sepayApiKey" at any depth, so every such value is emptied.
struct WithoutSecret {
    QString json;
    std::optional<QString> key;
    // The key alone cannot tell this: a non-text value such as 42 is emptied without being kept.
    bool changed = false;
};

// Copies the tree depth first. For {"config":{"sepayApiKey":"abc"}} the copy holds empty text
// there, out.key is "abc" and out.changed is true. A null or whitespace-only value is copied as it
// stands. With two keys, "abc" then "xyz", both are emptied and only "abc" is kept.
JsonValue stripped(const JsonValue &value, WithoutSecret &out) {
    if (value.type() == JsonValue::Type::Array) {
        JsonArray list;
        for (const JsonValue &v : value.toArray()) list.push_back(stripped(v, out));
        return list;
    }
    if (value.type() != JsonValue::Type::Object) return value;
    JsonObject object;
    for (const auto &[key, v] : value.toObject()) {
        const bool blankText = v.type() == JsonValue::Type::String && v.toString().trimmed().isEmpty();
        if (key == kSepayKey && !v.isNull() && !blankText) {
            if (!out.key && v.type() == JsonValue::Type::String) out.key = v.toString();
            out.changed = true;
            object.insert(key, QString());
        } else {
            object.insert(key, stripped(v, out));
        }
    }
    return object;
}

WithoutSecret withoutSecret(const QString &json) {
    WithoutSecret out;
    out.json = json;
    try {
        const JsonValue clean = stripped(CanonicalJson::read(json), out);
        // Rewritten only when something was emptied, so a template without a key keeps its exact
        // text.
        if (out.changed) out.json = QString::fromUtf8(CanonicalJson::write(clean));
    } catch (const JsonFormatError &) {
        // Not JSON: nothing in it can be read as a key, and the back end takes it as it is.
    }
    return out;
}

// Parameters are taken by value so that the coroutine owns them while the write is pending.
QCoro::Task<> keepSecret(PrintServices services, QString storeId, QString key) {
    auto key2 = BillBlockTemplate::sepayKeyCredentialKey(storeId);
    co_await services.credentials.write(std::move(key2), key);
}

}  // namespace

BillBlockTemplate::BillBlockTemplate(QList<BillBlock> blocks, QString paperSize)
    : m_blocks(std::move(blocks)), m_paperSize(std::move(paperSize)) {}

BillBlockTemplate BillBlockTemplate::copyWith(std::optional<QList<BillBlock>> blocks,
                                              std::optional<QString> paperSize) const {
    return BillBlockTemplate(blocks ? std::move(*blocks) : m_blocks, paperSize ? std::move(*paperSize) : m_paperSize);
}

BillBlockTemplate BillBlockTemplate::defaultTemplate() {
    using T = BillBlockType;
    QList<BillBlock> blocks;
    for (T type : {T::shopHeader, T::shopAddress, T::shopPhone, T::divider, T::orderInfo, T::tableInfo})
        blocks.append(BillBlock::create(type));
    // defaultConfig gives a new map on each call, so the style changes for this one divider only.
    JsonObject dashed = defaultConfig(T::divider);
    dashed.insert(QStringLiteral("style"), QStringLiteral("dashed"));
    blocks.append(BillBlock::create(T::divider).copyWith(dashed));
    blocks.append(BillBlock::create(T::itemsList));
    blocks.append(BillBlock::create(T::divider));
    JsonObject totals = defaultConfig(T::totals);
    // Without this entry, a cfg lookup of "showSurcharge" gives whatever fallback its reader
    // passes.
    totals.remove(QStringLiteral("showSurcharge"));
    blocks.append(BillBlock::create(T::totals).copyWith(totals));
    for (T type : {T::paymentMethod, T::loyaltyPoints, T::divider, T::footer, T::appBranding})
        blocks.append(BillBlock::create(type));
    return BillBlockTemplate(blocks, QStringLiteral("80mm"));
}

JsonObject BillBlockTemplate::toJson() const {
    JsonArray blocks;
    for (const BillBlock &b : m_blocks) blocks.push_back(b.toJson());
    return {{QStringLiteral("paper"), m_paperSize}, {QStringLiteral("blocks"), blocks}};
}

BillBlockTemplate BillBlockTemplate::fromJsonText(const QString &json) {
    const JsonObject doc = typed_json::objectOf(json);
    const QString paper = typed_json::text(doc, QStringLiteral("paper"), QStringLiteral("80mm"));
    const JsonValue list = doc.value(QStringLiteral("blocks"));
    // An absent or null list is let through, while another type throws. load then treats a
    // template without blocks as unusable.
    if (!list.isNull() && list.type() != JsonValue::Type::Array) throw JsonTypeError(QStringLiteral("blocks"), QStringLiteral("List"));
    QList<BillBlock> blocks;
    for (const JsonValue &v : list.toArray()) {
        if (v.type() != JsonValue::Type::Object) throw JsonTypeError(QStringLiteral("blocks[]"), QStringLiteral("Map"));
        blocks.append(BillBlock::fromJson(v.toObject()));
    }
    return BillBlockTemplate(blocks, paper);
}

// For store "s1" the name is "bill_template_sepay_api_key__s1", so stores sharing a device do not
// overwrite each other's key.
QString BillBlockTemplate::sepayKeyCredentialKey(const QString &storeId) {
    return QStringLiteral("bill_template_sepay_api_key__") + storeId;
}

QCoro::Task<BillBlockTemplate> BillBlockTemplate::load(PrintServices services) {
    // Read before the wait, so this is the device copy as it stood before the store's answer
    // replaces it.
    std::optional<QString> device = services.preferences.getString(kDeviceKey);
    const std::optional<QString> storeId = currentStoreId(services.preferences);
    if (!storeId) co_return defaultTemplate();

    std::optional<QString> storeWide;
    // Separates a store that answered without a template from one that could not be asked.
    // storeWide is empty in both cases, so resolveTemplateJson is told which it was.
    bool asked = false;
    try {
        if (!services.client) throw AppException(QStringLiteral("no back-end client"));
        services.client->setRestHeader(QStringLiteral("x-store-id"), *storeId);
        PostgrestQuery query = services.client->from(QStringLiteral("app_settings"));
        query.select(QStringLiteral("value"))
            .eq(QStringLiteral("store_id"), *storeId)
            .eq(QStringLiteral("key"), kSettingsKey)
            .maybeSingle();
        const PostgrestResponse response = co_await query.execute();
        asked = true;
        const QJsonValue value = response.data.toObject().value(QStringLiteral("value"));
        if (value.isString()) {
            // A row written before keys were refused may still carry one: it stays out of the
            // device copy and goes to protected storage.
            const WithoutSecret clean = withoutSecret(value.toString());
            // Set before the two writes below: if either throws, the error is logged and the
            // store's template is still used. The key goes first, so a failed key write leaves the
            // old device copy untouched.
            storeWide = clean.json;
            if (clean.key) co_await keepSecret(services, *storeId, *clean.key);
            if (!services.preferences.setString(kDeviceKey, stampTemplateJson(clean.json, *storeId)))
                throw AppException(QStringLiteral("the device copy could not be written"));
        }
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[BillTemplate] load Supabase error: ") + errorText(std::current_exception());
    }

    std::optional<QString> json = resolveTemplateJson(storeWide, asked, device, *storeId);
    if (!json) co_return defaultTemplate();
    // The store's text was already cleaned above.
    if (!storeWide) {
        const WithoutSecret clean = withoutSecret(*json);
        if (clean.changed) {
            // The clear copy is replaced only once the key is safely kept.
            try {
                if (clean.key) co_await keepSecret(services, *storeId, *clean.key);
                services.preferences.setString(kDeviceKey, clean.json);
            } catch (...) {
                qDebug().noquote() << QStringLiteral("[BillTemplate] key store error: ") + errorText(std::current_exception());
            }
            // Done outside the try, so the returned template has the key blank even when moving it
            // failed.
            json = clean.json;
        }
    }

    try {
        BillBlockTemplate loaded = fromJsonText(*json);
        // A template without blocks is treated like text that does not parse: both end in the
        // default.
        if (!loaded.blocks().isEmpty()) co_return loaded;
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[BillTemplate] parse error: ") + errorText(std::current_exception());
    }
    co_return defaultTemplate();
}

QCoro::Task<BillTemplateSaveResult> BillBlockTemplate::save(PrintServices services, std::optional<QString> storeId) const {
    const WithoutSecret clean = withoutSecret(QString::fromUtf8(CanonicalJson::write(toJson())));
    // A template is a value, often its caller's temporary: what the log needs is read before the wait.
    const qsizetype blockCount = m_blocks.size();
    // From here on storeId is either a non-empty id or absent, because currentStoreId gives no
    // empty id. The checks below rely on that.
    if (!storeId || storeId->isEmpty()) storeId = currentStoreId(services.preferences);

    // The key goes to protected storage first: a save that cannot keep it writes nothing.
    if (clean.key) {
        try {
            auto storeId2 = storeId.value_or(QString());
            co_await keepSecret(services, std::move(storeId2), *clean.key);
        } catch (...) {
            throw AppException(QStringLiteral("Không lưu được khóa SePay vào kho bảo mật của máy: ") +
                               errorText(std::current_exception()));
        }
    }
    // The stamp goes on the device copy alone; the store's row gets clean.json without it.
    const QString device = storeId ? stampTemplateJson(clean.json, *storeId) : clean.json;
    if (!services.preferences.setString(kDeviceKey, device))
        throw AppException(QStringLiteral("Không lưu được mẫu hóa đơn trên máy này."));
    qDebug().noquote() << QStringLiteral("[BillTemplate] saved ") + QString::number(blockCount) +
                              QStringLiteral(" blocks for station ") + QStringLiteral("cashier");

    BillTemplateSaveResult result;
    if (!storeId) {
        qDebug().noquote() << QStringLiteral("[BillTemplate] save failed: storeId is null!");
        result.storeWideError = QStringLiteral("Chưa chọn cửa hàng: mẫu chỉ được lưu trên máy này.");
        co_return result;
    }
    // The device copy exists by now, so a failure becomes text in the result instead of an
    // exception. The caller can then tell a save that reached only this device from one that kept
    // nothing.
    try {
        if (!services.client) throw AppException(QStringLiteral("Chưa kết nối máy chủ."));
        services.client->setRestHeader(QStringLiteral("x-store-id"), *storeId);
        co_await AppSettingsRepository::upsert(*services.client, *storeId, kSettingsKey, clean.json);
        result.storeWideSaved = true;
    } catch (...) {
        const QString error = templateStoreWriteError(std::current_exception());
        qDebug().noquote() << QStringLiteral("[BillTemplate] save Supabase error: ") + error;
        result.storeWideError = error;
    }
    co_return result;
}
