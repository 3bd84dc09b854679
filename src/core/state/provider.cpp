/*
 * Runs the life cycle behind a provider: ensureComputed builds the value on demand, markDirty
 * throws it away and reports the change, and dispose drops it without telling listeners.
 * Ref::subscribe links providers through ordinary listeners, so notifyChanged on a dependency
 * leads to markDirty on its dependents. Whatever a build collects through Ref is released by
 * teardown.
 */
#include "core/state/provider.h"

#include <QScopeGuard>

#include <algorithm>

namespace braskfin {

QString describeError(const std::exception_ptr &error) {
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

ProviderSubscription::ProviderSubscription(ProviderSubscription &&other) noexcept
    : m_provider(std::move(other.m_provider))
    , m_id(std::exchange(other.m_id, 0)) {}

ProviderSubscription &ProviderSubscription::operator=(ProviderSubscription &&other) noexcept {
    if (this != &other) {
        // The old listener must go first: once m_id is overwritten, nothing could remove it.
        cancel();
        m_provider = std::move(other.m_provider);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

ProviderSubscription::~ProviderSubscription() {
    cancel();
}

void ProviderSubscription::cancel() {
    const quint64 id = std::exchange(m_id, 0);
    if (ProviderBase *p = m_provider.data(); p && id != 0)
        p->removeListener(id);
    m_provider.clear();
}

ProviderContainer &Ref::container() const {
    return m_provider.container();
}

void Ref::onDispose(std::function<void()> callback) {
    m_provider.m_disposeCallbacks.push_back(std::move(callback));
}

void Ref::invalidateSelf() {
    m_provider.invalidate();
}

void Ref::subscribe(ProviderBase &dependency) {
    ProviderBase *self = &m_provider;
    // The raw self pointer stays valid because the subscription lives in m_dependencies, which
    // teardown empties at the latest in self's destructor.
    m_provider.m_dependencies.push_back(dependency.listen([self] { self->markDirty(); }));
}

void Ref::keep(std::shared_ptr<void> resource) {
    m_provider.m_kept.push_back(std::move(resource));
}

void Ref::keepConnection(QMetaObject::Connection connection) {
    m_provider.m_connections.push_back(connection);
}

ProviderBase::ProviderBase(ProviderContainer &container, const char *name, bool autoDispose)
    : m_container(container)
    , m_name(name)
    , m_autoDispose(autoDispose) {
    setObjectName(QString::fromLatin1(name));
}

ProviderBase::~ProviderBase() {
    // dispose cannot be used here, since it calls reset, whose override no longer exists once the
    // base destructor runs.
    teardown();
    m_container.forget(this);
}

ProviderSubscription ProviderBase::listen(std::function<void()> onChange) {
    // Computing comes first, so the initial build does not call the new callback, and a build that
    // throws leaves no listener behind.
    ensureComputed();
    const quint64 id = m_nextListenerId++;
    m_listeners.emplace(id, std::make_shared<std::function<void()>>(std::move(onChange)));
    return ProviderSubscription(this, id);
}

void ProviderBase::listen(QObject *context, std::function<void()> onChange) {
    auto subscription = std::make_shared<ProviderSubscription>(listen(std::move(onChange)));
    connect(context, &QObject::destroyed, this, [subscription] { subscription->cancel(); });
}

void ProviderBase::removeListener(quint64 id) {
    if (m_listeners.erase(id) == 0)
        return;
    if (m_autoDispose && m_listeners.empty())
        dispose();
}

void ProviderBase::invalidate() {
    markDirty();
}

void ProviderBase::ensureComputed() {
    if (m_computed)
        return;
    // If A reads B and B reads A, the second entry into A ends here instead of recursing.
    if (m_building)
        throw std::logic_error("provider " + std::string(m_name) + " depends on itself");
    m_building = true;
    auto done = qScopeGuard([this] { m_building = false; });
    Ref ref(*this);
    build(ref);
    m_computed = true;
    // Recorded after build, so dependencies first computed during it are listed earlier and
    // disposed later.
    m_container.built(this);
}

void ProviderBase::notifyChanged() {
    // Whoever asked for the value being built reads it once the build is done.
    if (m_building)
        return;
    emit changed();
    // Listeners may come and go while being called; each one still registered is called once.
    std::vector<std::pair<quint64, std::weak_ptr<std::function<void()>>>> snapshot;
    snapshot.reserve(m_listeners.size());
    for (const auto &[id, callback] : m_listeners)
        snapshot.emplace_back(id, callback);
    // A callback may destroy this provider, so self is tested before m_listeners is touched.
    QPointer<ProviderBase> self(this);
    for (const auto &[id, weak] : snapshot) {
        if (!self)
            return;
        if (auto callback = weak.lock(); callback && m_listeners.contains(id))
            (*callback)();
    }
}

// The generation moves first, so a late result of the old build no longer matches. Dependencies,
// callbacks and kept resources are moved into locals before release, because cancelling or calling
// back can reach into this object again. Kept resources go last, so dispose callbacks can still
// use them.
void ProviderBase::teardown() {
    ++m_generation;
    for (const auto &connection : m_connections)
        disconnect(connection);
    m_connections.clear();
    auto dependencies = std::move(m_dependencies);
    m_dependencies.clear();
    dependencies.clear();
    auto callbacks = std::move(m_disposeCallbacks);
    m_disposeCallbacks.clear();
    for (auto &callback : callbacks)
        callback();
    auto kept = std::move(m_kept);
    m_kept.clear();
}

void ProviderBase::markDirty() {
    // Without listeners, two invalidations with no read between them emit changed only once.
    // Changes arriving during a build also stop here.
    if (!m_computed)
        return;
    m_computed = false;
    teardown();
    // A listened value is recomputed at once, so a stream is replaced right away and listeners
    // that do not read still hear of the changes after this one.
    if (!m_listeners.empty()) {
        try {
            ensureComputed();
        } catch (...) {
            // Left dirty: the next read reports the failure to whoever asks.
        }
    }
    notifyChanged();
}

void ProviderBase::dispose() {
    const bool wasComputed = m_computed;
    m_computed = false;
    teardown();
    reset();
    if (wasComputed)
        m_container.forget(this);
}

ProviderContainer::~ProviderContainer() {
    dispose();
}

void ProviderContainer::dispose() {
    // back() is fetched anew each round because disposing one provider can erase other entries
    // through forget.
    while (!m_built.empty()) {
        ProviderBase *last = m_built.back();
        m_built.pop_back();
        last->dispose();
    }
}

void ProviderContainer::built(ProviderBase *provider) {
    if (std::find(m_built.begin(), m_built.end(), provider) == m_built.end())
        m_built.push_back(provider);
}

void ProviderContainer::forget(ProviderBase *provider) {
    std::erase(m_built, provider);
}

} // namespace braskfin
