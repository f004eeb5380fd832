/*
 * Keeps a short local history of receipt designs as one JSON list per store in the preferences.
 * Each operation works out the store's preference key and reads the whole list; push and delete
 * then write the whole list back. Those two take turns through m_writes, because looking up the
 * store is a wait in the middle of the change. After a wait, the service is checked to be still
 * there before its members are used. Without a store, an operation ends with the stored lists
 * untouched.
 */
#include "modules/bill_printer/models/bill_template_history.h"

#include <QDebug>
#include <algorithm>

#include "core/services/store_auth_service.h"
#include "core/storage/preferences.h"
#include "core/utils/app_error.h"
#include "core/utils/canonical_json.h"
#include "core/clock/clock.h"
#include "modules/bill_printer/utils/receipt_text.h"

namespace {

using receipt_text::twoDigits;

QString textField(const JsonObject &json, const QString &key) {
    const JsonValue value = json.value(key);
    if (value.type() != JsonValue::Type::String)
        throw AppException(QStringLiteral("snapshot field \"") + key + QStringLiteral("\" is not text"));
    return value.toString();
}

// The SePay key is kept in protected storage only, never in a copy of the design.
BillBlockTemplate withoutCredentialKey(const BillBlockTemplate &tpl) {
    const QString key = QStringLiteral("sepayApiKey");
    QList<BillBlock> blocks;
    for (const BillBlock &b : tpl.blocks()) {
        const JsonValue value = b.config().value(key);
        if (value.isNull() || (value.type() == JsonValue::Type::String && value.toString().trimmed().isEmpty())) {
            blocks.append(b);
            continue;
        }
        JsonObject config = b.config();
        // The entry stays, with empty text. The key is not kept from here: saving the template is
        // what moves it to protected storage.
        config.insert(key, QString());
        blocks.append(b.copyWith(std::move(config)));
    }
    return tpl.copyWith(std::move(blocks));
}

// The coroutine holds its own shared pointer, so the preferences outlive the wait even if the
// service that asked is gone.
QCoro::Task<std::optional<QString>> storeIdFromStoreInfo(std::shared_ptr<const Preferences> prefs) {
    const StoreInfo info = co_await StoreAuthService::getStoreInfo(prefs);
    co_return info.storeId;
}

}  // namespace

BillTemplateSnapshot BillTemplateSnapshot::fromJson(const JsonObject &json) {
    BillTemplateSnapshot s;
    s.id = textField(json, QStringLiteral("id"));
    s.label = textField(json, QStringLiteral("label"));
    const QString savedAt = textField(json, QStringLiteral("savedAt"));
    // Text without a zone, as momentId writes it, is read as local time, and the conversion below
    // leaves it alone. Text with a Z or an offset is moved to local time.
    s.savedAt = QDateTime::fromString(savedAt, Qt::ISODateWithMs);
    if (!s.savedAt.isValid())
        throw AppException(QStringLiteral("snapshot savedAt is not a date and time: ") + savedAt);
    s.savedAt = s.savedAt.toLocalTime();

    QList<BillBlock> blocks;
    const JsonValue blocksValue = json.value(QStringLiteral("blocks"));
    // A snapshot without a list is accepted with no blocks, but one bad block rejects the whole
    // snapshot.
    if (!blocksValue.isNull()) {
        if (blocksValue.type() != JsonValue::Type::Array) throw AppException(QStringLiteral("snapshot blocks is not a list"));
        for (const JsonValue &block : blocksValue.toArray()) {
            if (block.type() != JsonValue::Type::Object) throw AppException(QStringLiteral("snapshot block is not an object"));
            blocks.append(BillBlock::fromJson(block.toObject()));
        }
    }
    const auto textOr = [&json](const QString &key, const QString &fallback) {
        const JsonValue value = json.value(key);
        if (value.isNull()) return fallback;
        if (value.type() != JsonValue::Type::String)
            throw AppException(QStringLiteral("snapshot field \"") + key + QStringLiteral("\" is not text"));
        return value.toString();
    };
    s.paperSize = textOr(QStringLiteral("paperSize"), QStringLiteral("80mm"));
    const JsonValue count = json.value(QStringLiteral("blockCount"));
    if (count.isNull()) {
        // Without a stored count, disabled blocks are counted too; push records enabled blocks
        // only.
        s.blockCount = int(blocks.size());
    } else if (count.type() == JsonValue::Type::Integer) {
        s.blockCount = int(count.toInteger());
    } else {
        throw AppException(QStringLiteral("snapshot blockCount is not an integer"));
    }
    // "paper" belongs to the template and "paperSize" to the snapshot. push fills both with the
    // same value, yet each is read with its own default.
    s.template_ = BillBlockTemplate(std::move(blocks), textOr(QStringLiteral("paper"), QStringLiteral("80mm")));
    return s;
}

