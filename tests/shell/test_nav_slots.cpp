/*
 * Checks how the four navigation slots are chosen, first through plain function calls and then
 * through the provider and its stored preference. The padding and slotsOfOneBuild tables pass
 * allowed and enabled tabs as sets to padNavSlots and NavSlots::compute and compare the result in
 * exact order. The preference tests each build their own in-memory root, so a value stored by one
 * cannot reach another. A change to the fill order or to kPriority therefore shows up here as
 * failing rows.
 */
#include <QtTest>

#include "core/providers/container/provider_container.h"
#include "core/services/app_services.h"
#include "core/storage/in_memory_credential_store.h"
#include "core/storage/in_memory_preferences.h"
#include "core/storage/preferences.h"
#include "shell/nav_slots.h"
#include "core/providers/shell_tabs.h"

namespace {

using Tabs = QList<int>;
// Drops the order of the list, so the order in an expected result comes from the code under test:
// 13, 6, 0, 5 goes in as a set and is taken as 0, 5, 6.
QSet<int> set(const Tabs &t) { return QSet<int>(t.begin(), t.end()); }

const Tabs kWaiter{0, 6, 7, 8, 13};
const Tabs kCashier{0, 1, 5, 6, 7, 13, 14};
const Tabs kAll{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};

// A root whose preferences the test reads, with its container.
struct Prefs {
    std::shared_ptr<InMemoryPreferences> prefs = std::make_shared<InMemoryPreferences>();
    // The member order matters: prefs has to exist before it is handed over here, and the
    // container, declared last, is destroyed before the services installed in it.
    AppServices services{partsWith(prefs)};
    ScopedProviderContainer container;
    Prefs() { installAppServices(container.get(), services); }

    static AppServices::Parts partsWith(std::shared_ptr<InMemoryPreferences> prefs) {
        AppServices::Parts parts;
        parts.settings = InstallationSettings(InstallationSettings::Values{});
        parts.preferences = std::move(prefs);
        parts.credentials = std::make_shared<InMemoryCredentialStore>();
        return parts;
    }
};

}  // namespace

// Lets the optional list travel through the QVariant-based test table. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(std::optional<QList<int>>)

