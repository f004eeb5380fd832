#pragma once

#include <QList>
#include <QSet>
#include <memory>
#include <optional>

#include "core/providers/container/async_notifier_provider.h"

class Preferences;

// The four tabs of the phone layout's bottom bar. A member's own choice is kept on the device in
// the root's preference "nav_slots_v2" ("0,1,7,2"), shared by every user and store of the
// device.
class NavSlotsNotifier : public AsyncNotifier<QList<int>> {
public:
    static const QString kPreferenceKey;
    static const QList<int> kDefaultSlots;  // 0, 1, 2, 11

    QCoro::Task<QList<int>> build(Ref &ref) override;
    // Puts `tab` at `index` (0 to 3) and saves the four; the first change while not customised
    // starts from `currentSlots` (what the bar showed), later ones from the saved list.
    QCoro::Task<> updateSlot(int index, int tab, std::optional<QList<int>> currentSlots);

    bool isCustomized() const { return m_customized; }

private:
    bool m_customized = false;
    std::shared_ptr<Preferences> m_preferences;
};

extern const AsyncNotifierProvider<NavSlotsNotifier> navSlotsProvider;

// Exactly four tabs: `kept` in its order, then the tabs of `primary` and then of `secondary` in
// ascending order until there are four, then the first tab repeated.
QList<int> padNavSlots(const QList<int> &kept, const QSet<int> &primary, const QSet<int> &secondary = {});

class NavSlots {
public:
    NavSlots() = delete;

    // The automatic priority of tabs for members without a choice of their own.
    static const QList<int> kPriority;

    // The bar's four slots for one build of the shell. `saved` is the notifier's value (none while
    // it has none); `isStaff` is false for an owner flag and the exact role texts "owner" and
    // "manager".
    static QList<int> compute(const QSet<int> &allowed, const QSet<int> &enabled, bool isCustomized,
                              const std::optional<QList<int>> &saved, bool isStaff);
};
