/*
 * Walks the store's waiting tickets and paid orders page by page, so that work this device has no
 * print record of reaches a handler. A call to scanNextTickets or scanNextOrders settles the store
 * and the cut-off, reads one page through the repository, and passes the page's ids to the handler
 * one after another. The position between calls lives in a cursor per kind of row, which
 * readPageAfter's filter and sort order must agree on. When a walk reaches the end its cursor is
 * cleared, so the next call starts again at the cut-off and offers again whatever is still not
 * marked printed.
 */
#include "modules/bill_printer/print_server/recovery_scanner.h"

#include <QJsonArray>
#include <QJsonObject>

#include "core/services/postgrest_query.h"
#include "core/services/supabase_client.h"
#include "core/utils/app_error.h"
#include "core/utils/await_guard.h"
#include "modules/bill_printer/print_log.h"
#include "modules/bill_printer/print_server/print_cache.h"
#include "modules/bill_printer/providers/printer_settings_provider.h"

namespace {

// Builds "time is later, or time is equal and id is greater". The second half is needed because
// several rows can share one time: after (T, "b"), the row (T, "c") still matches while (T, "a")
// and (T, "b") do not. With the time alone, a page that ends in the middle of such a group would
// lose the rest of it.
QString afterFilter(const QString &column, const QString &time, const QString &id) {
    return PostgrestQuery::condition(column, QStringLiteral("gt"), time) + QStringLiteral(",and(") +
           PostgrestQuery::condition(column, QStringLiteral("eq"), time) + QLatin1Char(',') +
           PostgrestQuery::condition(QStringLiteral("id"), QStringLiteral("gt"), id) + QLatin1Char(')');
}

// Throws on a row without a text id, which fails the whole page: without an id the row could be
// neither looked up in the cache nor used as a cursor.
QString idOf(const QJsonObject &row) {
    const QJsonValue id = row.value(QStringLiteral("id"));
    if (!id.isString()) throw StateError(QStringLiteral("recovery row without a text id"));
    return id.toString();
}

// `cursor` and `cache` belong to the scanner's owner: after each wait they are touched only while
// the scanner (`guard`) still exists, as the print server may stop while a page or a job is away.
template <class Target, class Fetch>
QCoro::Task<ScanResult> scanPage(AwaitGuard guard, SharedPreferencesPrintCache &cache,
                                 RecoveryScanner::Handler handler, std::optional<RecoveryScanner::Cursor> &cursor,
                                 Fetch fetch, bool (SharedPreferencesPrintCache::*printed)(const QString &) const,
                                 QString failurePrefix) {
    // A fetch that throws leaves here before the cursor is touched, so the next call asks for the
    // same page again.
    const QList<Target> page = co_await fetch(cursor);
    ScanResult result;
    if (!guard) co_return result;
    if (page.isEmpty()) {
        cursor.reset();
        co_return result;
    }
    // The cursor moves past the page before any handler runs, so an id that keeps failing cannot
    // hold up the pages behind it. It is offered again in the next walk from the cut-off, as long
    // as the cache does not report it printed.
    const Target &last = page.last();
    if constexpr (std::is_same_v<Target, RecoveryTicketTarget>)
        cursor = RecoveryScanner::Cursor{last.sentAt, last.id};
    else
        cursor = RecoveryScanner::Cursor{last.updatedAt, last.id};
    // Counts the whole page at once. A page of 50 with 10 already printed and 3 failures ends as
    // scanned 50, skipped 10, processed 37 and three failed ids. If the scanner goes away midway,
    // the other counts add up to less than this one.
    result.scanned = int(page.size());
    for (const Target &t : page) {
        if ((cache.*printed)(t.id)) {
            ++result.skipped;
            continue;
        }
        // The exception is kept and dealt with after the catch block, because C++ does not allow
        // co_await inside a handler and the log write has to be awaited. One failed id therefore
        // does not stop the rest of the page.
        std::exception_ptr failure;
        try {
            co_await handler(t.id);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            result.failedIds.append(t.id);
            const QString line = failurePrefix + t.id + QStringLiteral(": ") + errorText(failure);
            co_await writePrintLog(line);
        } else {
            ++result.processed;
        }
        // Must come before the next cache lookup and before the cursor reset below, since both may
        // be gone once the handler or the log write has been waited for.
        if (!guard) co_return result;
    }
    // A short page is the last one. With 120 rows the pages hold 50, 50 and 20, and the third
    // clears the cursor. With exactly 100 rows the second page is full, so the cursor stays and a
    // third call finds an empty page, which clears it above.
    if (page.size() < RecoveryScanner::kPageSize) cursor.reset();
    co_return result;
}

}  // namespace

