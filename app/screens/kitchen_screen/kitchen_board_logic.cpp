/*
 * Turns received kitchen tickets into what the board shows: station, placement, colours, wait
 * texts, notes, a printable bill, daily figures and alarms. For a station view, filterByStation
 * first trims each ticket to the matching lines, and effectiveStatus then judges that trimmed
 * ticket, so the two need the same filter value. OptimisticMarks lays local marks over received
 * tickets until confirm finds them in a later list. The functions are pure and take the current
 * time as an argument; state lives in OptimisticMarks, NewTicketDetector and OverdueCheck, which
 * have to be kept from one list to the next.
 */
#include "screens/kitchen_screen/kitchen_board_logic.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <algorithm>
#include <cmath>

#include "core/models/topping_portions.h"
#include "modules/bill_printer/utils/station_normalizer.h"
#include "core/theme/palette.h"

namespace kitchen {

namespace {

const char16_t *const kDrinkWords[] = {u"cà phê", u"cafe",  u"trà",      u"nước",    u"sữa",     u"sinh tố",
                                       u"bia",    u"rượu",  u"juice",    u"smoothie", u"matcha",  u"soda",
                                       u"kem",    u"yogurt", u"cốt dừa", u"nước ép", u"chanh",   u"càm",
                                       u"cam",    u"cocktail", u"mojito", u"latte"};

// Rounds down on both sides of zero, where plain integer division would round towards zero: 59999
// ms gives 0, -1 ms gives -1 and -60000 ms gives -1.
qint64 wholeMinutes(qint64 elapsedMs) { return elapsedMs >= 0 ? elapsedMs / 60000 : -((-elapsedMs + 59999) / 60000); }

// Writes whole numbers without a decimal point, so 2.0 becomes "2".
QString jsonText(const QJsonValue &v) {
    if (v.isString()) return v.toString();
    if (v.isDouble()) {
        const double d = v.toDouble();
        // The 1e15 bound keeps the cast inside the range of qint64 and leaves larger values to the
        // general format.
        return d == std::floor(d) && std::fabs(d) < 1e15 ? QString::number(qint64(d)) : QString::number(d, 'g', 15);
    }
    if (v.isBool()) return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (v.isNull() || v.isUndefined()) return QStringLiteral("null");
    if (v.isArray()) return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
}

// Whole portions of a topping over the line of `lineQuantity`, truncated; 1 when uncounted.
qint64 modifierQty(const QJsonObject &o, double lineQuantity) {
    return qint64(std::trunc(toppingPortions(o, lineQuantity).value_or(1)));
}

// Only a topping gets the plus sign, and its count is left out below 2: one portion prints
// "+name", three print "+name ×3". Any other object prints its name alone. A name that is not a
// string counts as empty.
QString printedEntry(const QJsonValue &entry, double lineQuantity) {
    if (!entry.isObject()) return jsonText(entry);
    const QJsonObject o = entry.toObject();
    const QString name = o.value(QStringLiteral("name")).isString() ? o.value(QStringLiteral("name")).toString() : QString();
    const QString type = o.value(QStringLiteral("type")).isString() ? o.value(QStringLiteral("type")).toString() : QString();
    if (type != QLatin1String("topping")) return name;
    const qint64 qty = modifierQty(o, lineQuantity);
    return qty < 2 ? QStringLiteral("+") + name : QStringLiteral("+") + name + QStringLiteral(" ×") + QString::number(qty);
}

QString printedList(const QJsonArray &list, double lineQuantity) {
    QStringList parts;
    for (const QJsonValue &e : list) {
        const QString t = printedEntry(e, lineQuantity);
        // Entries without text are dropped, so the joined list shows no stray commas.
        if (!t.isEmpty()) parts << t;
    }
    return parts.join(QStringLiteral(", "));
}

// A note text as printed: a modifier list spelled out, anything else as it is.
QString printedText(const QString &text, double lineQuantity) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    // Free text normally fails to parse as JSON and falls through unchanged. Only an array is
    // spelled out; a JSON object is returned as its raw text.
    if (error.error == QJsonParseError::NoError && doc.isArray()) return printedList(doc.array(), lineQuantity);
    return text;
}

}  // namespace

