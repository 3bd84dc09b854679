/*
 * Tests a container of lazily computed, cached values that depend on each other. Graph supplies a
 * small network: a settable base, a value and a stream that watch it, and a future that drops its
 * result with its last listener. Counters and a log of disposals show when builders run and when
 * their results are thrown away, which the values alone would not reveal. Two further tests cover
 * objects held by a provider and Qt signals used as triggers.
 */
#include "core/state/provider.h"

#include <QTest>
#include <QTimer>
#include <qcoro/qcorotimer.h>

using namespace braskfin;

namespace {

// A hand-fed source for stream providers: listeners get every value pushed while they are attached.
struct Source {
    std::vector<std::function<void(int)>> listeners;
    int subscribes = 0;
    // The returned handle is the subscription: when its last copy goes, the deleter empties this
    // listener's slot. The slot isn't erased, as that would shift the indexes held by other
    // handles. The deleter refers to this object, which must therefore outlive the handle.
    std::shared_ptr<int> subscribe(std::function<void(int)> onValue) {
        ++subscribes;
        listeners.push_back(std::move(onValue));
        const size_t index = listeners.size() - 1;
        return std::shared_ptr<int>(new int(0), [this, index](int *p) {
            listeners[index] = nullptr;
            delete p;
        });
    }
    // A listener must not subscribe from inside a push, since growing the vector would invalidate
    // this loop.
    void push(int v) {
        for (const auto &l : listeners)
            if (l)
                l(v);
    }
};

// With base at 1, derived is 10 and stream adds 1 to what is pushed. The counters and the log are
// declared before the providers whose builders use them.
struct Graph : ProviderContainer {
    int baseBuilds = 0;
    int derivedBuilds = 0;
    std::vector<QString> disposed;
    Source source;
    int nextFuture = 100;

    StateProvider<int> base{*this, "base", [this](Ref &ref) {
                                ++baseBuilds;
                                ref.onDispose([this] { disposed.push_back("base"); });
                                return 1;
                            }};
    ValueProvider<int> derived{*this, "derived", [this](Ref &ref) {
                                   ++derivedBuilds;
                                   // Registered anew on each run, so every discarded result adds
                                   // one entry to the log.
                                   ref.onDispose([this] { disposed.push_back("derived"); });
                                   const int b = ref.watch(base);
                                   // A negative base gives the tests a builder that fails on
                                   // demand.
                                   if (b < 0)
                                       throw std::runtime_error("negative");
                                   return b * 10;
                               }};
    // The offset is fixed when the builder runs, so a new base needs a new subscription.
    // keepAlive() holds the handle for as long as this run's result lives, and letting go of it
    // detaches the old listener.
    StreamProvider<int> stream{*this, "stream", [this](Ref &ref, StreamSink<int> sink) {
                                   const int offset = ref.watch(base);
                                   ref.keepAlive(source.subscribe([sink, offset](int v) {
                                       if (v < 0)
                                           sink.error(std::make_exception_ptr(std::runtime_error("bad")));
                                       else
                                           sink.data(v + offset);
                                   }));
                               }};
    // Each run takes its number before it first suspends, so the results tell the runs apart: 100
    // for the first, 101 for the second. The closing argument, true, turns on disposal with the
    // last listener.
    FutureProvider<int> future{*this, "future",
                               [this](Ref &) -> QCoro::Task<int> {
                                   const int v = nextFuture++;
                                   QTimer timer;
                                   timer.setSingleShot(true);
                                   timer.start(1);
                                   co_await timer;
                                   co_return v;
                               },
                               true};
};

// A plain object with a value and a change signal, as services and controllers have.
class Flag : public QObject {
    Q_OBJECT
public:
    bool on = false;
    // Emits even if the value stays the same, which the signal test below relies on.
    void set(bool value) {
        on = value;
        emit flagChanged(value);
    }
signals:
    void flagChanged(bool value);
};

} // namespace

