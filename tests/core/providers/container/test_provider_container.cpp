/*
 * Checks a container that creates provider values on first read, records what each build watched
 * and rebuilds when that changes. Providers are global constants holding only a recipe; the values
 * live in the container, so tests make containers of their own. Globals count builds and
 * disposals, and init clears the counts that several tests use. Timed tasks run on a test clock,
 * set up before the container and moved forward by hand, so loading, data and error states are
 * seen without real waiting.
 */
#include <QtTest>

#include "core/providers/container/async_notifier_provider.h"
#include "core/providers/container/family_provider.h"
#include "core/providers/container/future_provider.h"
#include "core/providers/container/notifier_provider.h"
#include "core/providers/container/provider_container.h"
#include "core/providers/container/provider_scope.h"
#include "core/providers/container/provider_view.h"
#include "core/providers/container/state_provider.h"
#include "core/providers/container/stream_provider.h"
#include "core/utils/app_error.h"
#include "core/clock/clock.h"
#include "core/utils/async_tools.h"

using namespace std::chrono_literals;

namespace {

// Counts builds per provider so a test can tell "created once" from "rebuilt".
QHash<QString, int> g_builds;
// value() gives 0 for a provider not built yet and adds no entry, which operator[] would do.
int builds(const QString &name) { return g_builds.value(name); }

inline const StateProvider<int> counterProvider{"counter", [](Ref &) {
                                                     ++g_builds["counter"];
                                                     return 0;
                                                 }};
inline const Provider<int> doubledProvider{"doubled", [](Ref &ref) {
                                               ++g_builds["doubled"];
                                               return ref.watch(counterProvider) * 2;
                                           }};
inline const Provider<QString> labelProvider{"label", [](Ref &ref) {
                                                 ++g_builds["label"];
                                                 return QStringLiteral("x=%1").arg(ref.watch(doubledProvider));
                                             }};
// Forms a diamond with doubled over counter, joined again in sum. For a counter of 2 the sum is 4
// + 6 = 10; a half-updated mix would show as 4 or 6.
inline const Provider<int> tripledProvider{"tripled", [](Ref &ref) { return ref.watch(counterProvider) * 3; }};
inline const Provider<int> sumProvider{"sum", [](Ref &ref) {
                                           ++g_builds["sum"];
                                           return ref.watch(doubledProvider) + ref.watch(tripledProvider);
                                       }};
// read() takes the value without creating a dependency, so the result stays at 100 after counter
// has changed.
inline const Provider<int> readsCounterProvider{"readsCounter", [](Ref &ref) {
                                                    ++g_builds["readsCounter"];
                                                    return ref.read(counterProvider) + 100;
                                                }};

int g_disposed = 0;
// The value is the number of the build itself, so a test can tell from the value alone whether it
// got the first build or a later one.
inline const Provider<int> disposableProvider{"disposable", [](Ref &ref) {
                                                  ++g_builds["disposable"];
                                                  ref.onDispose([] { ++g_disposed; });
                                                  return builds("disposable");
                                              }};
// Adds to the same g_disposed as the provider above. AutoDispose lets the container drop it once
// nothing watches it, while counter, which it watches, stays.
inline const Provider<int> autoProvider{"auto",
                                        [](Ref &ref) {
                                            ++g_builds["auto"];
                                            ref.onDispose([] { ++g_disposed; });
                                            return ref.watch(counterProvider);
                                        },
                                        ProviderLifetime::AutoDispose};

inline const FamilyProvider<QString, QString> greetingProvider{"greeting", [](Ref &, const QString &name) {
                                                                   ++g_builds["greeting"];
                                                                   return QStringLiteral("Chào ") + name;
                                                               }};

// A task the test finishes by hand, so loading, data and error are seen one after another.
struct Gate {
    std::function<void()> open;
    // Looked at after the sleep, so it has to be set before the clock reaches the end of that
    // second.
    bool fail = false;
};
Gate g_gate;
inline const FutureProvider<int> slowProvider{"slow", [](Ref &ref) -> QCoro::Task<int> {
                                                  ++g_builds["slow"];
                                                  // Watched before the first co_await, so the
                                                  // dependency is in place while the task sleeps and
                                                  // base belongs to this run. A run started with
                                                  // counter at 0 still computes 1 after counter has
                                                  // become 10.
                                                  const int base = ref.watch(counterProvider);
                                                  co_await sleepFor(1s);
                                                  if (g_gate.fail) throw AppException(QStringLiteral("Mất kết nối"));
                                                  co_return base + 1;
                                              }};
inline const FutureProvider<int> instantProvider{"instant", [](Ref &) -> QCoro::Task<int> { co_return 7; }};

QString g_lateOutcome;
// The outcome goes to a global because the build is dropped before its task ends, so the
// provider's own state could not show what happened.
inline const FutureProvider<int> lateRefProvider{"lateRef", [](Ref &ref) -> QCoro::Task<int> {
                                                     co_await sleepFor(1s);
                                                     try {
                                                         ref.read(counterProvider);
                                                         g_lateOutcome = QStringLiteral("used");
                                                     } catch (const StateError &) {
                                                         g_lateOutcome = QStringLiteral("refused");
                                                     }
                                                     co_return 0;
                                                 }};

// Points to a controller local to the stream test. It has to be set before ticker is built, since
// the build dereferences it.
StreamController<int> *g_source = nullptr;
int g_streamsTaken = 0;
inline const StreamProvider<int> tickerProvider{"ticker", [](Ref &ref) {
                                                    // The value is not used; the watch is there so that
                                                    // a change of counter makes the container take a new
                                                    // stream.
                                                    ref.watch(counterProvider);
                                                    ++g_streamsTaken;
                                                    return g_source->stream();
                                                }};

class TabNotifier : public Notifier<int> {
public:
    int build(Ref &) override { return 0; }
    void select(int index) { setState(index); }
};
inline const NotifierProvider<TabNotifier> tabProvider{"tab"};

// build() supplies the first value after a second of loading; replace() then sets a finished data
// state directly, with no new load.
class SlotsNotifier : public AsyncNotifier<QList<int>> {
public:
    QCoro::Task<QList<int>> build(Ref &) override {
        co_await sleepFor(1s);
        co_return QList<int>{0, 1, 2, 6};
    }
    void replace(QList<int> tabs) { setState(AsyncValue<QList<int>>::data(std::move(tabs))); }
};
inline const AsyncNotifierProvider<SlotsNotifier> slotsProvider{"slots"};

// Declared ahead because the lambda of A names B before B is defined. Neither lambda runs during
// initialisation; the cycle is met only when a container reads one of them.
extern const Provider<int> cycleAProvider;
extern const Provider<int> cycleBProvider;
inline const Provider<int> cycleAProvider{"cycleA", [](Ref &ref) { return ref.watch(cycleBProvider); }};
inline const Provider<int> cycleBProvider{"cycleB", [](Ref &ref) { return ref.watch(cycleAProvider); }};

}  // namespace

