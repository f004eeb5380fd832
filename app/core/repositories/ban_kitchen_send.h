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
#include "core/services/store_auth_service.h"
#include "core/utils/await_guard.h"
#include "core/utils/stale_lock.h"

class AppServices;
class SupabaseClient;

// The table a send goes out for, as the session sheet shows it.
struct KitchenSendPlace {
    QString sessionId;
    QString tableName;
    QString zoneName;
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
    enum class Path { None, Function } path = Path::None;
    std::optional<int> round;
    int lines = 0;
    // The ids of the lines whose unsaved note was written before the send.
    QStringList flushedLineIds;
    // The failure's own text, for the log only.
    QString error;

    // The floating message of the outcome, empty when there is none: the red failure text.
    QString message() const;
    // Orange (true) or red.
    bool isNotice() const { return status == Status::Sent; }
};

// The kitchen send of one open session sheet: every unsent line goes out as one numbered round,
// through the server function, the only writer of kitchen tickets. One instance per sheet: it
// holds the sheet's send lock.
class BanKitchenSend : public AwaitOwner {
public:
    using ClientSource = std::function<SupabaseClient *()>;
    using StoreInfoReader = std::function<QCoro::Task<StoreInfo>()>;
    using NameSource = std::function<std::optional<QString>()>;
    using LinesRefresh = std::function<void(const QString &sessionId)>;

    static constexpr std::chrono::milliseconds kLockTtl{45000};
    static constexpr std::chrono::milliseconds kSendCap{40000};
    static constexpr std::chrono::milliseconds kStoreInfoLimit{8000};
    static constexpr std::chrono::milliseconds kFunctionLimit{8000};

    BanKitchenSend(ClientSource client, StoreInfoReader storeInfo, NameSource signedInName);
    BanKitchenSend(AppServices &services, NameSource signedInName);

    // Called with the session after its lines changed on the server (or may have).
    void setLinesRefresh(LinesRefresh refresh) { m_refresh = std::move(refresh); }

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
    // The staff name of a table's printed bills: the distinct non-empty `added_by` of `lines`, joined by
    // ", ", else the signed-in user's name, else "Không rõ".
    static QString waiterName(const QList<BanSessionItemModel> &lines, const std::optional<QString> &signedInName);

private:
    QCoro::Task<QList<BanSessionItemModel>> flushNotes(QList<BanSessionItemModel> lines,
                                                       QHash<QString, QString> editedNotes, QStringList *flushed);
    SupabaseClient &client() const;
    void refresh(const QString &sessionId) const;

    ClientSource m_client;
    StoreInfoReader m_storeInfo;
    NameSource m_name;
    LinesRefresh m_refresh;
    StaleLock m_sendLock{kLockTtl};
};