// The station code goes first. An empty or unrecognised code falls through to the product name,
// and a name without a drink word ends in the hot kitchen, so each line gets one of the two
// stations.
QString classifyStation(const KitchenTicketItemModel &item) {
    const QString code = item.stationCode.value_or(QString()).trimmed();
    if (code == kNong) return kNong;
    if (!code.isEmpty() && normalizeStationCode(code) == QLatin1String("bar")) return kNuoc;
    const QString name = item.productName.toLower();
    // This is a substring test on the lowercased name, so the words in the table have to be
    // lowercase: "Trà đào" becomes "trà đào" and matches "trà". Short words also match inside
    // longer ones.
    for (const char16_t *word : kDrinkWords)
        if (name.contains(QString::fromUtf16(word))) return kNuoc;
    return kNong;
}

QList<TicketWithItems> filterByStation(const QList<TicketWithItems> &tickets, const QString &filter) {
    if (filter == kAll) return tickets;
    QList<TicketWithItems> out;
    for (const TicketWithItems &t : tickets) {
        // Copies the ticket itself unchanged, so its status still speaks for the whole order and
        // not just for the lines kept here. A ticket with no line for the station is dropped.
        TicketWithItems kept{t.ticket, {}};
        for (const KitchenTicketItemModel &i : t.items)
            if (classifyStation(i) == filter) kept.items.append(i);
        if (!kept.items.isEmpty()) out.append(kept);
    }
    return out;
}

QString effectiveStatus(const TicketWithItems &shown, const QString &filter) {
    const auto &items = shown.items;
    // all_of holds for an empty list, so a ticket without lines is also placed under huy.
    const bool allCancelled = std::all_of(items.begin(), items.end(), [](const auto &i) { return i.isCancelled; });
    if (allCancelled) return kitchen_status::huy;
    const bool anyCancelled = std::any_of(items.begin(), items.end(), [](const auto &i) { return i.isCancelled; });
    // A cancelled ticket whose shown lines include no cancelled one is not placed under huy here;
    // it goes on to the rules below.
    if (shown.ticket.status == kitchen_status::huy && anyCancelled) return kitchen_status::huy;
    if (filter == kAll) return shown.ticket.status;
    if (std::all_of(items.begin(), items.end(), [](const auto &i) { return i.done; })) return kitchen_status::xong;
    // Reached when this station still has open lines. If the other station finished and the ticket
    // reads xong, this station's view still shows it as dangLam.
    return shown.ticket.status == kitchen_status::cho ? kitchen_status::cho : kitchen_status::dangLam;
}

// Returns a changed copy and leaves the marks and the received ticket alone. When marks conflict,
// done wins over reopened and started, and a done line mark wins over an undone one.
TicketWithItems OptimisticMarks::apply(const TicketWithItems &entry) const {
    const QString &id = entry.ticket.id;
    QString status = entry.ticket.status;
    if (done.contains(id)) status = kitchen_status::xong;
    else if (reopened.contains(id) || started.contains(id)) status = kitchen_status::dangLam;
    TicketWithItems out{entry.ticket.copyWith(status), {}};
    for (const KitchenTicketItemModel &i : entry.items) {
        // Cancelled lines pass through as received, whatever marks exist for them.
        if (i.isCancelled) {
            out.items.append(i);
            continue;
        }
        bool shownDone = i.done;
        if (doneItems.contains(i.id)) shownDone = true;
        else if (undoneItems.contains(i.id)) shownDone = false;
        out.items.append(shownDone == i.done ? i : i.copyWithDone(shownDone));
    }
    return out;
}

