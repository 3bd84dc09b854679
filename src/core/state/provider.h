#pragma once

#include "core/state/async_value.h"

#include <QObject>
#include <QPointer>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace braskfin {

class ProviderBase;
class ProviderContainer;

// A listener on a provider; the listener is removed when the handle is destroyed or cancelled.
class ProviderSubscription {
public:
    ProviderSubscription() = default;
    ProviderSubscription(ProviderSubscription &&other) noexcept;
    ProviderSubscription &operator=(ProviderSubscription &&other) noexcept;
    ProviderSubscription(const ProviderSubscription &) = delete;
    ProviderSubscription &operator=(const ProviderSubscription &) = delete;
    ~ProviderSubscription();

    void cancel();
    bool isActive() const { return m_provider && m_id != 0; }

private:
    friend class ProviderBase;
    ProviderSubscription(ProviderBase *provider, quint64 id)
        : m_provider(provider)
        , m_id(id) {}
    QPointer<ProviderBase> m_provider;
    quint64 m_id = 0;
};

// What a provider's body gets while it computes: watching other providers makes it recompute when
// they change; dispose callbacks run when the value is thrown away (recompute, invalidate, dispose).
class Ref {
public:
    // Reads `provider` and recomputes this provider whenever it changes.
    template <typename P> decltype(auto) watch(P &provider) {
        subscribe(provider);
        return provider.read();
    }
    // Reads `provider` once, without depending on it.
    template <typename P> decltype(auto) read(P &provider) { return provider.read(); }

    void onDispose(std::function<void()> callback);
    // Keeps `resource` (a subscription, a guard) alive until the value is thrown away.
    template <typename R> void keepAlive(R &&resource) {
        keep(std::make_shared<std::decay_t<R>>(std::forward<R>(resource)));
    }
    // Reports every emission of `signal` as a change of this provider, as long as the value lives.
    template <typename Sender, typename Signal> void notifyOn(Sender *sender, Signal signal);
    // Throws the value away at every emission of `signal` of `sender`, as long as the value lives.
    template <typename Sender, typename Signal> void invalidateOn(Sender *sender, Signal signal);
    // Throws the value away; it is computed again at the next read.
    void invalidateSelf();

    ProviderBase &provider() const { return m_provider; }
    ProviderContainer &container() const;

private:
    friend class ProviderBase;
    explicit Ref(ProviderBase &provider)
        : m_provider(provider) {}
    void subscribe(ProviderBase &dependency);
    void keep(std::shared_ptr<void> resource);
    void keepConnection(QMetaObject::Connection connection);

    ProviderBase &m_provider;
};

// One named value of the state container. Values are computed on first read; `changed` (and every
// listener) fires after the value was replaced or thrown away, never for the value present when a
// listener attaches. A listener that reads inside its callback sees the recomputed value.
class ProviderBase : public QObject {
    Q_OBJECT
public:
    ~ProviderBase() override;

    QString name() const { return QString::fromLatin1(m_name); }

    // Computes the value when needed, then calls back on every change for as long as the handle lives.
    [[nodiscard]] ProviderSubscription listen(std::function<void()> onChange);
    // A callback on every change for as long as `context` lives (the usual form for widgets).
    void listen(QObject *context, std::function<void()> onChange);
    int listenerCount() const { return static_cast<int>(m_listeners.size()); }

    // Throws the value away and tells the listeners; it is computed again at the next read.
    void invalidate();
    bool isComputed() const { return m_computed; }
    bool isAutoDispose() const { return m_autoDispose; }

    ProviderContainer &container() const { return m_container; }

signals:
    void changed();

protected:
    ProviderBase(ProviderContainer &container, const char *name, bool autoDispose = false);

    void ensureComputed();
    void notifyChanged();
    bool isBuilding() const { return m_building; }
    // Changes whenever the value is thrown away, so late results of an old computation can be dropped.
    quint64 generation() const { return m_generation; }

    virtual void build(Ref &ref) = 0;
    virtual void reset() = 0;

private:
    friend class Ref;
    friend class ProviderSubscription;
    friend class ProviderContainer;

    void teardown();
    void markDirty();
    void dispose();
    void removeListener(quint64 id);

    ProviderContainer &m_container;
    const char *m_name;
    bool m_autoDispose;
    bool m_computed = false;
    bool m_building = false;
    quint64 m_generation = 0;
    quint64 m_nextListenerId = 1;
    std::map<quint64, std::shared_ptr<std::function<void()>>> m_listeners;
    std::vector<std::function<void()>> m_disposeCallbacks;
    std::vector<ProviderSubscription> m_dependencies;
    std::vector<std::shared_ptr<void>> m_kept;
    std::vector<QMetaObject::Connection> m_connections;
};

template <typename Sender, typename Signal> void Ref::notifyOn(Sender *sender, Signal signal) {
    ProviderBase *p = &m_provider;
    keepConnection(QObject::connect(sender, signal, p, [p] { p->notifyChanged(); }));
}