JsonObject BillTemplateSnapshot::toJson() const {
    JsonArray blocks;
    for (const BillBlock &block : template_.blocks()) blocks.push_back(block.toJson());
    return JsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("label"), label},
        {QStringLiteral("paperSize"), paperSize},
        {QStringLiteral("blockCount"), blockCount},
        {QStringLiteral("savedAt"), BillTemplateHistoryService::momentId(savedAt)},
        {QStringLiteral("paper"), template_.paperSize()},
        {QStringLiteral("blocks"), std::move(blocks)},
    };
}

// Members are set up in the order the class declares them, m_prefs before m_storeId. The lambda
// therefore captures m_prefs and not the parameter, which has been moved from by then. Swapping
// the two declarations would make it copy a pointer that is not yet set.
BillTemplateHistoryService::BillTemplateHistoryService(std::shared_ptr<Preferences> prefs, StoreIdSource storeId)
    : m_prefs(std::move(prefs)),
      m_storeId(storeId ? std::move(storeId) : StoreIdSource([prefs = m_prefs] {
          return storeIdFromStoreInfo(prefs);
      })) {}

// The 5th of March at 9:07 gives "Bản lưu 05/03 09:07".
QString BillTemplateHistoryService::defaultLabel(const QDateTime &local) {
    return QStringLiteral("Bản lưu ") + twoDigits(local.date().day()) + u'/' + twoDigits(local.date().month()) + u' ' +
           twoDigits(local.time().hour()) + u':' + twoDigits(local.time().minute());
}