class TestProviderContainer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QTest calls this before each test function. g_streamsTaken, g_source and g_lateOutcome are
    // not covered here; the tests that use them set them up themselves.
    void init() {
        g_builds.clear();
        g_disposed = 0;
        g_gate = {};
    }

    void providersAreCreatedOnFirstReadOnly() {
        ProviderContainer c;
        QVERIFY(!c.exists(doubledProvider));
        QCOMPARE(builds("doubled"), 0);
        QCOMPARE(c.read(doubledProvider), 0);
        QVERIFY(c.exists(doubledProvider));
        QVERIFY(c.exists(counterProvider));  // created because doubled watches it
        c.read(doubledProvider);
        QCOMPARE(builds("doubled"), 1);
    }

    void eachContainerHasItsOwnState() {
        ProviderContainer a, b;
        a.set(counterProvider, 5);
        QCOMPARE(a.read(counterProvider), 5);
        QCOMPARE(b.read(counterProvider), 0);
    }

    void watchedChangeRebuildsTheWholeChainOnNextRead() {
        ProviderContainer c;
        QCOMPARE(c.read(labelProvider), QStringLiteral("x=0"));
        // Leaves label out of date without running it. The next read of label brings doubled up to
        // date first: 3 x 2 = 6.
        c.set(counterProvider, 3);
        QCOMPARE(builds("label"), 1);  // nothing listens: rebuilt lazily
        QCOMPARE(c.read(labelProvider), QStringLiteral("x=6"));
        QCOMPARE(builds("doubled"), 2);
        QCOMPARE(builds("label"), 2);
    }

    void diamondRebuildsTheJoiningProviderOncePerChange() {
        ProviderContainer c;
        QList<int> shown;
        // The view runs its function once on construction, hence the leading 0. After the change,
        // sum must see both of its inputs updated; a rebuild after the first alone would put a
        // wrong value such as 4 + 0 in the list and raise the build count to 3.
        ProviderView view([&](Ref &ref) { shown << ref.watch(sumProvider); }, c);
        c.set(counterProvider, 2);
        QCOMPARE(shown, QList<int>({0, 10}));
        QCOMPARE(builds("sum"), 2);
    }

    void readWithoutWatchDoesNotRebuild() {
        ProviderContainer c;
        QCOMPARE(c.read(readsCounterProvider), 100);
        c.set(counterProvider, 4);
        QCOMPARE(c.read(readsCounterProvider), 100);
        QCOMPARE(builds("readsCounter"), 1);
    }

    void settingAnEqualValueNotifiesNobody() {
        ProviderContainer c;
        int calls = 0;
        auto sub = c.listen(doubledProvider, [&](const int &, const int &) { ++calls; });
        // Counter already is 0, so the change stops here and doubled is not even rebuilt.
        c.set(counterProvider, 0);
        QCOMPARE(calls, 0);
        QCOMPARE(builds("doubled"), 1);
    }

    void listenGetsPreviousAndNextUntilClosed() {
        ProviderContainer c;
        QList<QPair<int, int>> seen;
        // Listening builds the provider but does not call back for the value it finds. Counter 1
        // then gives the pair (0, 2) and counter 5 gives (2, 10).
        auto sub = c.listen(doubledProvider, [&](const int &prev, const int &next) { seen.append({prev, next}); });
        c.set(counterProvider, 1);
        c.set(counterProvider, 5);
        QCOMPARE(seen, (QList<QPair<int, int>>{{0, 2}, {2, 10}}));
        sub.close();
        c.set(counterProvider, 6);
        QCOMPARE(seen.size(), 2);
    }

    void viewRebuildsWhenAWatchedProviderChanges() {
        ProviderContainer c;
        QStringList shown;
        ProviderView view([&](Ref &ref) { shown << ref.watch(labelProvider); }, c);
        c.set(counterProvider, 2);
        c.set(counterProvider, 2);  // same value: no rebuild
        QCOMPARE(shown, QStringList({"x=0", "x=4"}));
        QCOMPARE(view.buildCount(), 2);
    }

    void viewStopsFollowingProvidersItNoLongerWatches() {
        ProviderContainer c;
        bool useCounter = true;
        int builds = 0;
        ProviderView view(
            [&](Ref &ref) {
                ++builds;
                if (useCounter) ref.watch(counterProvider);
                else ref.watch(tabProvider);
            },
            c);
        // Flipping the flag rebuilds nothing by itself. The next change of counter still reaches
        // the view, and that run records its dependencies afresh, so counter is dropped and tab
        // takes its place.
        useCounter = false;
        c.set(counterProvider, 1);  // rebuild: now watches only the tab
        QCOMPARE(builds, 2);
        c.set(counterProvider, 2);
        QCOMPARE(builds, 2);
        c.notifier(tabProvider).select(3);
        QCOMPARE(builds, 3);
    }

    void invalidateRecomputesAndRunsDisposeOfTheOldBuild() {
        ProviderContainer c;
        QCOMPARE(c.read(disposableProvider), 1);
        // The old build's callback runs right away, while the new build waits for the next read
        // because nothing listens.
        c.invalidate(disposableProvider);
        QCOMPARE(g_disposed, 1);
        QCOMPARE(c.read(disposableProvider), 2);
        c.invalidate(greetingProvider(QStringLiteral("never read")));  // not created: nothing happens
        QVERIFY(!c.exists(greetingProvider(QStringLiteral("never read"))));
    }

    void invalidateOfAListenedProviderRebuildsAtOnce() {
        ProviderContainer c;
        QList<int> seen;
        auto sub = c.listen(disposableProvider, [&](const int &, const int &next) { seen << next; });
        c.invalidate(disposableProvider);
        QCOMPARE(seen, QList<int>({2}));
    }

    void disposeRunsCallbacksOnce() {
        {
            // The inner block ends the container's life before the last check. dispose() accounts
            // for the first build and the destructor for the second; running the first callback
            // again would give 3.
            ProviderContainer c;
            c.read(disposableProvider);
            c.dispose();
            QCOMPARE(g_disposed, 1);
            QVERIFY(!c.exists(disposableProvider));
            QCOMPARE(c.read(disposableProvider), 2);  // still usable: created afresh
        }
        QCOMPARE(g_disposed, 2);  // the destructor disposed the second build only
    }

    void autoDisposeDropsUnwatchedProvidersOnly() {
        ProviderContainer c;
        {
            ProviderView view([&](Ref &ref) { ref.watch(autoProvider); }, c);
            c.disposeUnwatched();
            QVERIFY(c.exists(autoProvider));
        }
        // The end of the view does not drop the provider at once. It leaves a posted check behind,
        // which runs only when events are sent, so without sendPostedEvents() the provider would
        // still exist.
        QVERIFY(c.exists(autoProvider));
        QCoreApplication::sendPostedEvents();  // the deferred check
        QVERIFY(!c.exists(autoProvider));
        QCOMPARE(g_disposed, 1);
        QVERIFY(c.exists(counterProvider));  // kept alive: not auto-dispose

        c.read(autoProvider);  // a bare read: dropped by the next check
        QVERIFY(c.exists(autoProvider));
        c.disposeUnwatched();
        QVERIFY(!c.exists(autoProvider));
        QCOMPARE(builds("auto"), 2);
    }

    void familiesKeepOneElementPerArgument() {
        ProviderContainer c;
        // The same argument gives the same object, so the value for An is found again on the third
        // read below and only two builds run.
        QCOMPARE(&greetingProvider(QStringLiteral("An")), &greetingProvider(QStringLiteral("An")));
        QVERIFY(&greetingProvider(QStringLiteral("An")) != &greetingProvider(QStringLiteral("Bình")));
        QCOMPARE(c.read(greetingProvider(QStringLiteral("An"))), QStringLiteral("Chào An"));
        QCOMPARE(c.read(greetingProvider(QStringLiteral("Bình"))), QStringLiteral("Chào Bình"));
        QCOMPARE(c.read(greetingProvider(QStringLiteral("An"))), QStringLiteral("Chào An"));
        QCOMPARE(builds("greeting"), 2);
        c.invalidate(greetingProvider(QStringLiteral("An")));
        c.read(greetingProvider(QStringLiteral("Bình")));
        QCOMPARE(builds("greeting"), 2);
    }

    void futureGoesFromLoadingToData() {
        ScopedTestClock clock;
        ProviderContainer c;
        QList<QString> states;
        auto sub = c.listen(slowProvider, [&](const AsyncValue<int> &, const AsyncValue<int> &next) {
            states << (next.isLoading() ? QStringLiteral("loading") : QString::number(next.value()));
        });
        QVERIFY(c.read(slowProvider).isLoading());
        clock->advance(1s);
        QCOMPARE(states, QStringList({"1"}));
        QCOMPARE(c.read(slowProvider).value(), 1);
    }

    void futureFailureBecomesItsErrorState() {
        ScopedTestClock clock;
        ProviderContainer c;
        g_gate.fail = true;
        c.read(slowProvider);
        clock->advance(1s);
        // The exception thrown inside the task does not escape from advance() or read(). It is
        // kept in the state, and value() throws it again with its type.
        const auto &state = c.read(slowProvider);
        QVERIFY(state.hasError());
        QVERIFY(!state.hasValue());
        QCOMPARE(state.errorText(), QStringLiteral("Exception: Mất kết nối"));
        QVERIFY_THROWS_EXCEPTION(AppException, state.value());
    }

    void futureRestartsOnChangeAndIgnoresTheStaleResult() {
        ScopedTestClock clock;
        ProviderContainer c;
        QList<int> values;
        auto sub = c.listen(slowProvider, [&](const AsyncValue<int> &, const AsyncValue<int> &next) {
            if (next.hasValue()) values << next.value();
        });
        // The first run sleeps from 0 to 1000 ms with base 0. The change at 500 ms starts a second
        // run with base 10, which ends at 1500 ms. The first result, 1, is ready at 1000 ms and
        // must be thrown away; only 11 is kept.
        clock->advance(500ms);
        c.set(counterProvider, 10);  // the first run (base 0) is still sleeping
        QVERIFY(c.read(slowProvider).isLoading());
        clock->advance(500ms);  // first run ends: ignored
        QCOMPARE(values, QList<int>());
        clock->advance(500ms);
        QCOMPARE(values, QList<int>({11}));
        QCOMPARE(builds("slow"), 2);
    }

    void futureThatNeedsNoWaitHasItsValueAtOnce() {
        ProviderContainer c;
        // The task never suspends, so it is finished within the read and no loading state is seen.
        QCOMPARE(c.read(instantProvider).value(), 7);
    }

    void streamHoldsTheLatestEventAndIsRetakenOnChange() {
        // Declared before the container, so it is destroyed after it and outlives the container's
        // subscription.
        StreamController<int> source;
        g_source = &source;
        g_streamsTaken = 0;
        ProviderContainer c;
        QList<int> values;
        auto sub = c.listen(tickerProvider, [&](const AsyncValue<int> &, const AsyncValue<int> &next) {
            if (next.hasValue()) values << next.value();
        });
        QVERIFY(c.read(tickerProvider).isLoading());
        source.add(1);
        source.add(2);
        QCOMPARE(c.read(tickerProvider).value(), 2);
        source.addError(std::make_exception_ptr(AppException(QStringLiteral("Hỏng"))));
        QCOMPARE(c.read(tickerProvider).errorText(), QStringLiteral("Exception: Hỏng"));
        c.set(counterProvider, 1);  // a new stream is taken; the old listener is cancelled
        QCOMPARE(g_streamsTaken, 2);
        QVERIFY(c.read(tickerProvider).isLoading());
        source.add(3);
        QCOMPARE(values, QList<int>({1, 2, 3}));
        sub.close();
        c.dispose();
        // dispose() has to cancel the stream subscription too, otherwise the controller would
        // still report a listener.
        QVERIFY(!source.hasListener());
        g_source = nullptr;
    }

    void notifierOwnsItsStateAndNotifiesWatchers() {
        ProviderContainer c;
        QList<int> seen;
        ProviderView view([&](Ref &ref) { seen << ref.watch(tabProvider); }, c);
        c.notifier(tabProvider).select(4);
        c.notifier(tabProvider).select(4);
        QCOMPARE(c.read(tabProvider), 4);
        QCOMPARE(seen, QList<int>({0, 4}));
    }

    void asyncNotifierLoadsThenTakesHandSetValues() {
        ScopedTestClock clock;
        ProviderContainer c;
        QVERIFY(c.read(slotsProvider).isLoading());
        clock->advance(1s);
        QCOMPARE(c.read(slotsProvider).value(), QList<int>({0, 1, 2, 6}));
        c.notifier(slotsProvider).replace({0, 7, 8, 9});
        QCOMPARE(c.read(slotsProvider).value(), QList<int>({0, 7, 8, 9}));
    }

    void taskOfADroppedBuildCannotUseItsRef() {
        ScopedTestClock clock;
        ProviderContainer c;
        g_lateOutcome.clear();
        c.read(lateRefProvider);
        // Nothing listens, so this drops the build without starting a new one, while its task goes
        // on sleeping. When the clock wakes the task, ref.read() throws StateError.
        c.invalidate(lateRefProvider);
        clock->advance(1s);
        QCOMPARE(g_lateOutcome, QStringLiteral("refused"));
    }

    void circularDependencyIsAStateError() {
        ProviderContainer c;
        // A's build watches B, whose build watches A again while A is still unfinished. The
        // container reports this instead of recursing without end.
        QVERIFY_THROWS_EXCEPTION(StateError, c.read(cycleAProvider));
    }

    void scopeIsFoundFromTheNearestAttachedAncestor() {
        ProviderContainer outer;
        ProviderContainer inner;
        QObject root;
        auto *screen = new QObject(&root);
        auto *tile = new QObject(screen);
        QCOMPARE(ProviderScope::find(tile), nullptr);
        QVERIFY_THROWS_EXCEPTION(StateError, ProviderScope::of(tile));

        ProviderScope::attach(&root, outer);
        QCOMPARE(ProviderScope::find(tile), &outer);
        QCOMPARE(&ProviderScope::of(&root), &outer);
        // The search goes up through the parents, starting at the object itself, so tile now meets
        // screen's scope before root's.
        ProviderScope::attach(screen, inner);
        QCOMPARE(ProviderScope::find(tile), &inner);
        QCOMPARE(ProviderScope::find(&root), &outer);
        // Attaching again replaces the scope of that object.
        ProviderScope::attach(screen, outer);
        QCOMPARE(ProviderScope::find(tile), &outer);
        // A scope is kept as a child of its object, so a second attach that only added one would
        // give three children here.
        QCOMPARE(screen->children().size(), 2);  // the tile and one scope
    }

    void aDestroyedContainerIsFoundNoMore() {
        QObject root;
        auto *child = new QObject(&root);
        {
            ProviderContainer gone;
            ProviderScope::attach(&root, gone);
            QCOMPARE(ProviderScope::find(child), &gone);
        }
        // root was attached and never detached, yet the search must not hand out a pointer to the
        // destroyed container.
        QCOMPARE(ProviderScope::find(child), nullptr);
    }
};

// Creates a QCoreApplication without any GUI part, which is enough for the posted events used
// above.
QTEST_GUILESS_MAIN(TestProviderContainer)
#include "test_provider_container.moc"
