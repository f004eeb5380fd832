/*
 * Uses the receipt_printed flag on the orders row as a claim: a conditional update flips it from
 * false to true, and the device that gets a row back has won. Losing is accepted only when a
 * second read shows the flag set; other outcomes, errors included, are logged and still print.
 * Releasing flips the flag back so that the order can be claimed again.
 */
#include "modules/bill_printer/providers/receipt_claim.h"

#include <QJsonArray>
#include <QJsonObject>

#include "core/services/postgrest_query.h"
#include "core/services/supabase_client.h"
#include "core/utils/app_error.h"
#include "core/utils/await_guard.h"
#include "modules/bill_printer/print_log.h"

QCoro::Task<bool> claimReceiptPrint(SupabaseClient &client, QString orderId) {
    const AwaitGuard live(&client);
    QString failure;
    try {
        const QJsonObject values{{QStringLiteral("receipt_printed"), true}};
        PostgrestQuery claim = client.from(QStringLiteral("orders"));
        // Filtering on false makes the update itself the test: of two devices racing for one
        // order, the second matches no row and gets an empty array.
        claim.update(values, PostgrestQuery::Returning::Representation)
            .eq(QStringLiteral("id"), orderId)
            .eq(QStringLiteral("receipt_printed"), false)
            .select(QStringLiteral("id"));
        const PostgrestResponse claimed = co_await claim.execute();
        if (!claimed.data.toArray().isEmpty()) co_return true;
        live.require();
        PostgrestQuery reread = client.from(QStringLiteral("orders"));
        reread.select(QStringLiteral("receipt_printed")).eq(QStringLiteral("id"), orderId).maybeSingle();
        const PostgrestResponse row = co_await reread.execute();
        // A missing row, or a flag that is null or false, falls through to printing.
        if (row.data.isObject() && row.data.toObject().value(QStringLiteral("receipt_printed")) == QJsonValue(true))
            co_return false;
    } catch (const std::exception &e) {
        // A handler cannot contain co_await, so the text is kept and logged after it.
        failure = errorText(e);
    }
    const QString line = failure.isEmpty()
                             ? QStringLiteral("[Claim] Không giành được và đơn chưa đánh dấu in (") + orderId +
                                   QStringLiteral(") -> vẫn in.")
                             : QStringLiteral("[Claim] Lỗi giành quyền in ") + orderId + QStringLiteral(": ") + failure +
                                   QStringLiteral(" -> vẫn in.");
    co_await writePrintLog(line);
    co_return true;
}

QCoro::Task<> releaseReceiptPrintClaim(SupabaseClient &client, QString orderId) {
    QString failure;
    try {
        const QJsonObject values{{QStringLiteral("receipt_printed"), false}};
        PostgrestQuery release = client.from(QStringLiteral("orders"));
        // An order already unmarked matches no row and is left alone.
        release.update(values).eq(QStringLiteral("id"), orderId).eq(QStringLiteral("receipt_printed"), true);
        co_await release.execute();
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    if (failure.isEmpty()) co_return;
    const QString line = QStringLiteral("[Claim] Lỗi trả quyền in ") + orderId + QStringLiteral(": ") + failure;
    co_await writePrintLog(line);
}
