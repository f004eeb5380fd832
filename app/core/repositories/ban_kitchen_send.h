#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/repositories/ban_models.h"
#include "core/session/store_auth_service.h"
#include "core/utils/stale_lock.h"

class AppServices;
class SupabaseClient;

// The table a send goes out for, as the session sheet shows it.
struct KitchenSendPlace {
    QString sessionId;
    QString tableName;
    QString zoneName;
};

// One line of the kitchen copy this device prints itself after a direct send.
struct KitchenCopyLine {
    QString name;
    qint64 quantity = 0;
    std::optional<QString> note;
    QString stationCode;
};

struct KitchenCopy {
    int round = 0;
    QString tableName;
    QString staffName;
    QList<KitchenCopyLine> lines;
};

struct KitchenSendResult {
    enum class Status {
        // Nothing was unsent (or the server found nothing left): the lines were reloaded.
        NothingToSend,
        // An earlier send of this sheet still holds the lock: nothing happened, nothing is shown.
        Blocked,
        Sent,
        Failed,
    } status = Status::Failed;
    enum class Path { None, Function, Direct } path = Path::None;
    std::optional<int> round;
    int lines = 0;
    // The ids of the lines whose unsaved note was written before the send.
    QStringList flushedLineIds;
    // The failure's own text, for the log only.
    QString error;

    // The floating message of the outcome, empty when there is none: the red failure text, or
    // the orange round notice of a direct send.
    QString message() const;
    // Orange (true) or red.
    bool isNotice() const { return status == Status::Sent; }
};

// The kitchen send of one open session sheet: every unsent line goes out as one numbered round,
// through the server function when it answers, else by direct writes that are undone when one of
// them fails. One instance per sheet: it holds the sheet's send lock.
class BanKitchenSend {
public:
    using ClientSource = std::function<SupabaseClient *()>;
    using StoreInfoReader = std::function<QCoro::Task<StoreInfo>()>;
    using NameSource = std::function<std::optional<QString>()>;
    using UuidGenerator = std::function<QString()>;
    using LinesRefresh = std::function<void(const QString &sessionId)>;
    using CopyPrinter = std::function<QCoro::Task<>(KitchenCopy)>;

    static constexpr std::chrono::milliseconds kLockTtl{45000};
    static constexpr std::chrono::milliseconds kSendCap{40000};
    static constexpr std::chrono::milliseconds kStoreInfoLimit{8000};
    static constexpr std::chrono::milliseconds kFunctionLimit{8000};

    BanKitchenSend(ClientSource client, StoreInfoReader storeInfo, NameSource signedInName, UuidGenerator uuid = {});
    BanKitchenSend(AppServices &services, NameSource signedInName, UuidGenerator uuid = {});

    // Called with the session after its lines changed on the server (or may have).
    void setLinesRefresh(LinesRefresh refresh) { m_refresh = std::move(refresh); }
    // Prints the kitchen copy after a direct send; the printer decides whether this device prints.
    void setCopyPrinter(CopyPrinter printer) { m_printer = std::move(printer); }

    // The whole send of the session's current lines. `editedNotes`: the note editors' texts of the
    // lines whose editor holds unsaved edits, by line id. Never throws.
    QCoro::Task<KitchenSendResult> sendToKitchen(KitchenSendPlace place, QList<BanSessionItemModel> lines,
                                                 QHash<QString, QString> editedNotes = {});
    // The steps of one send of already-flushed lines; throws on failure.
    QCoro::Task<KitchenSendResult> _sendToKitchenImpl(KitchenSendPlace place, QList<BanSessionItemModel> lines);

    const StaleLock &sendLock() const { return m_sendLock; }

    // Σ whole part of the quantity of each unsent line (the send button's count).
    static qint64 unsentPortions(const QList<BanSessionItemModel> &lines);
    // "Gửi bếp (n)", "Đang gửi..." or "Đã gửi hết".
    static QString buttonLabel(qint64 unsentPortions, bool sending);
    // The staff name of kitchen copies: the distinct non-empty `added_by` of `lines`, joined by
    // ", ", else the signed-in user's name, else "Không rõ".
    static QString waiterName(const QList<BanSessionItemModel> &lines, const std::optional<QString> &signedInName);
    // Whether a failed call means the server function is not installed.
    static bool isMissingFunction(const QString &errorText);

private:
    QCoro::Task<QList<BanSessionItemModel>> flushNotes(QList<BanSessionItemModel> lines,
                                                       QHash<QString, QString> editedNotes, QStringList *flushed);
    QCoro::Task<KitchenSendResult> sendDirect(SupabaseClient *client, QString storeId, KitchenSendPlace place,
                                              QList<BanSessionItemModel> unsent, std::optional<QString> sender);
    SupabaseClient &client() const;
    QString newId() const;
    void refresh(const QString &sessionId) const;

    ClientSource m_client;
    StoreInfoReader m_storeInfo;
    NameSource m_name;
    UuidGenerator m_uuid;
    LinesRefresh m_refresh;
    CopyPrinter m_printer;
    StaleLock m_sendLock{kLockTtl};
};