class TestProviders : public QObject {
    Q_OBJECT
private slots:
    void valuesAreComputedOnFirstReadAndFollowWatchedSources() {
        Graph g;
        QCOMPARE(g.derivedBuilds, 0);
        QCOMPARE(g.derived.read(), 10);
        QCOMPARE(g.derived.read(), 10);
        QCOMPARE(g.derivedBuilds, 1);
        g.base.set(2);
        QCOMPARE(g.derived.read(), 20);
        QCOMPARE(g.derivedBuilds, 2);
        // Setting an equal value is no change, so derived keeps its cached result and its builder
        // doesn't run.
        g.base.set(2);
        QCOMPARE(g.derived.read(), 20);
        QCOMPARE(g.derivedBuilds, 2);
        // Replacing base through set() disposes nothing of its own. Only the outdated result of
        // derived was thrown away.
        QCOMPARE(g.disposed, (std::vector<QString>{"derived"}));
    }

    void listenersFireOnChangesOnlyAndSeeTheNewValue() {
        Graph g;
        QCOMPARE(g.derived.read(), 10);
        std::vector<int> seen;
        {
            // The callback reads the provider itself, so it has to find the recomputed 30 and 40
            // and not the old cached value.
            ProviderSubscription sub = g.derived.listen([&] { seen.push_back(g.derived.read()); });
            QVERIFY(seen.empty());
            g.base.set(3);
            g.base.set(4);
            QCOMPARE(seen, (std::vector<int>{30, 40}));
        }
        g.base.set(5);
        QCOMPARE(seen.size(), size_t(2));

        QObject context;
        auto *owner = new QObject(&context);
        // This form ties the listener to the owner's lifetime, with no subscription to keep. The
        // parent context deletes the owner if a check returns early.
        g.derived.listen(owner, [&] { seen.push_back(-1); });
        g.base.set(6);
        QCOMPARE(seen.size(), size_t(3));
        delete owner;
        g.base.set(7);
        QCOMPARE(seen.size(), size_t(3));
    }

    void invalidateRecomputesAndTellsListeners() {
        Graph g;
        QCOMPARE(g.base.read(), 1);
        g.base.set(9);
        int changes = 0;
        auto sub = g.base.listen([&] { ++changes; });
        g.base.invalidate();
        QCOMPARE(changes, 1);
        // The builder's 1 replaces the 9 that was set. The builder has run twice, for the first
        // read and after invalidate(), since set() doesn't run it.
        QCOMPARE(g.base.read(), 1);
        QCOMPARE(g.baseBuilds, 2);
        QCOMPARE(g.disposed, (std::vector<QString>{"base"}));
    }

