/*
 * Turns sales figures from the data services into compact JSON facts, and facts into plain
 * Vietnamese sentences. A question and its classification first become a period. The sales summary
 * for that period is read next, since it supplies the previous period's bounds and order count,
 * and the product figures follow. A builder without I/O then joins totals, category groups and
 * product moves, shrinking the groups in steps when the JSON is too large. Module facts take a
 * separate path: access is checked per module, the reads overlap, and the results are collected in
 * the order they were started.
 */
#include "features/ai_assistant/providers/tulix_shop_facts.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>

#include "core/clock/clock.h"
#include "core/utils/async_tools.h"
#include "features/ai_assistant/help/help_search.h"
#include "features/ai_assistant/providers/tulix_live_answers.h"
#include "features/ai_assistant/providers/tulix_question_tests.h"

namespace {

// Counted on the serialised UTF-8, where an accented Vietnamese letter takes two or three bytes,
// so a character count would come out too low.
constexpr qsizetype kFactsBytes = 12000;
constexpr qint64 kDaySeconds = 24 * 3600;

// Whole amounts become JSON integers, and the division loses nothing because isWhole() held. Only
// fractional ones go through double.
JsonValue num(Decimal d) {
    if (d.isWhole()) return JsonValue(d.units() / Decimal::kScale);
    return JsonValue(d.toDouble());
}

// The form in which product names are compared, both for matching combo parts and for pairing
// products across two periods. Change it and both matchings change.
QString composedName(const QString &name) { return tulixComposeVi(name.toLower()).trimmed(); }
// Categories that differ only in case or outer blanks share one key. The current and previous
// periods must both use it, or prev_revenue would miss products.
QString categoryKey(const QString &category) { return category.trimmed().toLower(); }

// Shifts UTC by seven hours before taking the date, so the machine's own time zone has no effect.
// 18:30 UTC on 4 March is 01:30 on 5 March in Vietnam and gives the 5th. Vietnam has no daylight
// saving, so a fixed offset is enough.
QString vietnamDay(const QDateTime &at) {
    const QDate d = at.toUTC().addSecs(7 * 3600).date();
    return QString::number(d.year()) + u'-' + QStringLiteral("%1").arg(d.month(), 2, 10, QLatin1Char('0')) + u'-' +
           QStringLiteral("%1").arg(d.day(), 2, 10, QLatin1Char('0'));
}

template <class T>
JsonArray numbers(const T &values) {
    JsonArray out(values.begin(), values.end());
    return out;
}
// Decides whether an hour or weekday series is worth sending: one with no positive value is left
// out of the facts altogether.
template <class T>
bool anyAboveZero(const T &values) {
    return std::any_of(values.begin(), values.end(), [](qint64 v) { return v > 0; });
}

// `all` must be the whole product list, not a group's share, because a combo's parts may sit in
// other categories. The cost key is missing when the cost is zero or less, and the retail key when
// no combo price can be worked out.
JsonObject productItem(const TulixProductMetric &p, const QList<TulixProductMetric> &all) {
    JsonObject o{{QStringLiteral("name"), tulixCut(p.name, 60)},
                 {QStringLiteral("qty"), num(p.qty)},
                 {QStringLiteral("revenue"), p.revenue},
                 {QStringLiteral("price"), num(p.sellPrice)}};
    if (p.unitCost > Decimal()) o.insert(QStringLiteral("cost"), num(p.unitCost));
    if (const std::optional<Decimal> retail = comboRetail(p.name, all)) o.insert(QStringLiteral("retail"), num(*retail));
    return o;
}

JsonArray groupsOf(const TulixProductPerformance &performance, const std::optional<TulixProductPerformance> &previous) {
    // Keeps the keys in first-seen order, since QHash iterates in no fixed order. With the stable
    // sorts below, equal revenues then come out the same way on every run.
    QStringList order;
    QHash<QString, QList<TulixProductMetric>> byKey;
    for (const TulixProductMetric &p : performance.all) {
        const QString key = categoryKey(p.category);
        // This has to come before byKey[key], which inserts the key itself.
        if (!byKey.contains(key)) order << key;
        byKey[key] << p;
    }
    // Carries the revenue beside the finished object, so groups can be sorted without reading it
    // back from JSON.
    struct Group {
        qint64 revenue = 0;
        JsonObject object;
    };
    std::vector<Group> groups;
    for (const QString &key : order) {
        const QList<TulixProductMetric> &items = byKey[key];
        qint64 revenue = 0;
        Decimal qty;
        int unsold = 0;
        QList<TulixProductMetric> sold;
        JsonArray unsoldNames;
        for (const TulixProductMetric &p : items) {
            revenue += p.revenue;
            qty = qty + p.qty;
            // A quantity of zero or below counts as unsold. Its revenue is still in the group
            // total, and only the first three such names are listed while `unsold` counts them
            // all.
            if (p.qty > Decimal()) {
                sold << p;
            } else {
                ++unsold;
                if (unsoldNames.size() < 3) unsoldNames.push_back(tulixCut(p.name, 60));
            }
        }
        std::stable_sort(sold.begin(), sold.end(), [](const auto &a, const auto &b) { return a.revenue > b.revenue; });
        // Slow sellers come only from what the top three leave over, so no product is in both
        // lists. Five products sold give three top and two slow; three or fewer give an empty slow
        // list.
        QList<TulixProductMetric> rest = sold.mid(3);
        std::stable_sort(rest.begin(), rest.end(), [](const auto &a, const auto &b) { return a.qty < b.qty; });
        JsonArray top, slow;
        for (const TulixProductMetric &p : sold.mid(0, 3)) top.push_back(productItem(p, performance.all));
        for (const TulixProductMetric &p : rest.mid(0, 3)) slow.push_back(productItem(p, performance.all));
        // The shown name is the first product's spelling of the category. A first product exists
        // because a key is only recorded together with one.
        JsonObject o{{QStringLiteral("name"), tulixCut(items.first().category, 40)}, {QStringLiteral("revenue"), revenue}};
        // Without a previous period the key is absent; with one, a category that sold nothing then
        // gets 0. Categories found only in the previous period get no group here.
        if (previous) {
            qint64 before = 0;
            for (const TulixProductMetric &p : previous->all)
                if (categoryKey(p.category) == key) before += p.revenue;
            o.insert(QStringLiteral("prev_revenue"), before);
        }
        o.insert(QStringLiteral("qty"), num(qty));
        o.insert(QStringLiteral("items"), qint64(items.size()));
        o.insert(QStringLiteral("unsold"), unsold);
        o.insert(QStringLiteral("top"), top);
        o.insert(QStringLiteral("slow"), slow);
        o.insert(QStringLiteral("unsold_names"), unsoldNames);
        groups.push_back({revenue, std::move(o)});
    }
    // Largest first matters beyond display: both the cut to eight here and the later cut to five
    // drop groups from the end.
    std::stable_sort(groups.begin(), groups.end(), [](const Group &a, const Group &b) { return a.revenue > b.revenue; });
    JsonArray out;
    for (std::size_t i = 0; i < groups.size() && i < 8; ++i) out.push_back(groups[i].object);
    return out;
}

// Merges both periods into one entry per product name, then ranks by the size of the revenue
// change in either direction. A fall from 500,000 to 100,000 (400,000) comes before a rise from 0
// to 300,000. A product seen in one period only keeps zeros for the other.
JsonArray movesOf(const TulixProductPerformance &now, const TulixProductPerformance &before) {
    struct Move {
        QString name, prevName;
        Decimal qty, prevQty;
        qint64 revenue = 0, prevRevenue = 0;
    };
    QStringList order;
    QHash<QString, Move> moves;
    const auto add = [&](const QList<TulixProductMetric> &products, bool previous) {
        for (const TulixProductMetric &p : products) {
            const QString key = composedName(p.name);
            if (!moves.contains(key)) order << key;
            // Creates a zeroed entry on first sight. Products with the same compared name add up
            // in it, and the first spelling met in each period is kept.
            Move &m = moves[key];
            QString &name = previous ? m.prevName : m.name;
            if (name.isEmpty()) name = p.name;
            (previous ? m.prevQty : m.qty) += p.qty;
            (previous ? m.prevRevenue : m.revenue) += p.revenue;
        }
    };
    add(now.all, false);
    add(before.all, true);
    std::vector<Move> changed;
    for (const QString &key : order) {
        const Move &m = moves[key];
        // Only revenue decides: a product whose quantity changed while its revenue stayed equal is
        // left out.
        if (m.revenue != m.prevRevenue) changed.push_back(m);
    }
    std::stable_sort(changed.begin(), changed.end(), [](const Move &a, const Move &b) {
        return qAbs(a.revenue - a.prevRevenue) > qAbs(b.revenue - b.prevRevenue);
    });
    JsonArray out;
    for (std::size_t i = 0; i < changed.size() && i < 6; ++i) {
        const Move &m = changed[i];
        // A product missing from the current period has no current name, so the previous one is
        // shown.
        out.push_back(JsonObject{{QStringLiteral("name"), tulixCut(m.name.isEmpty() ? m.prevName : m.name, 60)},
                                 {QStringLiteral("qty"), num(m.qty)},
                                 {QStringLiteral("prev_qty"), num(m.prevQty)},
                                 {QStringLiteral("revenue"), m.revenue},
                                 {QStringLiteral("prev_revenue"), m.prevRevenue}});
    }
    return out;
}

qsizetype utf8Size(const JsonObject &o) { return CanonicalJson::write(JsonValue(o)).size(); }

// Empties the list under `key` but keeps the key, so a group has the same shape before and after
// trimming. The array passed in is left as it was.
JsonArray withEveryGroup(const JsonArray &groups, const QString &key) {
    JsonArray out;
    for (const JsonValue &g : groups) {
        JsonObject o = g.toObject();
        o.insert(key, JsonArray());
        out.push_back(std::move(o));
    }
    return out;
}

// A figure of the facts as an amount: the facts carry JSON numbers.
Decimal factsAmount(const JsonValue &v) { return Decimal::fromDouble(v.toDouble()).value_or(Decimal()); }

// A value held as a double is rounded to the nearest whole number, so no decimals reach the text.
QString wholeText(const JsonValue &v) {
    if (v.type() == JsonValue::Type::Integer) return QString::number(v.toInteger());
    return QString::number(qint64(std::llround(v.toDouble())));
}

}  // namespace

