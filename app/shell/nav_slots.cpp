/*
 * Keeps the device's choice of four bottom-bar tabs and works out which four the bar shows for a
 * member. The notifier reads the saved text in build and rewrites it in updateSlot; m_customized
 * tells a real choice from the defaults. compute takes that flag and the list as arguments, drops
 * tabs the member may not open, and ends in padNavSlots to reach exactly four.
 */
#include "shell/nav_slots.h"

#include <QDebug>
#include <QStringList>
#include <algorithm>

#include "core/services/app_services.h"
#include "core/storage/preferences.h"

namespace {

QList<int> sortedTabs(const QSet<int> &tabs) {
    QList<int> out(tabs.begin(), tabs.end());
    std::sort(out.begin(), out.end());
    return out;
}

QString joinSlots(const QList<int> &tabs) {
    QStringList parts;
    for (int t : tabs) parts << QString::number(t);
    return parts.join(QLatin1Char(','));
}

}  // namespace

const QString NavSlotsNotifier::kPreferenceKey = QStringLiteral("nav_slots_v2");
const QList<int> NavSlotsNotifier::kDefaultSlots{0, 1, 2, 11};
const QList<int> NavSlots::kPriority{0, 1, 7, 2, 8, 3, 5, 11, 4, 9, 10, 12, 13, 14, 6};

const AsyncNotifierProvider<NavSlotsNotifier> navSlotsProvider{QStringLiteral("navSlotsProvider")};

QCoro::Task<QList<int>> NavSlotsNotifier::build(Ref &ref) {
    m_preferences = appServices(ref).preferencesPtr();
    const std::optional<QString> saved = m_preferences->getString(kPreferenceKey);
    if (saved) {
        QList<int> tabs;
        for (const QString &piece : saved->split(QLatin1Char(','))) {
            bool ok = false;
            const int tab = piece.trimmed().toInt(&ok);
            if (ok) tabs << tab;
        }
        // Pieces that are not numbers were dropped above, so "0,1,x,2" yields three tabs and falls
        // through to the defaults, with m_customized still false.
        if (tabs.size() == 4) {
            m_customized = true;
            co_return tabs;
        }
    }
    co_return kDefaultSlots;
}

QCoro::Task<> NavSlotsNotifier::updateSlot(int index, int tab, std::optional<QList<int>> currentSlots) {
    QList<int> base;
    // Before the first choice the state holds the defaults, which can differ from the bar, so the
    // edit starts from the tabs shown. Later the stored list wins, because the shown one may have
    // lost tabs to the role filter.
    if (!m_customized && currentSlots) {
        base = *currentSlots;
    } else if (const QList<int> *value = state().valueOrNull()) {
        base = *value;
    } else {
        base = kDefaultSlots;
    }
    if (index < 0 || index >= base.size()) co_return;
    base[index] = tab;
    m_customized = true;
    // The state changes before the write, so a failed save is logged but the new slot still shows.
    setState(AsyncValue<QList<int>>::data(base));
    if (!m_preferences || !m_preferences->setString(kPreferenceKey, joinSlots(base)))
        qDebug().noquote() << "[NavSlots] could not save" << kPreferenceKey;
}

QList<int> padNavSlots(const QList<int> &kept, const QSet<int> &primary, const QSet<int> &secondary) {
    QList<int> out = kept;
    for (const QSet<int> *set : {&primary, &secondary}) {
        for (int tab : sortedTabs(*set)) {
            if (out.size() >= 4) break;
            if (!out.contains(tab)) out << tab;
        }
    }
    // Callers always pass a set with a tab; home keeps the bar whole should one ever not.
    if (out.isEmpty()) out << 0;
    while (out.size() < 4) out << out.first();
    return out.mid(0, 4);
}

QList<int> NavSlots::compute(const QSet<int> &allowed, const QSet<int> &enabled, bool isCustomized,
                             const std::optional<QList<int>> &saved, bool isStaff) {
    static const QList<int> kFallback{0, 1, 2, 6};
    QList<int> candidates;
    if (isCustomized) {
        candidates = saved.value_or(kFallback);
    } else {
        for (int tab : kPriority) {
            if (candidates.size() >= 4) break;
            if (enabled.contains(tab)) candidates << tab;
        }
    }
    QList<int> visible;
    for (int tab : candidates) {
        if (allowed.contains(tab)) visible << tab;
    }
    // Staff who cannot open the whole fallback get a row built around tabs 0, 13 and 6. With
    // allowed {0, 3, 6, 13}, visible is 0, 6; first becomes 3 and the bar reads 0, 3, 13, 6. If no
    // other tab is allowed, first stays 1 and the filter below drops it.
    if (isStaff && visible.size() < 4 && candidates == kFallback) {
        int first = 1;
        for (int tab : sortedTabs(allowed)) {
            if (tab != 0 && tab != 6 && tab != 13) {
                first = tab;
                break;
            }
        }
        QList<int> kept;
        for (int tab : QList<int>{0, first, 13, 6}) {
            if (allowed.contains(tab)) kept << tab;
        }
        return padNavSlots(kept, allowed);
    }
    return padNavSlots(visible, isCustomized ? allowed : enabled, allowed);
}
