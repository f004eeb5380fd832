/*
 * Gathers the figures of the store chain that the current store belongs to and shapes them into
 * one JSON map for a comparison question. The entry point finds the chain, reads a period from the
 * question, starts the current and previous reports side by side and passes both to a builder that
 * does no I/O. Errors and timeouts end as no facts, except that a failed previous report merely
 * leaves out the comparison figures.
 */
#include "features/ai_assistant/providers/tulix_chain_facts.h"

#include <QHash>
#include <QRegularExpression>
#include <array>

#include "core/clock/clock.h"
#include "core/repositories/chain_repository.h"
#include "core/utils/async_tools.h"
#include "features/ai_assistant/classifier/intent_classifier.h"
#include "features/ai_assistant/help/help_search.h"

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// Up to 12 stores go out in full. With 13, the first six and last five are taken, positions 0-5
// and 8-12, and the current store is added if it sits at 6 or 7.
constexpr qsizetype kAllStoresUpTo = 12;
constexpr qsizetype kFirstStores = 6;
constexpr qsizetype kLastStores = 5;

JsonValue money(Decimal d) { return JsonValue(d.roundedTo(2).toDouble()); }

// Reads the first ten characters, so a date followed by a time still gives its day. Unreadable
// text gives none, and the daily point is then skipped.
std::optional<QDate> dayOf(const QString &text) {
    const QDate d = QDate::fromString(text.left(10), Qt::ISODate);
    if (!d.isValid()) return std::nullopt;
    return d;
}

}  // namespace

TulixChainPeriod tulixChainPeriod(const QString &question, const QDateTime &now) {
    static const QRegularExpression storeCount = tulix::ecmaRegex(
        u"\\d+\\s*(?:quán|chi nhánh|cửa hàng|cơ sở|quan|chi nhanh|cua hang|co so)"_s, QRegularExpression::CaseInsensitiveOption);
    QString text = question;
    text.replace(storeCount, u" "_s);
    const TulixPeriodKey key = IntentClassifier::timeRangeIn(text);
    TulixChainPeriod out;
    out.unsupported = key && *key == u"unsupported";
    // A current shift also becomes this month but leaves unsupported false, so no note is added to
    // the period label.
    if (!key || *key == u"unsupported" || *key == u"current_shift") {
        out.range = tulixPeriodRange(TulixPeriod::thisMonth, now);
    } else {
        out.range = tulixRangeOf(key, now);
    }
    return out;
}

std::optional<JsonObject> tulixChainFactsFrom(const StoreChain &chain, const QString &currentStoreId,
                                              const TulixChainPeriod &period, const ChainReport &report,
                                              const std::optional<ChainReport> &previous) {
    if (report.stores.isEmpty()) return std::nullopt;
    QHash<QString, const StoreMetrics *> before;
    if (previous)
        for (const StoreMetrics &s : previous->stores) before.insert(s.storeId, &s);

    // Weekday sums need at least seven whole days, so that every weekday can occur; six days and
    // 23 hours give none.
    const bool weekdays = period.range.from.secsTo(period.range.to) / (24 * 3600) >= 7;
    // Slot 0 is Monday and slot 6 Sunday, since Qt's dayOfWeek runs from 1 to 7.
    QHash<QString, std::array<Decimal, 7>> byWeekday;
    if (weekdays)
        for (const ChainDailyPoint &p : report.daily)
            if (const std::optional<QDate> d = dayOf(p.date)) byWeekday[p.storeId][size_t(d->dayOfWeek() - 1)] += p.revenue;

    const qsizetype n = report.stores.size();
    QList<const StoreMetrics *> chosen;
    for (qsizetype i = 0; i < n; ++i) {
        const StoreMetrics &s = report.stores[i];
        if (n <= kAllStoresUpTo || i < kFirstStores || i >= n - kLastStores || s.storeId == currentStoreId) chosen << &s;
    }
    // Names are compared trimmed and in lower case, among the chosen stores; those that match get
    // their store code added when they have one.
    QHash<QString, int> sameName;
    for (const StoreMetrics *s : std::as_const(chosen)) ++sameName[s->name.trimmed().toLower()];

    JsonArray stores;
    for (const StoreMetrics *s : std::as_const(chosen)) {
        const bool shared = sameName.value(s->name.trimmed().toLower()) > 1 && !s->storeCode.isEmpty();
        JsonObject o;
        o.insert(u"name"_s, shared ? s->name + u" (mã "_s + s->storeCode + u')' : s->name);
        o.insert(u"revenue"_s, money(s->revenue));
        o.insert(u"orders"_s, s->orders);
        if (previous) {
            // A store absent from the previous report gets zeros, while a missing previous report
            // leaves the prev_ keys out, so no sales and no data stay distinct.
            const StoreMetrics *p = before.value(s->storeId);
            o.insert(u"prev_revenue"_s, money(p ? p->revenue : Decimal()));
            o.insert(u"prev_orders"_s, p ? p->orders : qint64(0));
        }
        o.insert(u"discount"_s, money(s->discount));
        if (s->storeId == currentStoreId) o.insert(u"current"_s, true);
        if (weekdays) {
            const std::array<Decimal, 7> sums = byWeekday.value(s->storeId);
            JsonArray days;
            for (const Decimal d : sums) days.push_back(money(d));
            o.insert(u"by_weekday"_s, days);
        }
        stores.push_back(o);
    }

    JsonObject facts;
    facts.insert(u"name"_s, report.chainName.isEmpty() ? chain.name : report.chainName);
    facts.insert(u"period"_s, period.unsupported ? period.range.label + u" — kỳ trong câu Tulix chưa đọc được"_s
                                                 : period.range.label);
    if (previous) facts.insert(u"prev_period"_s, period.range.prevLabel);
    facts.insert(u"stores"_s, stores);
    // The totals run over the whole report, not just the chosen stores, and are added when some
    // store was left out.
    if (chosen.size() < n) {
        Decimal revenue;
        qint64 orders = 0;
        for (const StoreMetrics &s : report.stores) {
            revenue += s.revenue;
            orders += s.orders;
        }
        JsonObject total{{u"count"_s, qint64(n)}, {u"revenue"_s, money(revenue)}, {u"orders"_s, orders}};
        if (previous) {
            Decimal prevRevenue;
            for (const StoreMetrics &s : previous->stores) prevRevenue += s.revenue;
            total.insert(u"prev_revenue"_s, money(prevRevenue));
        }
        facts.insert(u"total"_s, total);
    }
    facts.insert(u"excluded"_s, qint64(report.excludedStores.size()));
    return facts;
}