QPair<QString, QString> tulixFactsDates(const TulixPeriodRange &range) {
    // The range's end is exclusive. For 1 March 00:00 to 1 April 00:00 Vietnam time, stepping back
    // one millisecond gives 31 March rather than 1 April.
    QDateTime last = range.to.addMSecs(-1);
    // An empty range would otherwise end the day before it starts; here both dates become the
    // start day.
    if (last < range.from) last = range.from;
    return {vietnamDay(range.from), vietnamDay(last)};
}

// For "Combo 2 người: phở bò + trà đá", the text after the colon splits into "phở bò" and "trà
// đá". With dishes of those names at 50,000 and 10,000 the result is 60,000. One unclear part
// voids the whole sum, so a partial total is never returned.
std::optional<Decimal> comboRetail(const QString &name, const QList<TulixProductMetric> &all) {
    const QString composed = composedName(name);
    if (!composed.startsWith(QStringLiteral("combo"))) return std::nullopt;
    QString rest = composed.mid(5);
    if (const qsizetype colon = rest.indexOf(u':'); colon >= 0) rest = rest.mid(colon + 1);
    // The blanks around the two words keep longer words whole: " và " does not match inside " vàng
    // ".
    static const QRegularExpression joints(QStringLiteral("\\+|&|,| và | với "));
    QStringList parts = rest.split(joints);
    for (QString &p : parts) p = p.trimmed();
    if (parts.size() < 2) return std::nullopt;
    QList<QPair<QString, Decimal>> dishes;
    for (const TulixProductMetric &p : all) {
        const QString n = composedName(p.name);
        // Other combos are kept out so that a part cannot be priced by a bundle containing it, and
        // dishes without a positive price cannot add zero to the sum.
        if (!n.startsWith(QStringLiteral("combo")) && p.sellPrice > Decimal()) dishes.append({n, p.sellPrice});
    }
    Decimal sum;
    for (const QString &part : parts) {
        // Two joints in a row leave an empty part, which every dish name contains, and a single
        // letter is nearly as vague.
        if (part.size() < 2) return std::nullopt;
        QList<Decimal> exact, containing;
        for (const auto &[n, price] : dishes) {
            if (n == part) exact << price;
            else if (n.contains(part)) containing << price;
        }
        // An exact name outranks partial ones: "trà đá" picks the dish "trà đá" even when "trà đá
        // chanh" is also sold. Without an exact match, a single dish containing the part will do.
        const QList<Decimal> &matched = exact.isEmpty() ? containing : exact;
        if (matched.size() != 1) return std::nullopt;
        sum = sum + matched.first();
    }
    return sum;
}