class TestNavSlots : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void padding_data() {
        QTest::addColumn<Tabs>("kept");
        QTest::addColumn<Tabs>("primary");
        QTest::addColumn<Tabs>("secondary");
        QTest::addColumn<Tabs>("expected");
        QTest::newRow("four kept stay as they are") << Tabs{9, 1, 2, 3} << kAll << Tabs{} << Tabs{9, 1, 2, 3};
        QTest::newRow("more than four are cut") << Tabs{1, 2, 3, 4, 5} << Tabs{} << Tabs{} << Tabs{1, 2, 3, 4};
        QTest::newRow("primary in ascending order") << Tabs{1} << Tabs{13, 6, 0, 5} << Tabs{} << Tabs{1, 0, 5, 6};
        QTest::newRow("secondary after primary") << Tabs{0} << Tabs{0, 6} << Tabs{14, 2} << Tabs{0, 6, 2, 14};
        // After 0, 6, 13 both sets hold nothing new, so the fourth slot repeats the first tab
        // rather than staying empty.
        QTest::newRow("no duplicates") << Tabs{0, 6} << Tabs{0, 6, 13} << Tabs{0, 6, 13} << Tabs{0, 6, 13, 0};
        QTest::newRow("first tab repeated") << Tabs{13} << Tabs{13} << Tabs{} << Tabs{13, 13, 13, 13};
        QTest::newRow("nothing at all gives home") << Tabs{} << Tabs{} << Tabs{} << Tabs{0, 0, 0, 0};
    }
    void padding() {
        QFETCH(Tabs, kept);
        QFETCH(Tabs, primary);
        QFETCH(Tabs, secondary);
        QFETCH(Tabs, expected);
        QCOMPARE(padNavSlots(kept, set(primary), set(secondary)), expected);
    }

    void slotsOfOneBuild_data() {
        QTest::addColumn<Tabs>("allowed");
        QTest::addColumn<Tabs>("enabled");
        QTest::addColumn<bool>("customized");
        QTest::addColumn<std::optional<QList<int>>>("saved");
        QTest::addColumn<bool>("staff");
        QTest::addColumn<Tabs>("expected");
        using S = std::optional<QList<int>>;
        QTest::newRow("owner, every module on") << kAll << kAll << false << S() << false << Tabs{0, 1, 7, 2};
        // Tabs 7 and 8 are off, so walking kPriority takes 0 and 1, skips 7, takes 2, skips 8 and
        // takes 3.
        QTest::newRow("owner, four modules on") << kAll << Tabs{0, 1, 2, 3, 5, 6} << false << S() << false
                                                << Tabs{0, 1, 2, 3};
        // For staff a saved 0,1,2,6 does not count as a choice. Keeping its allowed tabs and
        // padding would give 0, 6, 7, 8 instead. Tab 8 is open to the waiter and precedes 13 in
        // kPriority, yet it is left out, so a plain walk of kPriority does not give this row
        // either.
        QTest::newRow("customised 0,1,2,6 for a waiter") << kWaiter << kWaiter << true << S(Tabs{0, 1, 2, 6}) << true
                                                         << Tabs{0, 7, 13, 6};
        QTest::newRow("customised but not loaded counts as 0,1,2,6") << kWaiter << kWaiter << true << S() << true
                                                                     << Tabs{0, 7, 13, 6};
        // Three open tabs cannot fill four slots, so the first one, 0, comes again at the end.
        QTest::newRow("custom role opening no module") << Tabs{0, 6, 13} << Tabs{0, 6, 13} << true
                                                       << S(Tabs{0, 1, 2, 6}) << true << Tabs{0, 13, 6, 0};
        // Only 1 survives, since the cashier has no 9, 2 or 3. The gaps are then filled in
        // ascending order with 0, 5, 6, not in kPriority order.
        QTest::newRow("customised 9,1,2,3 for a cashier") << kCashier << kCashier << true << S(Tabs{9, 1, 2, 3})
                                                          << true << Tabs{1, 0, 5, 6};
        // Tab 8 is allowed but switched off, and the four enabled tabs are just enough to keep it
        // out.
        QTest::newRow("kitchen member, kitchen module off") << Tabs{0, 1, 6, 8, 13} << Tabs{0, 1, 6, 13} << false
                                                            << S() << true << Tabs{0, 1, 13, 6};
        QTest::newRow("switched-off tab only among the allowed filler")
            << kCashier << Tabs{0, 1, 5, 6, 13} << false << S() << true << Tabs{0, 1, 5, 13};
        // The same list as in the waiter's row, but with staff false it is taken as a real choice
        // and stays as it is.
        QTest::newRow("a manager's 0,1,2,6 is kept") << kAll << kAll << true << S(Tabs{0, 1, 2, 6}) << false
                                                     << Tabs{0, 1, 2, 6};
    }
    void slotsOfOneBuild() {
        QFETCH(Tabs, allowed);
        QFETCH(Tabs, enabled);
        QFETCH(bool, customized);
        QFETCH(std::optional<QList<int>>, saved);
        QFETCH(bool, staff);
        QFETCH(Tabs, expected);
        QCOMPARE(NavSlots::compute(set(allowed), set(enabled), customized, saved, staff), expected);
    }

    void savedPreference_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<Tabs>("expected");
        QTest::addColumn<bool>("customized");
        QTest::newRow("four integers") << "0,1,7,2" << Tabs{0, 1, 7, 2} << true;
        // The piece that is no number is dropped before counting, which leaves exactly four. Any
        // other count gives the default 0,1,2,11 and leaves the slots not customised.
        QTest::newRow("five pieces, one not a number") << "0,1,2,x,3" << Tabs{0, 1, 2, 3} << true;
        QTest::newRow("no range or duplicate check") << "99,1,1,-3" << Tabs{99, 1, 1, -3} << true;
        QTest::newRow("three integers") << "0,1,2" << Tabs{0, 1, 2, 11} << false;
        QTest::newRow("five integers") << "0,1,2,3,4" << Tabs{0, 1, 2, 11} << false;
        QTest::newRow("empty") << "" << Tabs{0, 1, 2, 11} << false;
    }
    void savedPreference() {
        QFETCH(QString, stored);
        QFETCH(Tabs, expected);
        QFETCH(bool, customized);
        Prefs p;
        // Stored before the provider is first read, so that its first value already comes from
        // this string.
        p.prefs->setString("nav_slots_v2", stored);
        ScopedProviderContainer &container = p.container;
        QCOMPARE(container->read(navSlotsProvider).value(), expected);
        QCOMPARE(container->notifier(navSlotsProvider).isCustomized(), customized);
    }

    void noPreferenceIsNotCustomised() {
        Prefs p;
        ScopedProviderContainer &container = p.container;
        QCOMPARE(container->read(navSlotsProvider).value(), (Tabs{0, 1, 2, 11}));
        QVERIFY(!container->notifier(navSlotsProvider).isCustomized());
    }

    void firstChangeStartsFromTheSlotsShown() {
        Prefs p;
        ScopedProviderContainer &container = p.container;
        auto &notifier = container->notifier(navSlotsProvider);
        // The shown list differs from the provider's own 0,1,2,11. Putting 5 at index 2 gives
        // 0,1,5,2 from the shown list, where the provider's value would have given 0,1,5,11.
        notifier.updateSlot(2, 5, Tabs{0, 1, 7, 2});
        QCOMPARE(container->read(navSlotsProvider).value(), (Tabs{0, 1, 5, 2}));
        QCOMPARE(p.prefs->getString("nav_slots_v2"), std::optional<QString>("0,1,5,2"));
        QVERIFY(notifier.isCustomized());
        // Later changes start from the saved list, not from what a caller shows.
        notifier.updateSlot(0, 9, Tabs{3, 3, 3, 3});
        QCOMPARE(container->read(navSlotsProvider).value(), (Tabs{9, 1, 5, 2}));
        QCOMPARE(p.prefs->getString("nav_slots_v2"), std::optional<QString>("9,1,5,2"));
    }

    void changeWithoutShownSlotsStartsFromTheValue() {
        Prefs p;
        ScopedProviderContainer &container = p.container;
        // With no shown list the change applies to the default 0,1,2,11, so only the last entry
        // turns into 6.
        container->notifier(navSlotsProvider).updateSlot(3, 6, std::nullopt);
        QCOMPARE(container->read(navSlotsProvider).value(), (Tabs{0, 1, 2, 6}));
    }

    // Holds each tab of kAll exactly once, with 6 last. Its first four entries are what an owner
    // with every module on gets.
    void priorityOrder() { QCOMPARE(NavSlots::kPriority, (Tabs{0, 1, 7, 2, 8, 3, 5, 11, 4, 9, 10, 12, 13, 14, 6})); }
};

QTEST_GUILESS_MAIN(TestNavSlots)
#include "test_nav_slots.moc"