template <typename Sender, typename Signal> void Ref::invalidateOn(Sender *sender, Signal signal) {
    ProviderBase *p = &m_provider;
    keepConnection(QObject::connect(sender, signal, p, [p] { p->invalidate(); }));
}

// Owns the providers declared in it and disposes them in the reverse order of their first computation.
class ProviderContainer : public QObject {
    Q_OBJECT
public:
    explicit ProviderContainer(QObject *parent = nullptr)
        : QObject(parent) {}
    ~ProviderContainer() override;

    // Runs every dispose callback and drops every value; later reads compute afresh.
    void dispose();

private:
    friend class ProviderBase;
    void built(ProviderBase *provider);
    void forget(ProviderBase *provider);

    std::vector<ProviderBase *> m_built;
};

// A value computed from other providers.
template <typename T> class ValueProvider : public ProviderBase {
public:
    using Create = std::function<T(Ref &)>;
    ValueProvider(ProviderContainer &container, const char *name, Create create)
        : ProviderBase(container, name)
        , m_create(std::move(create)) {}

    // The value; rethrows the failure of its computation. The reference lasts until the next change.
    const T &read() {
        ensureComputed();
        if (m_error)
            std::rethrow_exception(m_error);
        return *m_value;
    }
    std::exception_ptr error() {
        ensureComputed();
        return m_error;
    }

protected:
    void build(Ref &ref) override {
        try {
            m_value = m_create(ref);
            m_error = nullptr;
        } catch (...) {
            m_value.reset();
            m_error = std::current_exception();
        }
    }
    void reset() override {
        m_value.reset();
        m_error = nullptr;
    }

private:
    Create m_create;
    std::optional<T> m_value;
    std::exception_ptr m_error;
};

// A value that screens set directly; its initial value is computed on first read.
template <typename T> class StateProvider : public ProviderBase {
public:
    using Create = std::function<T(Ref &)>;
    StateProvider(ProviderContainer &container, const char *name, Create initial)
        : ProviderBase(container, name)
        , m_initial(std::move(initial)) {}

    const T &read() {
        ensureComputed();
        return *m_value;
    }
    void set(T value) {
        ensureComputed();
        if (*m_value == value)
            return;
        m_value = std::move(value);
        notifyChanged();
    }

protected:
    void build(Ref &ref) override { m_value = m_initial(ref); }
    void reset() override { m_value.reset(); }

private:
    Create m_initial;
    std::optional<T> m_value;
};

template <typename T> class StreamProvider;

// Where a stream provider's source delivers; deliveries of a replaced source are dropped.
template <typename T> class StreamSink {
public:
    void data(T value) const {
        if (m_provider)
            m_provider->deliver(m_generation, std::move(value), nullptr);
    }
    void error(std::exception_ptr error) const {
        if (m_provider)
            m_provider->deliver(m_generation, std::nullopt, std::move(error));
    }

private:
    friend class StreamProvider<T>;
    StreamSink(StreamProvider<T> *provider, quint64 generation)
        : m_provider(provider)
        , m_generation(generation) {}
    QPointer<StreamProvider<T>> m_provider;
    quint64 m_generation;
};

// The latest delivery of a stream as an asynchronous value. The body subscribes to its source with
// the sink and keeps the subscription with Ref::keepAlive; every delivery is a change.
template <typename T> class StreamProvider : public ProviderBase {
public:
    using Create = std::function<void(Ref &, StreamSink<T>)>;
    StreamProvider(ProviderContainer &container, const char *name, Create create)
        : ProviderBase(container, name)
        , m_create(std::move(create)) {}

    const AsyncValue<T> &read() {
        ensureComputed();
        return m_state;
    }

protected:
    void build(Ref &ref) override {
        m_state = AsyncValue<T>::loading();
        try {
            m_create(ref, StreamSink<T>(this, generation()));
        } catch (...) {
            m_state = AsyncValue<T>::error(std::current_exception());
        }
    }
    void reset() override { m_state = AsyncValue<T>::loading(); }

private:
    friend class StreamSink<T>;
    void deliver(quint64 gen, std::optional<T> value, std::exception_ptr error) {
        if (gen != generation() || (!isComputed() && !isBuilding()))
            return;
        if (value) {
            m_state = AsyncValue<T>::data(std::move(*value));
        } else {
            std::optional<T> previous;
            if (m_state.hasValue())
                previous = *m_state.valueOrNull();
            m_state = AsyncValue<T>::error(std::move(error), std::move(previous));
        }
        if (!isBuilding())
            notifyChanged();
    }

    Create m_create;
    AsyncValue<T> m_state;
};