    void aFailedSourceFailsTheDerivedValue() {
        Graph g;
        g.base.set(-1);
        // error() reports the failure without throwing, while read() rethrows the builder's
        // exception. The failure isn't permanent: a valid base brings the value back.
        QVERIFY(g.derived.error());
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, g.derived.read());
        g.base.set(1);
        QCOMPARE(g.derived.read(), 10);
    }

    void streamsDeliverAndAreReplacedWhenASourceChanges() {
        Graph g;
        QVERIFY(g.stream.read().isLoading());
        int changes = 0;
        auto sub = g.stream.listen([&] { ++changes; });
        g.source.push(5);
        QCOMPARE(changes, 1);
        QCOMPARE(g.stream.read().value(), 6);
        g.source.push(-1);
        QVERIFY(g.stream.read().hasError());
        // An error keeps the last good value, 5 + 1 = 6, beside it.
        QCOMPARE(*g.stream.read().valueOrNull(), 6);

        g.base.set(100);
        // One change each for the value, the error and the rebuild. Unlike the error, the rebuild
        // discards the old value and starts loading again.
        QCOMPARE(changes, 3);
        QVERIFY(g.stream.read().isLoading());
        QVERIFY(!g.stream.read().hasValue());
        QCOMPARE(g.source.subscribes, 2);
        g.source.push(1);
        // 1 + 100 from the new subscription. The old listener, had it stayed attached, would have
        // delivered 2.
        QCOMPARE(g.stream.read().value(), 101);
    }

    void autoDisposingValuesAreDroppedWithTheLastListener() {
        Graph g;
        {
            auto sub = g.future.listen([] {});
            QCOMPARE(QCoro::waitFor(g.future.future()), 100);
            QCOMPARE(g.future.read().value(), 100);
        }
        QVERIFY(!g.future.isComputed());
        auto again = g.future.listen([] {});
        QVERIFY(g.future.read().isLoading());
        QCOMPARE(QCoro::waitFor(g.future.future()), 101);
        auto second = g.future.listen([] {});
        // A second listener is still attached, so cancelling the first one must not drop the
        // value.
        again.cancel();
        QCOMPARE(g.future.read().value(), 101);
    }

    void aResultArrivingAfterDisposalIsDropped() {
        Graph g;
        {
            auto sub = g.future.listen([] {});
            QVERIFY(g.future.read().isLoading());
        }
        auto sub = g.future.listen([] {});
        QCOMPARE(QCoro::waitFor(g.future.future()), 101);
        // Gives the abandoned first run time to pass its one-millisecond timer, so that a late 100
        // would show up in the next check.
        QTest::qWait(5);
        QCOMPARE(g.future.read().value(), 101);
    }

    void aControllerRebuiltWhileListenedIsReadableFromItsListeners() {
        struct Counter : AsyncController<int> {
            int builds = 0;
            // Finishes without suspending, so the state has a value as soon as the controller is
            // first read.
            QCoro::Task<int> build() override { co_return ++builds; }
        };
        ProviderContainer c;
        ControllerProvider<Counter> counter{c, "counter", [](Ref &) { return std::make_unique<Counter>(); }};
        QCOMPARE(counter.read().state().value(), 1);
        std::vector<int> seen;
        auto sub = counter.listen([&] { seen.push_back(counter.read().state().value()); });
        counter.invalidate();
        // The listener runs once, with the new controller already in place. Its value is 1 because
        // a fresh Counter was made; building the old one again would give 2.
        QCOMPARE(seen, std::vector<int>{1});
        QCOMPARE(counter.read().state().value(), 1);
        QCOMPARE(counter.read().builds, 1);
    }

    void aSignalCanThrowAValueAwayOrReportAChange() {
        ProviderContainer c;
        Flag flag;
        int builds = 0;
        ValueProvider<bool> mirrored{c, "mirrored", [&](Ref &ref) {
                                         ++builds;
                                         // The signal discards the value and runs the builder
                                         // again, whereas notifyOn() below keeps the object and
                                         // only tells the listeners.
                                         ref.invalidateOn(&flag, &Flag::flagChanged);
                                         return flag.on;
                                     }};
        ControllerProvider<Flag> held{c, "held", [](Ref &ref) {
                                          auto f = std::make_unique<Flag>();
                                          ref.notifyOn(f.get(), &Flag::flagChanged);
                                          return f;
                                      }};
        int mirroredChanges = 0, heldChanges = 0;
        auto a = mirrored.listen([&] { ++mirroredChanges; });
        auto b = held.listen([&] { ++heldChanges; });
        flag.set(true);
        QCOMPARE(mirroredChanges, 1);
        QVERIFY(mirrored.read());
        flag.set(true);
        // The value is true both times, yet the second signal still rebuilds and reports. The
        // three builds are the first one and one per signal.
        QCOMPARE(mirroredChanges, 2);
        QCOMPARE(builds, 3);
        held.read().set(true);
        QCOMPARE(heldChanges, 1);
        // The same Flag is still held. A rebuilt one would have started with false.
        QVERIFY(held.read().on);
    }

    void disposeRunsCallbacksDependentsFirst() {
        Graph g;
        QCOMPARE(g.derived.read(), 10);
        g.dispose();
        // derived goes before the base it was computed from, so a disposal callback can still
        // count on what its value depends on.
        QCOMPARE(g.disposed, (std::vector<QString>{"derived", "base"}));
        // The container stays usable after dispose(): reading builds both values afresh, which is
        // why base has been built twice.
        QCOMPARE(g.derived.read(), 10);
        QCOMPARE(g.baseBuilds, 2);
    }
};

QTEST_GUILESS_MAIN(TestProviders)
#include "tst_providers.moc"
