/*
 * Settles one table's bill with the server and turns each reply into a CheckoutOutcome. checkout()
 * admits one run at a time, copies what the run needs into Parts and converts exceptions into
 * Failed; settle() does the work. It reads the store, obtains the stored key, sends the payment
 * together with the sums the screen showed, then branches on the reply. A changed quote leads to
 * one more settle() call with the server's amounts. The key must exist before the payment goes out
 * and is kept while the outcome is uncertain, so its clearing in each branch matters.
 */
#include "modules/qr_order/services/table_checkout.h"

#include <QJsonArray>
#include <cmath>

#include "core/repositories/shared_preferences_settlement_operation_storage.h"
#include "core/services/app_services.h"
#include "core/services/store_auth_service.h"
#include "core/utils/app_error.h"
#include "core/utils/app_logger.h"
#include "modules/qr_order/services/qr_error_code.h"
#include "modules/qr_order/services/settlement_operation_manager.h"

namespace {

const QString kTag = QStringLiteral("checkout");

// Numbers, null and empty text all give nullopt, so a caller keeps its own default: a sheet result
// with "pay" set to "" stays at "cash".
std::optional<QString> textOf(const QJsonValue &v) {
    if (!v.isString() || v.toString().isEmpty()) return std::nullopt;
    return v.toString();
}

// Takes 12 as well as "12"; text that does not parse, null or a missing field counts as 0 instead
// of failing.
double numberOf(const QJsonValue &v) {
    if (v.isDouble()) return v.toDouble();
    if (v.isString()) {
        bool ok = false;
        const double d = v.toString().toDouble(&ok);
        if (ok) return d;
    }
    return 0;
}

// An amount of the sheet's result or the settlement's reply: a JSON number or its text.
Decimal amountOf(const QJsonValue &v) {
    // An amount that cannot be read falls back to Decimal() and raises no error, so a caller that
    // needs to tell a missing amount from zero must look at the JSON itself.
    if (v.isString()) return Decimal::parse(v.toString()).value_or(Decimal());
    return Decimal::fromJson(v).value_or(Decimal());
}

// Codes whose own text tells the cashier more than the generic failure: the first two keep the key
// for a replay (another method would be a second charge), the last one means the table is paid.
bool showsOwnText(const QString &code) {
    return code == QStringLiteral("NETWORK_UNCERTAIN") || code == QStringLiteral("CHECKOUT_IN_PROGRESS") ||
           code == QStringLiteral("SESSION_ALREADY_SETTLED");
}

// `error` is meant for the log and `message` for the cashier. With one argument the cashier gets
// the generic kFailure while the precise reason goes only to the log.
CheckoutOutcome failed(QString error, QString message = TableCheckout::kFailure, QString code = {}) {
    CheckoutOutcome out;
    out.status = CheckoutOutcome::Status::Failed;
    out.error = std::move(error);
    out.message = std::move(message);
    out.code = std::move(code);
    return out;
}

}  // namespace

CheckoutIntent CheckoutIntent::fromSheetResult(const QJsonObject &result, Decimal sessionTotal) {
    CheckoutIntent i;
    if (const std::optional<QString> pay = textOf(result.value(QStringLiteral("pay")))) i.paymentMethod = *pay;
    i.customerId = textOf(result.value(QStringLiteral("customerId")));
    // The cast drops any fraction: "12.7" gives 12 points.
    i.pointsUsed = int(numberOf(result.value(QStringLiteral("ptsUsed"))));
    i.discount = amountOf(result.value(QStringLiteral("discount")));
    i.couponCode = textOf(result.value(QStringLiteral("couponCode")));
    i.surcharge = amountOf(result.value(QStringLiteral("surcharge")));
    // A session of 100000 with a discount of 120000 gives 0, not -20000. The surcharge stays out
    // of this figure because settle() passes the two separately to the quote helper.
    i.amountBeforeSurcharge = std::max(Decimal(), sessionTotal - i.discount);
    return i;
}