// A mark is dropped once the received data shows the state it stands for: done needs a ticket in
// xong, started and reopened need one in dangLam. Marks of tickets missing from the list stay.
bool OptimisticMarks::confirm(const QList<TicketWithItems> &received) {
    bool removed = false;
    for (const TicketWithItems &t : received) {
        // The compound assignment evaluates its right side each time, so the removal runs even
        // when an earlier one already set the flag. A short-circuiting || would skip it.
        if (t.ticket.status == kitchen_status::xong) removed |= done.remove(t.ticket.id);
        if (t.ticket.status == kitchen_status::dangLam) {
            removed |= started.remove(t.ticket.id);
            removed |= reopened.remove(t.ticket.id);
        }
        for (const KitchenTicketItemModel &i : t.items)
            removed |= i.done ? doneItems.remove(i.id) : undoneItems.remove(i.id);
    }
    return removed;
}

bool OptimisticMarks::isEmpty() const {
    return started.isEmpty() && done.isEmpty() && reopened.isEmpty() && doneItems.isEmpty() && undoneItems.isEmpty();
}

// Ticket status decides first; age counts only for the remaining statuses. The minutes keep their
// fraction, so a ticket turns caution at exactly 5:00, hotBright at 10:00 and alert at 20:00.
QColor urgencyColor(const QString &status, qint64 sentAtMs, qint64 nowMs) {
    if (status == kitchen_status::xong) return Palette::positiveBright;
    if (status == kitchen_status::dangLam) return Palette::caution;
    const double minutes = double(nowMs - sentAtMs) / 60000.0;
    if (minutes >= 20) return Palette::alert;
    if (minutes >= 10) return Palette::hotBright;
    if (minutes >= 5) return Palette::caution;
    return Palette::positiveBright;
}

QString waitLabel(qint64 elapsedMs) {
    const qint64 m = wholeMinutes(elapsedMs);
    // A send time ahead of this device's clock reads as just sent.
    if (m <= 0) return QStringLiteral("< 1 phút");
    if (m < 60) return QString::number(m) + QStringLiteral(" phút");
    // From one hour on the rest is shown in minutes: 3900000 ms is 65 whole minutes, h is 1 and
    // the label reads "1g 5p".
    const qint64 h = elapsedMs / 3600000;
    return QString::number(h) + QStringLiteral("g ") + QString::number(m - 60 * h) + QStringLiteral("p");
}

// Works on whole minutes. A ticket in dangLam starts at caution and never shows the calm colour of
// a fresh waiting one, but from 10 minutes on both follow the same steps.
QColor waitColor(const QString &status, qint64 elapsedMs) {
    const qint64 m = wholeMinutes(elapsedMs);
    if (status == kitchen_status::xong) return Palette::positiveBright;
    if (status == kitchen_status::dangLam) return m < 10 ? Palette::caution : m < 20 ? Palette::hotBright : Palette::alert;
    return m < 5 ? Palette::positiveBright : m < 10 ? Palette::caution : m < 20 ? Palette::hotBright : Palette::alert;
}

// Builds one base text from the kitchen note, else the note, else the modifiers, then appends the
// line's own notes. With no modifiers, a kitchen note "ít cay" and a guest note "dị ứng tôm" print
// as "ít cay | dị ứng tôm".
std::optional<QString> printNote(const KitchenTicketItemModel &item) {
    QString base;
    const QString modifiers = printedList(itemModifiers(item), item.quantity);
    if (item.kitchenNote && !item.kitchenNote->isEmpty()) {
        const QString kitchenNote = itemKitchenNote(item);
        // The kitchen's own note keeps the line's modifiers in front of it.
        if (kitchenNote.isEmpty() && !item.kitchenNote->trimmed().startsWith(QLatin1Char('[')))
            base = *item.kitchenNote;
        else if (kitchenNote.isEmpty())
            base = modifiers.isEmpty() ? printedText(*item.kitchenNote, item.quantity) : modifiers;
        else
            base = modifiers.isEmpty() ? *item.kitchenNote : modifiers + QStringLiteral(", ") + *item.kitchenNote;
    } else if (item.note && !item.note->isEmpty()) {
        base = printedText(*item.note, item.quantity);
        // The modifiers go in front unless the note already spells them out, which would print
        // them twice.
        if (!modifiers.isEmpty() && !base.contains(modifiers)) base = modifiers + QStringLiteral(", ") + base;
    } else {
        base = modifiers;
    }
    // The line's own notes (an allergy, say) always reach the cook: the guest's, and the one a
    // send writes as the free note.
    const auto append = [&base](const QString &own) {
        // The test is by substring: a note already contained in the text is not repeated, and a
        // blank one adds no separator.
        if (!own.trimmed().isEmpty() && !base.contains(own)) base = base.isEmpty() ? own : base + QStringLiteral(" | ") + own;
    };
    append(item.note.value_or(QString()));
    append(item.freeNote.value_or(QString()).trimmed());
    // No text at all is reported as nullopt, not as an empty string.
    if (base.isEmpty()) return std::nullopt;
    return base;
}

