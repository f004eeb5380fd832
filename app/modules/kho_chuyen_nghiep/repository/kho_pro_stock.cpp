/*
 * Reads typed stock quantities and runs stock counts and waste records against the server. A count
 * is a draft row, then its item rows, then a server function that confirms it; submitStockCount
 * runs these steps in order and picks up from what is already stored. Confirming a count and
 * recording waste depend on server functions and have no client-side substitute, so a server
 * without them leads to an exception. After either succeeds, the product repository is told that
 * the store's stock changed.
 */
#include <QJsonArray>
#include <cmath>

#include "core/clock/clock.h"
#include "core/repositories/core_product_repository.h"
#include "modules/kho_chuyen_nghiep/repository/kho_chuyen_nghiep_repository.h"
#include "modules/kho_chuyen_nghiep/repository/kho_pro_rows.h"
#include "core/services/postgrest_query.h"
#include "core/services/supabase_client.h"
#include "core/utils/app_error.h"
#include "core/utils/decimal_ratio.h"

using namespace kho_pro_rows;

namespace {

const QString kCountFix10 =
    QStringLiteral("Máy chủ chưa được cập nhật tính năng kiểm kê (cần chạy migration FIX 10).");
const QString kWasteFix10 =
    QStringLiteral("Máy chủ chưa được cập nhật tính năng hao hụt (cần chạy migration FIX 10).");

// A comma is read as the decimal mark, so "1,5" becomes 1.5 and "1,234" becomes 1.234, not one
// thousand two hundred thirty-four.
QString decimalPointText(const QString &text) { return text.trimmed().replace(u',', u'.'); }

}  // namespace

// Keeps "not counted" apart from "counted as zero": blank text gives none, while "0" gives a real
// count of 0.
std::optional<Decimal> stockCountEntered(const QString &text) {
    const QString t = decimalPointText(text);
    if (t.isEmpty()) return std::nullopt;
    return Decimal::parse(t);
}

// Turns typed text into a quantity in the stock unit. Text that does not parse, zero and negative
// numbers give none, so a caller gets either a positive typed amount or nothing to record.
std::optional<Decimal> wasteQuantityInStockUnit(const QString &text, bool subUnit, Decimal conversionRate,
                                                const QString &conversionUnit) {
    const std::optional<Decimal> typed = Decimal::parse(decimalPointText(text));
    if (!typed || !(*typed > Decimal())) return std::nullopt;
    // The rate says how many sub-units make one stock unit: 250 typed at a rate of 1000 gives
    // 0.25. Multiplying by kScale first restores the scale that dividing two scaled integers
    // cancels. Without a positive rate or a unit name, the number is taken as stock units already.
    if (subUnit && conversionRate > Decimal() && !conversionUnit.isEmpty())
        return decimalFromRatio(__int128(typed->units()) * Decimal::kScale, conversionRate.units());
    return typed;
}

// Has no guard because it copies what it needs before its only await and touches no member
// afterwards. The shared pointer also keeps the product repository alive until the notice is sent.
QCoro::Task<> KhoProRepository::announceStockChange() const {
    if (!m_products) co_return;
    const std::shared_ptr<CoreProductRepository> products = m_products;
    const StoreInfoReader storeInfo = m_storeInfo;
    const StoreInfo info = co_await storeInfo();
    if (info.storeId) products->notifyDataChanged(*info.storeId);
}

// Writes the header of a count under an id chosen by the caller and returns that id. The row
// starts as a draft; the quantities follow through saveStockCountItems.
QCoro::Task<QString> KhoProRepository::createStockCount(QString id) const {
    const AwaitGuard guard(this);
    const QString storeId = co_await requireStore();
    guard.require();
    const QJsonObject row{{QStringLiteral("id"), id},
                          {QStringLiteral("store_id"), storeId},
                          {QStringLiteral("status"), QStringLiteral("draft")},
                          {QStringLiteral("note"), QStringLiteral("Kiểm kê trên app")},
                          {QStringLiteral("counted_by"), QJsonValue(QJsonValue::Null)},
                          {QStringLiteral("created_at"), Clock::now().toUTC().toString(Qt::ISODateWithMs)}};
    PostgrestQuery insert = client().from(QStringLiteral("stock_counts"));
    // A resend after a lost answer finds its row there.
    insert.upsert(row, QStringLiteral("id"), true);
    co_await insert.execute();
    co_return id;
}

// Sends all entries in one request. With no store or no entries it returns without writing, so an
// empty list is not an error.
QCoro::Task<> KhoProRepository::saveStockCountItems(QString countId, QList<StockCountEntry> items) const {
    const AwaitGuard guard(this);
    const StoreInfo info = co_await m_storeInfo();
    guard.require();
    if (!info.storeId || items.isEmpty()) co_return;
    // An entry's own id is what lets a repeated save land on the same row. An entry with an empty
    // id gets a fresh one on each call, so saving it twice makes two rows.
    QJsonArray rows;
    for (const StockCountEntry &e : items)
        rows.append(QJsonObject{{QStringLiteral("id"), e.id.isEmpty() ? m_uuid() : e.id},
                                {QStringLiteral("count_id"), countId},
                                {QStringLiteral("store_id"), *info.storeId},
                                {QStringLiteral("product_id"), e.productId},
                                {QStringLiteral("system_qty"), e.systemQty.toJson()},
                                {QStringLiteral("actual_qty"), e.actualQty.toJson()}});
    PostgrestQuery upsert = client().from(QStringLiteral("stock_count_items"));
    upsert.upsert(rows, QStringLiteral("id"));
    co_await upsert.execute();
}

