#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/utils/await_guard.h"
#include "core/utils/decimal.h"

#include "core/providers/container/provider.h"
#include "core/utils/app_error.h"

class AppServices;

// One paid bill of a period, made from an automatic income row of the cash book.
struct BillHistoryEntry {
    QString id;           // the finance_records row
    QString checkoutRef;  // the order (counter sale) or settlement (table) behind it
    QString description;  // trimmed and tidied; empty when the row has none
    Decimal amount;       // whole đồng
    QDateTime recordedTime;  // local
    // The description in lower case without Vietnamese accents.
    QString searchKey;

    // The counter's order number in the description ("MV-" + eight digits + "-" + a number).
    std::optional<QString> orderNumber() const;
    bool operator==(const BillHistoryEntry &) const = default;
};

struct ReprintLine {
    QString name;
    Decimal quantity;  // as sold, a weighed line with its fraction
    Decimal unitPrice;  // whole đồng
    bool operator==(const ReprintLine &) const = default;
};

// Everything a reprint needs, rebuilt from the sale tables. Amounts in whole đồng.
struct ReprintSource {
    QString orderNumber;
    QDateTime paidTime;  // local
    std::optional<QString> tableLabel;
    QList<ReprintLine> lines;
    Decimal subtotal;
    Decimal surcharge;
    Decimal total;
    std::optional<QString> paymentMethod;

    // The order number with " · BẢN IN LẠI".
    QString reprintOrderNumber() const;
    bool operator==(const ReprintSource &) const = default;
};

// The entries a search box query keeps, in their order: the query without accents inside the
// search key, or, for a query of digits (with ".", ",", blanks and a trailing "đ", "d" or "k"),
// those digits inside the amount's digits. An empty query keeps all.
QList<BillHistoryEntry> filterBills(const QList<BillHistoryEntry> &entries, const QString &query);

// No order and no settlement of the store has the id: "Không tìm thấy bill này".
class BillNotFound : public AppException {
public:
    BillNotFound() : AppException(QStringLiteral("Không tìm thấy bill này")) {}
};

// The paid bills of the stored store and the content of one of them. Keeps no state. Both
// operations fail with "Chưa xác định cửa hàng" while no store is stored, and with the back end's
// error when a request fails.
class BillHistoryRepository : public AwaitOwner {
public:
    static constexpr int kPageSize = 1000;
    static constexpr int kMaxBills = 20000;

    explicit BillHistoryRepository(AppServices &services);

    // Newest first; `to` is exclusive. At most kMaxBills entries, each row once.
    QCoro::Task<QList<BillHistoryEntry>> listBills(qint64 fromMs, qint64 toMs) const;
    // Fails with "Không tìm thấy bill này" when neither an order nor a settlement has the id, and
    // when a column holds another type than a number or a missing paid time.
    QCoro::Task<ReprintSource> loadSource(QString checkoutReferenceId) const;

private:
    QCoro::Task<QString> storeId() const;
    AppServices *m_services;
};

extern const Provider<std::shared_ptr<BillHistoryRepository>> billHistoryRepositoryProvider;