// The result of one asynchronous computation. The auto-disposing variant drops its result when the
// last listener goes away and computes it again for the next listener.
template <typename T> class FutureProvider : public ProviderBase {
public:
    using Create = std::function<QCoro::Task<T>(Ref &)>;
    FutureProvider(ProviderContainer &container, const char *name, Create create, bool autoDispose = false)
        : ProviderBase(container, name, autoDispose)
        , m_create(std::move(create)) {}

    const AsyncValue<T> &read() {
        ensureComputed();
        return m_state;
    }
    // Waits until the current computation has finished and yields its data (or throws its failure).
    QCoro::Task<T> future() {
        QPointer<FutureProvider> self(this);
        while (self && self->read().isLoading())
            co_await qCoro(static_cast<ProviderBase *>(self.data()), &ProviderBase::changed);
        if (!self)
            throw std::runtime_error("provider disposed while awaited");
        co_return self->m_state.value();
    }

protected:
    void build(Ref &ref) override {
        m_state = m_state.refreshing();
        try {
            run(generation(), m_create(ref));
        } catch (...) {
            m_state = AsyncValue<T>::error(std::current_exception());
        }
    }
    void reset() override { m_state = AsyncValue<T>::loading(); }

private:
    QCoro::Task<> run(quint64 gen, QCoro::Task<T> task) {
        QPointer<FutureProvider> self(this);
        std::optional<T> value;
        std::exception_ptr error;
        try {
            value = co_await std::move(task);
        } catch (...) {
            error = std::current_exception();
        }
        if (!self || gen != self->generation() || (!self->isComputed() && !self->isBuilding()))
            co_return;
        self->m_state = value ? AsyncValue<T>::data(std::move(*value)) : AsyncValue<T>::error(error);
        if (!self->isBuilding())
            self->notifyChanged();
    }

    Create m_create;
    AsyncValue<T> m_state;
};

// Base of controllers whose state is computed asynchronously; the provider forwards stateChanged.
class AsyncControllerBase : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Computes the first state; called by the provider right after creation.
    virtual void start() = 0;

signals:
    void stateChanged();
};

// A controller holding an AsyncValue<S>: loading while build() runs, then its data or its failure.
template <typename S> class AsyncController : public AsyncControllerBase {
public:
    using AsyncControllerBase::AsyncControllerBase;

    const AsyncValue<S> &state() const { return m_state; }

    // Runs build() again; the earlier value stays readable meanwhile. Completes once the new state is set.
    QCoro::Task<> refresh() {
        const quint64 gen = ++m_generation;
        QPointer<AsyncControllerBase> self(this);
        setState(m_state.refreshing());
        std::optional<S> value;
        std::exception_ptr error;
        try {
            value = co_await build();
        } catch (...) {
            error = std::current_exception();
        }
        if (!self || gen != m_generation)
            co_return;
        if (value) {
            setState(AsyncValue<S>::data(std::move(*value)));
        } else {
            std::optional<S> previous;
            if (m_state.hasValue())
                previous = *m_state.valueOrNull();
            setState(AsyncValue<S>::error(error, std::move(previous)));
        }
    }
    // Waits until the state is no longer loading and yields its data (or throws its failure).
    QCoro::Task<S> future() {
        QPointer<AsyncControllerBase> self(this);
        while (self && m_state.isLoading())
            co_await qCoro(self.data(), &AsyncControllerBase::stateChanged);
        if (!self)
            throw std::runtime_error("controller destroyed while awaited");
        co_return m_state.value();
    }

    void start() override { refresh(); }

protected:
    virtual QCoro::Task<S> build() = 0;

    // Replaces the state outright; a build still running is ignored when it finishes.
    void setData(S value) {
        ++m_generation;
        setState(AsyncValue<S>::data(std::move(value)));
    }

private:
    void setState(AsyncValue<S> state) {
        m_state = std::move(state);
        emit stateChanged();
    }

    AsyncValue<S> m_state;
    quint64 m_generation = 0;
};

// Holds one controller object, created on first read. Controllers derived from AsyncController have
// their first state computed at once and their state changes reported as changes of the provider;
// others report theirs with Ref::notifyOn in the factory.
template <typename C> class ControllerProvider : public ProviderBase {
public:
    using Create = std::function<std::unique_ptr<C>(Ref &)>;
    ControllerProvider(ProviderContainer &container, const char *name, Create create)
        : ProviderBase(container, name)
        , m_create(std::move(create)) {}

    C &read() {
        ensureComputed();
        return *m_controller;
    }
    C *operator->() { return &read(); }

protected:
    void build(Ref &ref) override {
        m_controller = m_create(ref);
        if constexpr (std::is_base_of_v<AsyncControllerBase, C>) {
            ref.notifyOn(static_cast<AsyncControllerBase *>(m_controller.get()), &AsyncControllerBase::stateChanged);
            m_controller->start();
        }
    }
    void reset() override { m_controller.reset(); }

private:
    Create m_create;
    std::unique_ptr<C> m_controller;
};

} // namespace braskfin
