#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/models/purchase_order_model.h"
#include "core/models/stock_item.h"
#include "core/models/stock_movement.h"
#include "core/models/supplier_model.h"
#include "core/providers/container/stream.h"
#include "core/utils/await_guard.h"
#include "core/utils/decimal.h"

class CoreProductRepository;

// Goods of one product taken in without a voucher. The movement id is the request's key: a
// resend with the same id and content is answered as already booked.
struct StockReceipt {
    QString movementId;
    QString fundType;  // "cash" or "bank"
    std::optional<QString> note;
    QString productId;
    QString productName;
    std::optional<QString> supplierName;
    Decimal quantity;
    Decimal unitCost;

    bool operator==(const StockReceipt &) const = default;
};

struct StockReceiptResult {
    QString movementId;
    Decimal newStock;
    Decimal amount;
    bool isReplay = false;
};

// One product line of a voucher as the form hands it over; `unit` is carried, not stored.
struct PurchaseOrderLine {
    QString productId;
    QString productName;
    QString unit;
    Decimal quantity;
    Decimal unitCost;

    Decimal subtotal() const;
    bool operator==(const PurchaseOrderLine &) const = default;
};

// What a voucher is created from.
struct PurchaseOrderDraft {
    QString fundType = QStringLiteral("cash");
    QDateTime date;  // the voucher date; every row carries it in UTC
    std::optional<QString> invoicePath;
    QList<PurchaseOrderLine> lines;
    std::optional<QString> note;
    std::optional<QString> supplierId;
    std::optional<QString> supplierName;

    bool operator==(const PurchaseOrderDraft &) const = default;
};

// The inventory's data layer over the shared product catalogue. Reads without a current store
// answer an empty result at once; writes refuse with "Chưa chọn quán" before touching the back
// end. Keeps no state of its own.
class KhoRepository : public AwaitOwner {
public:
    KhoRepository(std::shared_ptr<CoreProductRepository> products, std::function<QString()> uuid);

    const std::shared_ptr<CoreProductRepository> &products() const { return m_products; }
    QString newId() const;

    // The catalogue's live list, item by item, in its order.
    Stream<QList<StockItem>> watchAllStock() const;

    // From a fresh read of every page of the store's products; failures reach the caller.
    QCoro::Task<KhoStats> getStats(QSet<QString> recipeProductIds) const;
    // Recipe-tracked products are counted but not valued; negative stock adds nothing; the
    // latest cost wins over the average when it is above 0.
    static KhoStats computeStats(const QList<ProductModel> &products, const QSet<QString> &recipeProductIds);
    // The same figures from raw product rows holding only the columns they need; a row the
    // catalogue would leave out (no text id, a figure that is not a number) is left out too.
    static KhoStats computeStatsOfRows(const QJsonArray &rows, const QSet<QString> &recipeProductIds);

    // Never fails: a failure is logged and answers an empty set.
    QCoro::Task<QSet<QString>> recipeProductIds() const;

    // One server transaction: the movement, the stock, the latest cost and the expense. A
    // refusal throws AppException with the server's Vietnamese message.
    QCoro::Task<StockReceiptResult> receiveStock(StockReceipt receipt) const;

    // A signed change of one product's stock (to 0.001, below 0 too) with its ledger row of
    // `reason` ("adjustment", "waste", "damaged", "transfer"), in one server transaction. The
    // movement id is the request's key: a resend after a lost answer changes nothing more.
    // Answers the new stock; the server's refusal reaches the caller with its text.
    QCoro::Task<Decimal> adjustStock(QString productId, QString reason, Decimal delta, QString movementId) const;

    // The ledger, newest first, in one read each: one product's newest rows, or the store's
    // latest `limit` rows.
    static constexpr int kProductMovementLimit = 1000;
    static constexpr int kRecentMovementLimit = 50;
    QCoro::Task<QList<StockMovement>> fetchProductMovements(QString productId) const;
    QCoro::Task<QList<StockMovement>> fetchRecentMovements(int limit) const;

    QCoro::Task<QList<SupplierModel>> fetchSuppliers() const;
    // Answers the new supplier's id.
    QCoro::Task<QString> addSupplier(SupplierFields fields) const;
    // Every column given is written, absent ones as null.
    QCoro::Task<> updateSupplier(QString id, SupplierFields fields) const;
    // Hidden from every list; vouchers keep naming it.
    QCoro::Task<> deleteSupplier(QString id) const;

    // Purchase vouchers. Reads of lines follow the back end's order.
    QCoro::Task<QList<PurchaseItemModel>> getPurchaseItems(QString poId) const;
    // Never fails: an error is printed and answers none.
    QCoro::Task<std::optional<PurchaseOrderModel>> fetchPurchaseOrderById(QString poId) const;
    // The store's vouchers, newest first, each with its lines: a list on the first read, on every
    // row change of the store's vouchers, and while realtime fails two polls 5 s apart before it
    // subscribes again. Without a store: one empty list, then the end.
    Stream<QList<PurchaseOrderModel>> watchPurchaseOrders() const;
    // One server transaction under `poId`: a resend of the same draft under the same id is
    // answered as already stored. When the answer is lost the id is looked up, and a stored
    // voucher counts as created. Answers the voucher id.
    QCoro::Task<QString> createPurchaseOrder(QString poId, PurchaseOrderDraft draft) const;
    // One server transaction; an already cancelled voucher completes and changes nothing.
    QCoro::Task<> cancelPurchaseOrder(QString poId, std::optional<QString> reason) const;
    // Writes note, supplier name, photo link and clears the supplier id; answers the stored link.
    QCoro::Task<std::optional<QString>> updatePurchaseOrderInfo(QString poId, std::optional<QString> currentUrl,
                                                                std::optional<QString> newPhotoPath,
                                                                std::optional<QString> note, QString supplierName) const;

private:
    std::shared_ptr<CoreProductRepository> m_products;
    std::function<QString()> m_uuid;
};

// "PO-" + the local date as yyMMdd + "-" + the id's first four characters in upper case.
QString purchaseOrderNumber(const QDateTime &date, const QString &poId);
// The sum of the lines' quantity × unit cost, in full.
Decimal purchaseOrderTotal(const QList<PurchaseOrderLine> &lines);
// The stored extension of an invoice photo: "jpeg", "png" or "webp" (anything else is "jpeg").
QString invoiceExtension(const QString &path);
QString invoiceContentType(const QString &extension);

// Keeps one voucher's id while the draft stays the same, so a resend after a lost answer reaches
// the server under the id it may already have stored; a new draft, a new id.
class PurchaseOrderKeeper {
public:
    explicit PurchaseOrderKeeper(std::function<QString()> newId) : m_newId(std::move(newId)) {}
    QString idFor(const PurchaseOrderDraft &draft);
    void stored() { m_last.reset(); }

private:
    std::function<QString()> m_newId;
    std::optional<std::pair<PurchaseOrderDraft, QString>> m_last;
};

// Keeps one receipt's key while its content stays the same, so a resend after a lost answer is
// answered as already booked instead of receiving the goods twice; new content, new key.
class StockReceiptKeeper {
public:
    explicit StockReceiptKeeper(std::function<QString()> newId) : m_newId(std::move(newId)) {}
    // `receipt` with the key it is sent under.
    StockReceipt prepare(StockReceipt receipt);
    // After a success the next receipt is a new one.
    void booked() { m_last.reset(); }

private:
    std::function<QString()> m_newId;
    std::optional<StockReceipt> m_last;
};