// The server function does the confirming, and the result is the number it reports as changed, or
// 0 when the answer has none.
QCoro::Task<int> KhoProRepository::confirmStockCount(QString countId) const {
    const AwaitGuard guard(this);
    const QJsonObject params{{QStringLiteral("p_count_id"), countId}};
    SupabaseClient *const c = &client();
    const QString function = QStringLiteral("confirm_stock_count_v1");
    const std::optional<QJsonObject> answer = co_await callServerFunction(c, function, params);
    if (!answer) throw AppException(kCountFix10);
    requireSuccess(*answer, QStringLiteral("Không xác nhận được kiểm kê"));
    // The count is confirmed by now, so a vanished repository only loses the notice, and the
    // number is still returned.
    if (guard) co_await announceStockChange();
    co_return int(std::trunc(answer->value(QStringLiteral("changed")).toDouble(0)));
}

// None means that the current store has no count with this id. submitStockCount relies on that to
// tell a count that was never created from one that exists in some status.
QCoro::Task<std::optional<QString>> KhoProRepository::fetchStockCountStatus(QString countId) const {
    const AwaitGuard guard(this);
    const QString storeId = co_await requireStore();
    guard.require();
    PostgrestQuery read = client().from(QStringLiteral("stock_counts"));
    read.select(QStringLiteral("status"))
        .eq(QStringLiteral("id"), countId)
        .eq(QStringLiteral("store_id"), storeId)
        .maybeSingle();
    const PostgrestResponse response = co_await read.execute();
    if (!response.data.isObject()) co_return std::nullopt;
    co_return text(response.data.toObject(), "status");
}

// Can be called again with the same id after an interruption, because it starts from the stored
// status: no row means create, save and confirm; an existing unconfirmed row means save and
// confirm; a confirmed one goes straight to the confirm call.
QCoro::Task<int> KhoProRepository::submitStockCount(QString countId, QList<StockCountEntry> items) const {
    const AwaitGuard guard(this);
    const std::optional<QString> status = co_await fetchStockCountStatus(countId);
    guard.require();
    // The items are not sent again for a confirmed count, so its saved quantities stay as they
    // were. An empty optional compares unequal here and falls through to creation.
    if (status == QStringLiteral("confirmed")) co_return co_await confirmStockCount(countId);
    if (!status) {
        co_await createStockCount(countId);
        guard.require();
    }
    co_await saveStockCountItems(countId, items);
    guard.require();
    co_return co_await confirmStockCount(countId);
}

// Returns the rows as raw JSON, at most 20 of them, and an empty list without a store.
QCoro::Task<QList<QJsonObject>> KhoProRepository::fetchStockCounts() const {
    const AwaitGuard guard(this);
    const StoreInfo info = co_await m_storeInfo();
    guard.require();
    if (!info.storeId) co_return QList<QJsonObject>{};
    PostgrestQuery read = client().from(QStringLiteral("stock_counts"));
    read.select(QStringLiteral("*"))
        .eq(QStringLiteral("store_id"), *info.storeId)
        .order(QStringLiteral("created_at"), false)
        .limit(20);
    const PostgrestResponse response = co_await read.execute();
    QList<QJsonObject> out;
    for (const QJsonValue &v : response.data.toArray()) out << v.toObject();
    co_return out;
}

// Records the waste through the server and returns the stock level it reports, 0 if the answer
// holds no readable number. The movement id comes from the caller, so a repeated call can carry
// the same one.
QCoro::Task<Decimal> KhoProRepository::recordStockWaste(QString productId, Decimal quantity, QString reason,
                                                        std::optional<QString> note, QString movementId) const {
    // The quantity is rounded to four decimals before sending: 0.33333 goes out as 0.3333.
    const QJsonObject params{{QStringLiteral("p_product_id"), productId},
                             {QStringLiteral("p_qty"), quantity.roundedTo(4).toJson()},
                             {QStringLiteral("p_reason"), reason},
                             {QStringLiteral("p_note"), textOrNull(note)},
                             {QStringLiteral("p_movement_id"), movementId}};
    const AwaitGuard guard(this);
    SupabaseClient *const c = &client();
    const QString function = QStringLiteral("record_stock_waste_v1");
    const std::optional<QJsonObject> answer = co_await callServerFunction(c, function, params);
    if (!answer) throw AppException(kWasteFix10);
    requireSuccess(*answer, QStringLiteral("Không ghi được hao hụt"));
    if (guard) co_await announceStockChange();
    co_return number(answer->value(QStringLiteral("new_stock")));
}

// Lists at most 20 stock movements whose reason is one of the five below. Movements from
// production or recipe usage do not appear, nor does waste recorded under another reason.
QCoro::Task<QList<QJsonObject>> KhoProRepository::fetchRecentWaste() const {
    const AwaitGuard guard(this);
    const StoreInfo info = co_await m_storeInfo();
    guard.require();
    if (!info.storeId) co_return QList<QJsonObject>{};
    const QJsonArray reasons{QStringLiteral("waste"), QStringLiteral("expired"), QStringLiteral("damaged"),
                             QStringLiteral("spill"), QStringLiteral("loss")};
    PostgrestQuery read = client().from(QStringLiteral("stock_movements"));
    read.select(QStringLiteral("id,product_id,delta,reason,note,created_at"))
        .eq(QStringLiteral("store_id"), *info.storeId)
        .in(QStringLiteral("reason"), reasons)
        .order(QStringLiteral("created_at"), false)
        .limit(20);
    const PostgrestResponse response = co_await read.execute();
    QList<QJsonObject> out;
    for (const QJsonValue &v : response.data.toArray()) out << v.toObject();
    co_return out;
}