// Missing fields become empty text or zero, so this never reports a bad reply. The caller has to
// test settlementId before it trusts the rest.
SettlementDetails SettlementDetails::fromData(const QJsonObject &data) {
    SettlementDetails d;
    d.settlementId = data.value(QStringLiteral("settlement_id")).toString();
    // Just a JSON true marks a replay; an absent field or the text "true" reads as a fresh
    // settlement.
    d.isReplay = data.value(QStringLiteral("is_replay")) == QJsonValue(true);
    d.total = amountOf(data.value(QStringLiteral("total_amount")));
    d.subtotal = amountOf(data.value(QStringLiteral("subtotal")));
    d.discount = amountOf(data.value(QStringLiteral("discount")));
    for (const QJsonValue &n : data.value(QStringLiteral("order_numbers")).toArray()) {
        // Going through qint64 prints a number such as 1024 as plain digits, with no fraction or
        // exponent. A null entry turns into empty text and is skipped below.
        const QString text = n.isDouble() ? QString::number(qint64(n.toDouble())) : n.toVariant().toString();
        if (!text.isEmpty()) d.orderNumbers << text;
    }
    return d;
}

QString SettlementDetails::receiptLabel() const {
    // Orders 12 and 15 print as "12 + 15". An id shorter than eight characters is used whole by
    // the fallback.
    if (!orderNumbers.isEmpty()) return orderNumbers.join(QStringLiteral(" + "));
    return settlementId.left(8).toUpper();
}

TableCheckout::TableCheckout(std::shared_ptr<BanRepository> repository, std::shared_ptr<SettlementOperationManager> keys,
                             StoreInfoReader storeInfo)
    : m_repository(std::move(repository)), m_keys(std::move(keys)), m_storeInfo(std::move(storeInfo)) {}

std::unique_ptr<TableCheckout> TableCheckout::onDevice(AppServices &services, std::shared_ptr<BanRepository> repository) {
    auto storage = std::make_shared<SharedPreferencesSettlementOperationStorage>(services.preferencesPtr());
    auto keys = std::make_shared<SettlementOperationManager>(storage);
    // The reader keeps a plain pointer and Parts copies the reader, so `services` must outlive
    // this checkout and any settlement that still has to read the store. Preferences are asked for
    // again at each read.
    AppServices *root = &services;
    return std::make_unique<TableCheckout>(std::move(repository), std::move(keys),
                                           [root] { return StoreAuthService::getStoreInfo(root->preferencesPtr()); });
}

QCoro::Task<CheckoutOutcome> TableCheckout::checkout(QString sessionId, QString tableName, CheckoutIntent intent,
                                                     QList<BanSessionItemModel> lines) {
    // Nothing is awaited between this test and setting the flag, so two quick taps on the UI
    // thread cannot both get through.
    if (m_running) {
        CheckoutOutcome busy;
        busy.status = CheckoutOutcome::Status::Busy;
        co_return busy;
    }
    const AwaitGuard guard(this);
    m_running = true;
    // The callbacks are copied at this point: setQuoteConfirm() or setStillShown() called during a
    // run affects the next run, not this one.
    Parts parts{m_repository, m_keys, m_storeInfo, m_confirm, m_shown};
    CheckoutOutcome out;
    // Kept until the flag has been reset, so a settlement that throws also frees the next tap.
    std::exception_ptr failure;
    try {
        out = co_await settle(std::move(parts), sessionId, tableName, intent, lines, true);
    } catch (...) {
        failure = std::current_exception();
    }
    // The checkout may be gone after the wait, so the member is touched only through the guard.
    // The rest uses values held by the coroutine and still runs, which keeps the failure log.
    if (guard) m_running = false;
    if (failure) out = failed(errorText(failure));
    if (out.status == CheckoutOutcome::Status::Failed)
        AppLogger::error(kTag,
                         QStringLiteral("Thanh toán bàn ") + tableName + QStringLiteral(" thất bại; session=") + sessionId +
                             QStringLiteral("; method=") + intent.paymentMethod,
                         out.error);
    co_return out;
}