QString RecoveryQueryBuilder::buildTicketFilter(const QString &time, const QString &id) {
    return afterFilter(QStringLiteral("sent_at"), time, id);
}

QString RecoveryQueryBuilder::buildOrderFilter(const QString &time, const QString &id) {
    return afterFilter(QStringLiteral("updated_at"), time, id);
}

namespace {

// One page of rows strictly after the cursor's filter, or from the cut-off without one, oldest
// first by `column` then id; a row without its time keeps the cut-off.
template <typename Target>
QCoro::Task<QList<Target>> readPageAfter(PostgrestQuery q, QString column, std::optional<QString> cursorFilter,
                                         QString cutoff, int limit) {
    // Without a cursor the cut-off itself is included. With one, the cut-off no longer limits the
    // query, so a cut-off that changes during a walk takes effect only when the next walk starts.
    if (cursorFilter)
        q.orFilter(*cursorFilter);
    else
        q.gte(column, cutoff);
    // The sort must stay time first, then id, both in the direction of the cursor filter. Under
    // another order the page's last row would not be its furthest, and the filter built from it
    // would skip or repeat rows.
    q.order(column, true, false).order(QStringLiteral("id"), true, false).limit(limit);
    const PostgrestResponse response = co_await q.execute();
    QList<Target> out;
    for (const QJsonValue &v : response.data.toArray()) {
        const QJsonObject row = v.toObject();
        const QJsonValue at = row.value(column);
        out.append(Target{idOf(row), at.isString() ? at.toString() : cutoff});
    }
    co_return out;
}

}  // namespace

QCoro::Task<QList<RecoveryTicketTarget>> SupabaseRecoveryRepository::fetchTicketPage(
    QString cutoff, std::optional<QString> cursorId, std::optional<QString> cursorTime, int limit, QString storeId) {
    PostgrestQuery q = m_client.from(QStringLiteral("kitchen_tickets"));
    q.select(QStringLiteral("id,sent_at")).eq(QStringLiteral("store_id"), storeId).eq(QStringLiteral("status"), QStringLiteral("cho"));
    std::optional<QString> after;
    // Both halves of the cursor are needed; with only one of them the page starts at the cut-off.
    if (cursorId && cursorTime) after = RecoveryQueryBuilder::buildTicketFilter(*cursorTime, *cursorId);
    QCoro::Task<QList<RecoveryTicketTarget>> page =
        readPageAfter<RecoveryTicketTarget>(std::move(q), QStringLiteral("sent_at"), std::move(after), std::move(cutoff), limit);
    co_return co_await std::move(page);
}

// Orders are walked by their update time, so an order whose time moves past the cursor during a
// walk comes up again in it; the scanner's cache lookup then decides whether it is handled again.
QCoro::Task<QList<RecoveryOrderTarget>> SupabaseRecoveryRepository::fetchOrderPage(
    QString cutoff, std::optional<QString> cursorId, std::optional<QString> cursorTime, int limit, QString storeId) {
    PostgrestQuery q = m_client.from(QStringLiteral("orders"));
    q.select(QStringLiteral("id,updated_at,status"))
        .eq(QStringLiteral("store_id"), storeId)
        .in(QStringLiteral("status"), QJsonArray{QStringLiteral("paid"), QStringLiteral("completed")});
    if (m_unprintedOnly) q.eq(QStringLiteral("receipt_printed"), false);
    std::optional<QString> after;
    if (cursorId && cursorTime) after = RecoveryQueryBuilder::buildOrderFilter(*cursorTime, *cursorId);
    QCoro::Task<QList<RecoveryOrderTarget>> page =
        readPageAfter<RecoveryOrderTarget>(std::move(q), QStringLiteral("updated_at"), std::move(after), std::move(cutoff), limit);
    co_return co_await std::move(page);
}