TulixPeriodRange tulixFactsRange(const QString &question, const ClassificationResult &classification,
                                 const QDateTime &now) {
    // A question with another intent is classified again with revenue words in front, and the time
    // range is taken from that second result.
    const ClassificationResult c = tulixIsLiveIntent(classification.intent)
                                       ? classification
                                       : IntentClassifier::classify(QStringLiteral("doanh thu ") + question);
    const QVariant entity = c.entities.value(QStringLiteral("time_range"));
    const std::optional<QString> key =
        entity.isValid() && !entity.isNull() ? std::optional<QString>(entity.toString()) : std::nullopt;
    // A time range from the classifier counts only if the question's own words match the period
    // pattern; otherwise the facts cover this month.
    const bool mentioned = tulix::hits(tulix::_mentionsPeriodP(), question);
    const bool custom = key && key->contains(u':');
    TulixPeriod period = TulixPeriod::thisMonth;
    // Custom keys, marked by a colon, are left for the branch below, so this month remains the
    // fallback if they are refused.
    if (key && *key != u"unsupported" && !custom && mentioned) period = tulixPeriodFrom(key);
    TulixPeriodRange range = tulixPeriodRange(period, now);
    if (custom && mentioned) {
        const TulixPeriodRange asked = tulixRangeOf(key, now);
        // Whole days are compared, as the division drops the remainder: 1 July to 1 October is 92
        // days and is accepted, while 93 days falls back to this month.
        if (asked.from.secsTo(asked.to) / kDaySeconds <= 92) range = asked;
    }
    return range;
}