namespace {

// The repository is held by value so it outlives the suspended read. An error and eight seconds
// without a reply both end as none.
QCoro::Task<std::optional<ChainReport>> reportOrNone(std::shared_ptr<ChainRepository> repo, QString chainId,
                                                     QDateTime from, QDateTime to) {
    try {
        QCoro::Task<ChainReport> reading = repo->report(chainId, from, to);
        co_return co_await withTimeout(std::move(reading), 8s);
    } catch (...) {
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<JsonObject>> chainFactsOrThrow(SupabaseClient *client, QString storeId, QString question) {
    auto repo = std::make_shared<ChainRepository>(ClientSource([client] { return client; }));
    QCoro::Task<MyChains> listing = repo->listMine();
    const std::optional<MyChains> mine = co_await withTimeout(std::move(listing), 5s);
    if (!mine) co_return std::nullopt;
    std::optional<StoreChain> chain;
    // The first chain in the list that holds the store is used, even if a later one holds it too.
    for (const StoreChain &c : mine->chains) {
        const bool holds = std::any_of(c.stores.begin(), c.stores.end(),
                                       [&](const ChainStoreRef &s) { return s.storeId == storeId; });
        if (holds) {
            chain = c;
            break;
        }
    }
    if (!chain) co_return std::nullopt;
    const TulixChainPeriod period = tulixChainPeriod(question, Clock::nowLocal());
    const TulixPeriodRange range = period.range;
    if (!(range.to > range.from)) co_return std::nullopt;
    std::optional<QCoro::Task<std::optional<ChainReport>>> previousRead;
    // A QCoro task starts running when it is created, so both reports are in flight before the
    // first await and their eight-second limits overlap instead of adding up.
    if (range.prevTo > range.prevFrom) previousRead.emplace(reportOrNone(repo, chain->id, range.prevFrom, range.prevTo));
    QCoro::Task<std::optional<ChainReport>> currentRead = reportOrNone(repo, chain->id, range.from, range.to);
    const std::optional<ChainReport> current = co_await std::move(currentRead);
    std::optional<ChainReport> previous;
    if (previousRead) previous = co_await std::move(*previousRead);
    if (!current) co_return std::nullopt;
    co_return tulixChainFactsFrom(*chain, storeId, period, *current, previous);
}

}  // namespace

QCoro::Task<std::optional<JsonObject>> tulixChainFacts(SupabaseClient *client, QString storeId, QString question) {
    if (!client) co_return std::nullopt;
    try {
        // Awaited inside the try so that a failure raised after a suspension is still caught here.
        co_return co_await chainFactsOrThrow(client, storeId, question);
    } catch (...) {
    }
    co_return std::nullopt;
}