// Clears both cursors when the store differs, whichever scan noticed it, because a position in one
// store's rows would skip older rows of another. No store is remembered at first, so the first
// call counts as a change too.
void RecoveryScanner::checkStoreChange(const QString &storeId) {
    if (m_lastStoreId == storeId) return;
    m_lastStoreId = storeId;
    resetAllCursors();
}

void RecoveryScanner::resetAllCursors() {
    m_ticketCursor.reset();
    m_orderCursor.reset();
}

// Compares the two as instants but returns the chosen text unchanged. A baseline of 09:00 against
// a bound of 08:30 on the same day gives the baseline. Equal instants give the bound, and so does
// a baseline that cannot be parsed, even if the bound cannot be parsed either.
QString RecoveryScanner::effectiveCutoff(const QString &baseline, const QString &bound) {
    const std::optional<OwnerInstant> b = tryParseOwnerTimestamp(baseline);
    const std::optional<OwnerInstant> c = tryParseOwnerTimestamp(bound);
    if (b && (!c || *b > *c)) return baseline;
    return bound;
}

QCoro::Task<ScanResult> RecoveryScanner::scanNextTickets(SharedPreferencesPrintCache &cache, QString catchUpBound,
                                                         Handler handler, QString storeId) {
    checkStoreChange(storeId);
    // Comes after the store check, so a change of store is noted even when the cache is unusable.
    // Nothing is fetched then, and the cursor stays where it is.
    if (cache.isUnusable()) co_return ScanResult{};
    const QString cutoff = effectiveCutoff(cache.getBaselineTimestamp(storeId), catchUpBound);
    // The fetch holds its own share of the repository and copies of the texts instead of `this`,
    // so a page still on its way does not depend on the scanner being alive.
    std::shared_ptr<RecoveryRepository> repo = m_repository;
    auto fetch = [repo, cutoff, storeId](const std::optional<Cursor> &cursor) {
        return repo->fetchTicketPage(cutoff, cursor ? std::optional(cursor->id) : std::nullopt,
                                     cursor ? std::optional(cursor->time) : std::nullopt, kPageSize, storeId);
    };
    const AwaitGuard guard(this);
    const QString failurePrefix = QStringLiteral("[RecoveryScanner ERROR] Failed ticket target ");
    co_return co_await scanPage<RecoveryTicketTarget>(guard, cache, std::move(handler), m_ticketCursor, fetch,
                                                      &SharedPreferencesPrintCache::isTicketPrinted, failurePrefix);
}

// Works like the ticket scan but with its own cursor, so the two walks advance independently, one
// page per call.
QCoro::Task<ScanResult> RecoveryScanner::scanNextOrders(SharedPreferencesPrintCache &cache, QString catchUpBound,
                                                        Handler handler, QString storeId) {
    checkStoreChange(storeId);
    if (cache.isUnusable()) co_return ScanResult{};
    const QString cutoff = effectiveCutoff(cache.getBaselineTimestamp(storeId), catchUpBound);
    std::shared_ptr<RecoveryRepository> repo = m_repository;
    auto fetch = [repo, cutoff, storeId](const std::optional<Cursor> &cursor) {
        return repo->fetchOrderPage(cutoff, cursor ? std::optional(cursor->id) : std::nullopt,
                                    cursor ? std::optional(cursor->time) : std::nullopt, kPageSize, storeId);
    };
    const AwaitGuard guard(this);
    const QString failurePrefix = QStringLiteral("[RecoveryScanner ERROR] Failed order target ");
    co_return co_await scanPage<RecoveryOrderTarget>(guard, cache, std::move(handler), m_orderCursor, fetch,
                                                     &SharedPreferencesPrintCache::isOrderPrinted, failurePrefix);
}