BillData kitchenTicketBill(const TicketWithItems &entry, const QString &shopName) {
    const KitchenTicketModel &t = entry.ticket;
    BillData bill;
    bill.shopName = shopName;
    bill.orderNumber = t.id.left(8).toUpper();
    bill.createdAt = QDateTime::fromMSecsSinceEpoch(t.sentAt).toLocalTime();
    bill.tableLabel = t.tableLabel ? *t.tableLabel : QStringLiteral("Mang về");
    for (const KitchenTicketItemModel &i : entry.items) {
        // Cancelled lines are left off the paper, so a fully cancelled ticket gives a bill without
        // items.
        if (i.isCancelled) continue;
        BillItem line;
        line.name = i.productName;
        // The fraction is cut off, not rounded: 2.5 prints as 2.
        line.qty = int(std::trunc(i.quantity));
        line.unitPrice = 0;
        line.note = printNote(i);
        line.stationCode = QStringLiteral("bep_nong");
        bill.items.append(line);
    }
    if (t.note && !t.note->isEmpty()) {
        bill.note = t.note;
        bill.staffName = t.note;
    }
    bill.billType = BillType::kitchen;
    return bill;
}

// Unlike the printed note, a topping chip carries its count even when it is 1.
QList<ModifierChip> modifierChips(const KitchenTicketItemModel &item) {
    QList<ModifierChip> chips;
    for (const QJsonValue &e : itemModifiers(item)) {
        if (e.isObject()) {
            const QJsonObject o = e.toObject();
            const QJsonValue name = o.value(QStringLiteral("name"));
            if (o.value(QStringLiteral("type")).toString() == QLatin1String("topping")) {
                // A missing name is replaced by an empty string, since jsonText would otherwise
                // write "null" on the chip.
                chips.append({jsonText(name.isUndefined() ? QJsonValue(QString()) : name) + QStringLiteral(" x") +
                                  QString::number(modifierQty(o, item.quantity)),
                              true});
                continue;
            }
            if (name.isString()) {
                chips.append({name.toString(), false});
                continue;
            }
        }
        // Reached by plain entries and by objects without a usable name; those objects show as
        // compact JSON.
        chips.append({jsonText(e), false});
    }
    return chips;
}