// The head is built once and does not shrink. Only the groups are trimmed, and the size is
// measured again after each step.
JsonObject tulixShopFactsFrom(const TulixRevenueSummary &summary, const TulixProductPerformance &performance,
                              const std::optional<TulixProductPerformance> &previous) {
    const TulixPeriodRange &r = summary.range;
    const auto [from, to] = tulixFactsDates(r);
    JsonObject head{{QStringLiteral("period"), tulixCut(r.label, 40)},
                    {QStringLiteral("from"), from},
                    {QStringLiteral("to"), to},
                    {QStringLiteral("revenue"), summary.revenue},
                    {QStringLiteral("orders"), summary.orderCount}};
    // Readers can take the prev_ keys as present together or not at all, apart from the hour and
    // weekday series, which also need a positive value.
    if (summary.prevOrderCount > 0) {
        // Only the bounds are filled in, which is all tulixFactsDates reads.
        TulixPeriodRange before;
        before.from = r.prevFrom;
        before.to = r.prevTo;
        const auto [prevFrom, prevTo] = tulixFactsDates(before);
        head.insert(QStringLiteral("prev_period"), tulixCut(r.prevLabel, 40));
        head.insert(QStringLiteral("prev_revenue"), summary.prevRevenue);
        head.insert(QStringLiteral("prev_orders"), summary.prevOrderCount);
        head.insert(QStringLiteral("prev_from"), prevFrom);
        head.insert(QStringLiteral("prev_to"), prevTo);
        if (anyAboveZero(summary.prevHourTotals)) head.insert(QStringLiteral("prev_by_hour"), numbers(summary.prevHourTotals));
        if (anyAboveZero(summary.prevWeekdayTotals))
            head.insert(QStringLiteral("prev_by_weekday"), numbers(summary.prevWeekdayTotals));
        if (previous) {
            const JsonArray moves = movesOf(performance, *previous);
            if (!moves.empty()) head.insert(QStringLiteral("moves"), moves);
        }
    }
    JsonArray top;
    for (const TulixProductMetric &p : performance.top) {
        if (top.size() >= 5) break;
        // Products without a positive quantity are passed over and do not use up one of the five
        // places.
        if (p.qty > Decimal())
            top.push_back(JsonObject{{QStringLiteral("name"), tulixCut(p.name, 60)},
                                     {QStringLiteral("qty"), num(p.qty)},
                                     {QStringLiteral("revenue"), p.revenue}});
    }
    head.insert(QStringLiteral("top"), top);
    head.insert(QStringLiteral("slow"), JsonArray());
    qint64 itemsRevenue = 0;
    // Added up from the products alone, separately from the summary's `revenue`.
    for (const TulixProductMetric &p : performance.all) itemsRevenue += p.revenue;
    head.insert(QStringLiteral("items_revenue"), itemsRevenue);
    if (anyAboveZero(summary.hourTotals)) head.insert(QStringLiteral("by_hour"), numbers(summary.hourTotals));
    if (anyAboveZero(summary.weekdayTotals)) head.insert(QStringLiteral("by_weekday"), numbers(summary.weekdayTotals));

    std::optional<JsonArray> bands;
    // If one daypart has items, all are written, empty ones included, because a band is identified
    // only by its position.
    if (std::any_of(performance.byDaypart.begin(), performance.byDaypart.end(), [](const auto &b) { return !b.isEmpty(); })) {
        bands.emplace();
        for (const QList<TulixDaypartItem> &band : performance.byDaypart) {
            JsonArray items;
            for (const TulixDaypartItem &i : band)
                items.push_back(JsonObject{{QStringLiteral("name"), tulixCut(i.name, 60)}, {QStringLiteral("qty"), num(i.qty)}});
            bands->push_back(items);
        }
    }
    // Starts from a fresh copy of the head each time, so a retry replaces the groups instead of
    // adding to an earlier attempt.
    const auto assemble = [&](const JsonArray &groups) {
        JsonObject facts = head;
        facts.insert(QStringLiteral("groups"), groups);
        if (bands) facts.insert(QStringLiteral("by_band"), *bands);
        return facts;
    };
    JsonArray groups = groupsOf(performance, previous);
    JsonObject facts = assemble(groups);
    if (utf8Size(facts) <= kFactsBytes) return facts;
    // Trimming gives up the least telling detail first: unsold names, then slow sellers, then the
    // smaller categories. The top lists of the remaining groups survive every step.
    groups = withEveryGroup(groups, QStringLiteral("unsold_names"));
    facts = assemble(groups);
    if (utf8Size(facts) <= kFactsBytes) return facts;
    groups = withEveryGroup(groups, QStringLiteral("slow"));
    facts = assemble(groups);
    if (utf8Size(facts) <= kFactsBytes) return facts;
    // The minimum keeps resize from growing a shorter array with blank entries. The result of this
    // last step is returned without being measured.
    groups.resize(std::min<std::size_t>(groups.size(), 5));
    return assemble(groups);
}

