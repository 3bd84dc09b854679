#pragma once

#include <QString>

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace braskfin::test {

// What the proxy does to one request on its way to the server and back.
enum class Fault {
    None,
    // The request never reaches the server; the client's connection is closed.
    DropRequest,
    // The server handles (and commits) the request; the client's connection is closed instead of answered.
    DropResponse,
    // The server gets the request twice in a row; the client gets the second answer.
    Duplicate,
    // The server commits; the client gets a 500 instead of the server's answer.
    ServerErrorAfterCommit,
    // The client gets the answer's first half as a complete 200 answer (its Content-Length says so).
    TruncatedBody,
    // The client gets the headers and half the body, then the connection closes.
    CutBody,
    // The server answers at once, but the answer is held until the client gives up waiting.
    DelayResponse,
    // The request is held until the client gives up; it reaches the server only after the next request, so an
    // older exchange lands after a newer one.
    DelayRequest,
};
inline constexpr int faultKinds = 9;

const char *faultName(Fault fault);

// An HTTP/1.1 proxy on 127.0.0.1 in front of a server on another loopback port, which injects faults into the
// requests passing through it. Each client connection carries one request and is closed after it. The plan
// picks each request's fault in arrival order, so a client that sends one request at a time meets the same
// faults on every run with the same plan.
class FaultProxy {
public:
    using Plan = std::function<Fault()>;

    explicit FaultProxy(int upstreamPort);
    ~FaultProxy();
    FaultProxy(const FaultProxy &) = delete;
    FaultProxy &operator=(const FaultProxy &) = delete;

    // Listens on a free port; false when that failed.
    bool start();
    // Closes every connection and waits for the proxy's threads; requests still held never reach the server.
    void stop();

    int port() const { return m_port; }
    QString baseUrl() const;

    // Without a plan (or with an empty one) every request passes untouched.
    void setPlan(Plan plan);

    // While the gate is closed, every request is handled as its fault says up to the point where the client
    // would hear back, and waits there; the test can act while the server has committed and the client waits.
    void closeGate();
    void openGate();
    int waitingAtGate() const;

    // Requests seen, and how often each fault was injected.
    int requests() const { return m_requests; }
    int injected(Fault fault) const { return m_counts[size_t(fault)]; }
    int injectedTotal() const;

private:
    void acceptLoop();
    void handle(int client);
    // One request to the server over a fresh connection; the whole answer, or empty when the server did not answer.
    std::string forward(const std::string &request) const;
    void flushHeld();
    // Blocks until the client closes its end (it gave up waiting) or the proxy stops.
    void awaitClientGivingUp(int client);
    void passGate();

    int m_upstreamPort;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptor;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    Plan m_plan;
    std::vector<int> m_clients;
    int m_activeHandlers = 0;
    bool m_gateClosed = false;
    int m_atGate = 0;
    // Handlers still waiting for their client to give up; the next request waits for them, so that what they
    // hold is queued before it and the faults' order does not depend on thread timing.
    int m_awaitingClients = 0;
    std::vector<std::string> m_held;
    std::atomic<int> m_requests{0};
    std::array<std::atomic<int>, faultKinds> m_counts{};
};

} // namespace braskfin::test