KitchenStats computeKitchenStats(const QList<KitchenTicketModel> &tickets, const QDateTime &nowLocal) {
    // Midnight is taken in the time zone of nowLocal, so the day starts where the caller's clock
    // says it does.
    const qint64 start = QDateTime(nowLocal.date(), QTime(0, 0), nowLocal.timeZone()).toMSecsSinceEpoch();
    KitchenStats s;
    QList<double> durations;
    for (const KitchenTicketModel &t : tickets) {
        if (t.sentAt < start) continue;
        ++s.totalCount;
        if (t.status == kitchen_status::xong) {
            ++s.doneCount;
            // The time runs from sending to completion, so waiting counts too: sent at 10:00 and
            // done at 10:12 gives 12. startedAt is required but not measured, so there can be
            // fewer durations than done tickets.
            if (t.startedAt && t.doneAt) durations.append(double(*t.doneAt - t.sentAt) / 60000.0);
        } else if (t.status == kitchen_status::huy) {
            ++s.cancelledCount;
        } else if (t.status == kitchen_status::cho || t.status == kitchen_status::dangLam) {
            ++s.inProgressCount;
        }
    }
    // Without durations the three figures stay at 0, which also avoids dividing by zero.
    if (!durations.isEmpty()) {
        double sum = 0;
        for (double d : durations) sum += d;
        s.avgMinutes = sum / durations.size();
        s.fastestMinutes = *std::min_element(durations.begin(), durations.end());
        s.slowestMinutes = *std::max_element(durations.begin(), durations.end());
    }
    return s;
}

QString statMinutes(double minutes, int doneCount) {
    if (doneCount <= 0) return QStringLiteral("--");
    return QString::number(minutes, 'f', 1) + QStringLiteral(" phút");
}

double completionRate(int doneCount, int outOf) { return outOf == 0 ? 0.0 : double(doneCount) / double(outOf); }

QColor completionColor(double rate) {
    if (rate >= 0.8) return Palette::positiveBright;
    if (rate >= 0.5) return Palette::caution;
    return Palette::alert;
}

// Rounds down: 5 of 7 is 0.714 and shows "71%", and 0.996 shows "99%".
QString completionPercent(double rate) {
    // The small allowance keeps 0.29 (28.999... in binary) at 29.
    return QString::number(qint64(std::floor(rate * 100.0 + 1e-9))) + QStringLiteral("%");
}

// Remembers waiting tickets by id, so each is announced at most once while it stays in the lists.
// A ticket that was already waiting when the screen opened becomes known without a signal.
bool NewTicketDetector::receive(const QList<TicketWithItems> &list) {
    bool signal = false;
    QSet<QString> present;
    for (const TicketWithItems &t : list) present.insert(t.ticket.id);
    QSet<QString> fresh;
    for (const TicketWithItems &t : list)
        if (t.ticket.status == kitchen_status::cho && !m_known.contains(t.ticket.id)) {
            fresh.insert(t.ticket.id);
            if (t.ticket.sentAt >= m_mountedAtMs) signal = true;
        }
    m_known.unite(fresh);
    // Forgets ids that left the list, which keeps the set small. If such a ticket comes back
    // waiting, it counts as new again.
    m_known.intersect(present);
    return signal;
}

// lateIds is built afresh on each run, while alarmDue is raised at most once per ticket because
// m_alarmed remembers it.
OverdueCheck::Result OverdueCheck::run(const QList<TicketWithItems> &list, qint64 nowMs) {
    Result r;
    for (const TicketWithItems &t : list) {
        const KitchenTicketModel &k = t.ticket;
        if (k.status != kitchen_status::cho && k.status != kitchen_status::dangLam) continue;
        if (double(nowMs - k.sentAt) / 60000.0 < 30) continue;
        r.lateIds.insert(k.id);
        if (m_alarmed.contains(k.id)) continue;
        m_alarmed.insert(k.id);
        // 1800000 ms are the 30 minutes of the limit. A ticket that crossed it before the screen
        // opened raises no alarm: with an opening at 12:00, one sent at 11:20 stays silent and one
        // sent at 11:40 sounds.
        if (k.sentAt + 1800000 >= m_mountedAtMs) r.alarmDue = true;
    }
    return r;
}

int pendingToday(const QList<TicketWithItems> &list, const QDateTime &nowLocal) {
    const qint64 start = QDateTime(nowLocal.date(), QTime(0, 0), nowLocal.timeZone()).toMSecsSinceEpoch();
    int n = 0;
    // The condition adds 1 or 0 to the count.
    for (const TicketWithItems &t : list) n += t.ticket.status == kitchen_status::cho && t.ticket.sentAt >= start;
    return n;
}

}  // namespace kitchen
