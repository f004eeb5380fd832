#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/utils/async_serial_lock.h"
#include "core/utils/await_guard.h"
#include "modules/bill_printer/models/bill_block_template.h"

class JsonObject;
class Preferences;

// One receipt design recorded on this device.
struct BillTemplateSnapshot {
    QString id;  // the moment of recording, ISO-8601 local time without zone
    QString label;
    QString paperSize;
    int blockCount = 0;  // enabled blocks at recording time
    QDateTime savedAt;   // local time
    BillBlockTemplate template_{QList<BillBlock>()};

    // Throws (JsonFormatError, FormatError) when "id", "label" or "savedAt" is missing or not
    // text, "savedAt" is no ISO-8601 date and time, or a block cannot be read.
    static BillTemplateSnapshot fromJson(const JsonObject &json);
    JsonObject toJson() const;
};

// The last ten receipt designs of the current store on this device, newest first, kept in one
// local preference per store. Nothing is sent to the back end. No operation fails towards its
// caller; failures are debug-console lines.
class BillTemplateHistoryService : public AwaitOwner {
public:
    // The current store's id, none without a store; may fail (read as no store).
    using StoreIdSource = std::function<QCoro::Task<std::optional<QString>>()>;

    static constexpr int kMaxSnapshots = 10;
    // A snapshot less than this many whole seconds after the newest one is not recorded.
    static constexpr qint64 kMinSecondsBetween = 10;
    static QString keyPrefix() { return QStringLiteral("bill_template_history_v1"); }

    // `storeId` defaults to the "store_id" of the store record saved in `prefs`.
    explicit BillTemplateHistoryService(std::shared_ptr<Preferences> prefs, StoreIdSource storeId = {});

    QCoro::Task<QList<BillTemplateSnapshot>> load();
    // Records `tpl` (its credential key left out) unless the newest snapshot is too recent.
    QCoro::Task<> push(BillBlockTemplate tpl, std::optional<QString> customLabel = std::nullopt);
    QCoro::Task<> deleteSnapshot(QString id);

    // "Bản lưu dd/MM HH:mm" of a local time.
    static QString defaultLabel(const QDateTime &local);
    // ISO-8601 local time without zone, milliseconds always, microseconds when not zero.
    static QString momentId(const QDateTime &local);

private:
    QCoro::Task<std::optional<QString>> scopedKey();
    QList<BillTemplateSnapshot> readList(const QString &key) const;
    bool writeList(const QString &key, const QList<BillTemplateSnapshot> &list);

    std::shared_ptr<Preferences> m_prefs;
    StoreIdSource m_storeId;
    // push and delete each read, change and write the one value: never two at once.
    AsyncSerialLock m_writes;
};