// Parameters are taken by value because the coroutine outlives the call expression, and references
// could dangle after the first suspension.
QCoro::Task<std::optional<JsonObject>> tulixShopFacts(std::shared_ptr<const TulixReadOnlyDataService> data,
                                                      QString storeId, QString question,
                                                      ClassificationResult classification) {
    if (!data) co_return std::nullopt;
    try {
        const TulixPeriodRange range = tulixFactsRange(question, classification, Clock::nowLocal());
        // Must finish before the product reads: it tells whether the previous period is worth
        // reading and where it begins and ends.
        const TulixRevenueSummary summary = co_await data->getRevenueSummary(storeId, range);
        TulixPeriodRange before;
        before.from = summary.range.prevFrom;
        before.to = summary.range.prevTo;
        before.label = summary.range.prevLabel;
        // Both periods are read at once.
        QCoro::Task<TulixProductPerformance> current = data->getProductPerformance(storeId, range, 10);
        // Stays empty when the previous period had no orders, which saves a read whose result
        // tulixShopFactsFrom would not compare against.
        std::optional<QCoro::Task<TulixProductPerformance>> earlier;
        if (summary.prevOrderCount > 0) earlier.emplace(data->getProductPerformance(storeId, before, 10));
        const TulixProductPerformance performance = co_await std::move(current);
        std::optional<TulixProductPerformance> previous;
        if (earlier) previous = co_await std::move(*earlier);
        co_return tulixShopFactsFrom(summary, performance, previous);
    } catch (...) {
        co_return std::nullopt;
    }
}