// Parameters are taken by value because the coroutine outlives the caller's statement. Exceptions
// may leave it, and checkout() catches them. allowQuoteReconfirmation is true for the first pass
// and false for the pass after a confirmed quote, which bounds the recursion to one.
QCoro::Task<CheckoutOutcome> TableCheckout::settle(Parts parts, QString sessionId, QString tableName, CheckoutIntent intent,
                                                   QList<BanSessionItemModel> lines, bool allowQuoteReconfirmation) {
    const std::shared_ptr<BanRepository> repository = parts.repository;
    const std::shared_ptr<SettlementOperationManager> keys = parts.keys;
    // Without a callback the screen counts as shown. It refers to `parts`, so `parts` must stay
    // intact and is copied, not moved, into the nested call.
    const auto shown = [&parts] { return !parts.shown || parts.shown(); };
    const StoreInfo info = co_await parts.storeInfo();
    // Tested before a key is requested, since the store id is part of both the key request and the
    // settlement.
    if (!info.storeId || info.storeId->isEmpty())
        co_return failed(QStringLiteral("Không lấy được store_id — vui lòng đăng nhập lại"));
    const QString storeId = *info.storeId;
    // Awaited before the payment is sent: if the reply is then lost, the stored key is what lets a
    // later try be recognised as the same payment.
    const QString key = co_await keys->getOrCreatePersistentKey(intent.couponCode, intent.customerId,
                                                                  intent.paymentMethod, intent.pointsUsed, sessionId,
                                                                  intent.discount, intent.surcharge, storeId);
    // The sums come from the lines the cashier saw and travel as the expected figures. screenMoney
    // serves again after settlement, in the comparison with the server's subtotal.
    const auto [screenMoney, screenQuantity] = banBilledSums(lines);
    const QJsonObject reply = co_await repository->settleBanSession(
        storeId, sessionId, intent.paymentMethod, key, intent.customerId, intent.pointsUsed, intent.discount,
        intent.surcharge, intent.couponCode, screenMoney, screenQuantity);

    // Anything but a JSON true, a missing field included, is handled as a refusal.
    if (reply.value(QStringLiteral("success")) != QJsonValue(true)) {
        const QString code = reply.value(QStringLiteral("error_code")).toString();
        const std::optional<QString> message = textOf(reply.value(QStringLiteral("message")));
        AppLogger::warning(kTag, QStringLiteral("Thanh toán bàn ") + tableName + QStringLiteral(" bị từ chối; session=") +
                                     sessionId + QStringLiteral("; method=") + intent.paymentMethod +
                                     QStringLiteral("; code=") + (code.isEmpty() ? QStringLiteral("UNKNOWN") : code) +
                                     QStringLiteral("; message=") +
                                     message.value_or(QStringLiteral("Không có thông báo từ máy chủ")));
        if (code == QStringLiteral("FINANCIAL_QUOTE_CHANGED") && allowQuoteReconfirmation) {
            const QJsonValue data = reply.value(QStringLiteral("data"));
            const AuthoritativeQuote quote = AuthoritativeQuote::fromMap(data.isObject() ? data.toObject() : QJsonObject());
            CheckoutOutcome quiet;
            quiet.status = CheckoutOutcome::Status::Quiet;
            if (!shown()) co_return quiet;
            const Decimal oldPayable =
                SettlementQuoteHelper::computeOldPayableTotal(intent.amountBeforeSurcharge, intent.surcharge);
            bool confirmed = false;
            // With no confirm callback `confirmed` stays false and the new quote is treated as
            // declined; it is never accepted silently.
            if (parts.confirm) {
                QCoro::Task<bool> asking = parts.confirm(quote, oldPayable);
                confirmed = co_await std::move(asking);
            }
            // The screen can close while the question is open, so a yes counts only if it is still
            // shown. Clearing the key lets the next checkout start afresh.
            if (!confirmed || !shown()) {
                co_await keys->clearPersistent(sessionId, storeId);
                co_return quiet;
            }
            // Only the three amounts come from the quote; method, customer, points and coupon stay
            // as chosen. The nested call requests the key again with the new discount and
            // surcharge.
            CheckoutIntent again = intent;
            again.amountBeforeSurcharge =
                SettlementQuoteHelper::computeConfirmedAmountBeforeSurcharge(quote.surcharge, quote.total);
            again.discount = quote.discount;
            again.surcharge = quote.surcharge;
            co_return co_await settle(parts, sessionId, tableName, again, lines, false);
        }
        // Reached when the quote changes again after a confirmation. The run stops here instead of
        // asking the cashier a second time.
        if (code == QStringLiteral("FINANCIAL_QUOTE_CHANGED")) {
            co_await keys->clearPersistent(sessionId, storeId);
            co_return failed(QStringLiteral("Báo giá tiếp tục thay đổi. Vui lòng mở lại màn hình thanh toán."), kFailure, code);
        }
        // The key is dropped before the lines are fetched. If the fetch throws, checkout() reports
        // Failed, but the stale key is already gone.
        if (code == QStringLiteral("SESSION_ITEMS_CHANGED")) {
            co_await keys->clearPersistent(sessionId, storeId);
            CheckoutOutcome changed;
            changed.status = CheckoutOutcome::Status::LinesChanged;
            changed.code = code;
            changed.message = kLinesChanged;
            changed.reloadedLines = co_await repository->fetchActiveSessionItems(sessionId);
            co_return changed;
        }
        const QString text = QrErrorCode::toUserMessage(code, message);
        // With these two codes the payment may have gone through or may still be running, so the
        // key must survive for the next try. Clearing it could let a second charge through.
        if (code != QStringLiteral("NETWORK_UNCERTAIN") && code != QStringLiteral("CHECKOUT_IN_PROGRESS"))
            co_await keys->clearPersistent(sessionId, storeId);
        // The log gets the mapped text for every code, the cashier only for those in
        // showsOwnText(). Any other code shows kFailure.
        co_return failed(text, showsOwnText(code) ? text : kFailure, code);
    }
    // Only an explicit false stops here; a reply without the field goes on as settled.
    if (reply.value(QStringLiteral("is_settled")) == QJsonValue(false)) {
        co_await keys->clearPersistent(sessionId, storeId);
        co_return failed(textOf(reply.value(QStringLiteral("message"))).value_or(QStringLiteral("Phiên bàn chưa được thanh toán")));
    }
    const SettlementDetails details = SettlementDetails::fromData(reply.value(QStringLiteral("data")).toObject());
    // Returns before the key is cleared, so the same key is still stored for the next try.
    if (details.settlementId.isEmpty()) co_return failed(QStringLiteral("Server không trả settlement_id hợp lệ"));

    // From here the table is paid: what fails is logged, never shown as a failed payment.
    const Decimal gap = details.subtotal - screenMoney;
    // The larger of gap and -gap is its absolute value. Half a đồng of rounding is tolerated; a
    // subtotal of 150000 against 140000 on screen is logged.
    if (std::max(gap, -gap) > Decimal::fromUnits(Decimal::kScale / 2))
        AppLogger::warning(kTag, QStringLiteral("LỆCH tiền thanh toán phiên ") + sessionId + QStringLiteral(": máy chủ tính ") +
                                     QString::number(details.subtotal.units() / Decimal::kScale) + QStringLiteral("đ, màn hình có ") +
                                     QString::number(lines.size()) + QStringLiteral(" dòng ") +
                                     QString::number(screenMoney.units() / Decimal::kScale) + QStringLiteral("đ"));
    // An exception escaping here would make checkout() answer Failed for a table that is paid, so
    // it is held and merely logged.
    std::exception_ptr clearFailure;
    try {
        co_await keys->clearPersistent(sessionId, storeId);
    } catch (...) {
        clearFailure = std::current_exception();
    }
    if (clearFailure) AppLogger::error(kTag, QStringLiteral("Không xoá được khóa thanh toán đã xong"), errorText(clearFailure));
    AppLogger::info(kTag, QStringLiteral("Atomic V5 settlement ") + details.settlementId + QStringLiteral(" completed; replay=") +
                              (details.isReplay ? QStringLiteral("true") : QStringLiteral("false")) +
                              QStringLiteral("; total=") + QString::number(details.total.units() / Decimal::kScale));
    AppLogger::ActionFields f;
    f.table = tableName;
    f.sessionId = sessionId;
    f.lines = int(lines.size());
    f.total = details.total;
    f.result = details.isReplay ? QStringLiteral("replay") : QStringLiteral("ok");
    f.critical = true;
    f.extra = QJsonObject{{QStringLiteral("method"), intent.paymentMethod},
                          {QStringLiteral("settlement"), details.settlementId},
                          {QStringLiteral("orders"), QJsonArray::fromStringList(details.orderNumbers)},
                          {QStringLiteral("discount"), details.discount.roundToWhole()}};
    AppLogger::action(QStringLiteral("checkout_done"), QStringLiteral("Thanh toán"), f);
    CheckoutOutcome done;
    done.status = CheckoutOutcome::Status::Settled;
    done.details = details;
    co_return done;
}