QString BillTemplateHistoryService::momentId(const QDateTime &local) {
    // QDateTime carries milliseconds only, so the microsecond digits never appear.
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

// For store "s1" the key is "bill_template_history_v1__s1". A failed lookup, no store and an empty
// id all give no key. After the wait only the static keyPrefix is used, so no member is touched
// here.
QCoro::Task<std::optional<QString>> BillTemplateHistoryService::scopedKey() {
    std::optional<QString> storeId;
    try {
        QCoro::Task<std::optional<QString>> lookup = m_storeId();
        storeId = co_await std::move(lookup);
    } catch (...) {
        co_return std::nullopt;
    }
    if (!storeId || storeId->isEmpty()) co_return std::nullopt;
    co_return keyPrefix() + QStringLiteral("__") + *storeId;
}

QList<BillTemplateSnapshot> BillTemplateHistoryService::readList(const QString &key) const {
    QList<BillTemplateSnapshot> list;
    const std::optional<QString> stored = m_prefs->getString(key);
    if (!stored) return list;
    JsonValue document;
    try {
        // Stored text that is not JSON counts as an empty history, as does JSON that is not a
        // list.
        document = CanonicalJson::read(*stored);
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[BillHistory] load error: ") + errorText(std::current_exception());
        return list;
    }
    if (document.type() != JsonValue::Type::Array) {
        qDebug().noquote() << QStringLiteral("[BillHistory] load error: the stored history is not a list");
        return list;
    }
    // One unreadable entry costs only itself: the next push keeps the good ones.
    for (const JsonValue &entry : document.toArray()) {
        try {
            if (entry.type() != JsonValue::Type::Object) throw AppException(QStringLiteral("snapshot is not an object"));
            list.append(BillTemplateSnapshot::fromJson(entry.toObject()));
        } catch (...) {
            qDebug().noquote() << QStringLiteral("[BillHistory] load error: ") + errorText(std::current_exception());
        }
    }
    // Newest first whatever the stored order; equal times keep their order. push depends on this,
    // taking the first entry as the newest and dropping from the end.
    std::stable_sort(list.begin(), list.end(), [](const BillTemplateSnapshot &a, const BillTemplateSnapshot &b) {
        return a.savedAt > b.savedAt;
    });
    return list;
}

bool BillTemplateHistoryService::writeList(const QString &key, const QList<BillTemplateSnapshot> &list) {
    JsonArray array;
    for (const BillTemplateSnapshot &s : list) array.push_back(s.toJson());
    return m_prefs->setString(key, QString::fromUtf8(CanonicalJson::write(JsonValue(std::move(array)))));
}

// Takes no turn on m_writes: the list is read in one go after the last wait, so a half-made change
// is not seen.
QCoro::Task<QList<BillTemplateSnapshot>> BillTemplateHistoryService::load() {
    const AwaitGuard owner(this);
    const std::optional<QString> key = co_await scopedKey();
    if (!key || !owner) co_return QList<BillTemplateSnapshot>();
    co_return readList(*key);
}

QCoro::Task<> BillTemplateHistoryService::push(BillBlockTemplate tpl, std::optional<QString> customLabel) {
    const AwaitGuard owner(this);
    // The guard is held until the coroutine ends, across the store lookup below. Without it two
    // pushes could read the same list, and the later write would lose the other's snapshot.
    auto turn = m_writes.acquire();
    const AsyncSerialLock::Guard guard = co_await turn;
    if (!owner) co_return;
    try {
        // Taken once the turn is granted, so time spent queueing counts towards the gap to the
        // newest snapshot.
        const QDateTime now = Clock::nowLocal();
        BillTemplateSnapshot snapshot;
        snapshot.id = momentId(now);
        snapshot.label = customLabel ? *customLabel : defaultLabel(now);
        snapshot.paperSize = tpl.paperSize();
        snapshot.blockCount = int(std::count_if(tpl.blocks().cbegin(), tpl.blocks().cend(),
                                                [](const BillBlock &b) { return b.enabled(); }));
        snapshot.savedAt = now;
        snapshot.template_ = withoutCredentialKey(tpl);

        const std::optional<QString> key = co_await scopedKey();
        if (!key || !owner) co_return;
        QList<BillTemplateSnapshot> list = readList(*key);
        // The division cuts off the fraction: 9,999 ms gives 9 and is skipped, 10,000 ms gives 10
        // and is recorded.
        if (!list.isEmpty() && list.first().savedAt.msecsTo(now) / 1000 < kMinSecondsBetween) co_return;
        // With ten stored, this makes eleven and the loop removes the oldest.
        list.prepend(std::move(snapshot));
        while (list.size() > kMaxSnapshots) list.removeLast();
        if (!writeList(*key, list)) throw AppException(QStringLiteral("the preference could not be written"));
        // snapshot was moved into the list, so its label is read from there.
        qDebug().noquote() << QStringLiteral("[BillHistory] saved snapshot \"") + list.first().label + u'"';
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[BillHistory] push error: ") + errorText(std::current_exception());
    }
}

QCoro::Task<> BillTemplateHistoryService::deleteSnapshot(QString id) {
    const AwaitGuard owner(this);
    auto turn = m_writes.acquire();
    const AsyncSerialLock::Guard guard = co_await turn;
    if (!owner) co_return;
    try {
        const std::optional<QString> key = co_await scopedKey();
        if (!key || !owner) co_return;
        QList<BillTemplateSnapshot> list = readList(*key);
        // An unknown id removes nothing, and the list is written back all the same.
        list.removeIf([&id](const BillTemplateSnapshot &s) { return s.id == id; });
        if (!writeList(*key, list)) throw AppException(QStringLiteral("the preference could not be written"));
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[BillHistory] delete error: ") + errorText(std::current_exception());
    }
}