// Reads back the keys tulixShopFactsFrom writes, so renaming one there silently changes this text.
// With no best sellers it stops after the revenue and order count.
QString _factsText(const JsonObject &facts) {
    QString text = facts.value(QStringLiteral("period")).toString() + QStringLiteral(": doanh thu ") +
                   _formatCurrency(factsAmount(facts.value(QStringLiteral("revenue")))) + QStringLiteral(" từ ") +
                   wholeText(facts.value(QStringLiteral("orders"))) + QStringLiteral(" đơn.");
    const JsonArray top = facts.value(QStringLiteral("top")).toArray();
    if (top.empty()) return text;
    QStringList items;
    for (const JsonValue &v : top) {
        const JsonObject &o = v.toObject();
        const Decimal qty = Decimal::fromDouble(o.value(QStringLiteral("qty")).toDouble()).value_or(Decimal());
        items << o.value(QStringLiteral("name")).toString() + QStringLiteral(" (") + _formatQuantity(qty) +
                     QStringLiteral(" món, ") + _formatCurrency(factsAmount(o.value(QStringLiteral("revenue")))) + u')';
    }
    return text + QStringLiteral(" Món bán chạy: ") + items.join(QStringLiteral("; ")) + u'.';
}

// One heading line, then one bullet per store in the order given. With no stores the heading
// stands alone.
QString _chainText(const JsonObject &chain) {
    QStringList lines{QStringLiteral("Chuỗi ") + chain.value(QStringLiteral("name")).toString() + QStringLiteral(" — ") +
                      chain.value(QStringLiteral("period")).toString() + u':'};
    const JsonArray stores = chain.value(QStringLiteral("stores")).toArray();
    for (const JsonValue &v : stores) {
        const JsonObject &s = v.toObject();
        lines << QStringLiteral("• ") + s.value(QStringLiteral("name")).toString() + QStringLiteral(": ") +
                     _formatCurrency(factsAmount(s.value(QStringLiteral("revenue")))) + QStringLiteral(" từ ") +
                     wholeText(s.value(QStringLiteral("orders"))) + QStringLiteral(" đơn");
    }
    return lines.join(u'\n');
}

namespace {

// Catches every exception itself, so one failing module yields nothing instead of breaking the
// caller's loop over the others.
QCoro::Task<std::optional<JsonObject>> readModule(std::shared_ptr<const TulixModuleDataService> data, TulixModule module,
                                                  QString storeId, TulixPeriodRange range, QString access,
                                                  QString userId) {
    using namespace std::chrono_literals;
    try {
        std::optional<QCoro::Task<JsonObject>> reading;
        switch (module) {
        case TulixModule::finance: reading.emplace(data->finance(storeId, range)); break;
        case TulixModule::kho: reading.emplace(data->kho(storeId, range, access == u"all")); break;
        case TulixModule::nhanSu:
            // Access "self" passes the user's id to narrow the staff read; any other granted
            // access passes none.
            reading.emplace(data->nhanSu(storeId, range, access == u"self" ? std::optional<QString>(userId) : std::nullopt));
            break;
        case TulixModule::khach: reading.emplace(data->khach(storeId, range)); break;
        case TulixModule::khuyenMai: reading.emplace(data->khuyenMai(storeId, range)); break;
        }
        // Reached with nothing started only when the value matches none of the cases above.
        if (!reading) co_return std::nullopt;
        co_return co_await withTimeout(std::move(*reading), 10s);
    } catch (...) {
    }
    co_return std::nullopt;
}

}  // namespace

QCoro::Task<TulixModuleFacts> tulixReadModuleFacts(std::shared_ptr<const TulixModuleDataService> data, QString storeId,
                                                   QList<TulixModule> modules, TulixPerms perms, TulixPeriodRange range,
                                                   QString userId) {
    TulixModuleFacts out;
    QList<TulixModule> reading;
    std::vector<QCoro::Task<std::optional<JsonObject>>> reads;
    for (const TulixModule m : modules) {
        const std::optional<QString> access = tulixModuleAccess(m, perms);
        if (!access) {
            out.denied << m;
            continue;
        }
        // Comes after the access check, so refused modules are still reported when there is no
        // data service.
        if (!data) continue;
        // `reading` and `reads` grow together: index i in one belongs to index i in the other,
        // which the loop below relies on.
        reading << m;
        // A QCoro task starts running when it is called, so the reads overlap and awaiting them
        // one by one does not add up their time limits.
        reads.push_back(readModule(data, m, storeId, range, *access, userId));
    }
    for (size_t i = 0; i < reads.size(); ++i) {
        const std::optional<JsonObject> facts = co_await std::move(reads[i]);
        // An empty object is dropped like a failed read, so a module missing from both `facts` and
        // `denied` simply has nothing to report.
        if (facts && !facts->isEmpty()) out.facts.insert(tulixModuleKey(reading.at(qsizetype(i))), *facts);
    }
    co_return out;
}
