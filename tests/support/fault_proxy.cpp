/*
 * Relays HTTP exchanges between a client under test and a loopback server, disturbing each one as
 * the current plan decides. The accept thread registers every connection and starts a detached
 * thread for it, which reads one request, draws a fault, forwards the request on a fresh
 * connection and answers, cuts or stalls the client. Handlers share the client list, gate state
 * and held requests under m_mutex, and changes that may release a waiter are announced through
 * m_changed. stop() relies on the same pair to wait until the last handler is done.
 */
#include "support/fault_proxy.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace braskfin::test {

namespace {

// The longest single wait, in milliseconds (20 seconds), for a silent client to close; after it
// the handler carries on as if the client had given up.
constexpr int giveUpWaitMs = 20'000;

bool sendAll(int fd, const std::string &data) {
    size_t sent = 0;
    while (sent < data.size()) {
        // send() may take only part of the data: if 60 of 100 bytes go out, the next round starts
        // at offset 60. MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE
        // that would end the test process.
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += size_t(n);
    }
    return true;
}

std::string lower(std::string text) {
    // The parameter is unsigned char because tolower() is undefined for negative values other than
    // EOF, which a plain char can hold.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// The value of Content-Length in a header block, or 0.
size_t contentLength(const std::string &head) {
    const std::string text = lower(head);
    // The leading line break ties the match to the start of a header line, so "X-Content-Length:"
    // does not match. The pattern is 17 characters long, hence the offset below, and strtoull()
    // skips the space before the digits.
    const size_t at = text.find("\r\ncontent-length:");
    if (at == std::string::npos)
        return 0;
    return size_t(std::strtoull(text.c_str() + at + 17, nullptr, 10));
}

// One whole request from the client (headers and body), or empty when it closed first.
std::string readRequest(int fd) {
    std::string data;
    char buffer[65536];
    size_t headEnd = std::string::npos;
    for (;;) {
        if (headEnd == std::string::npos) {
            headEnd = data.find("\r\n\r\n");
            if (headEnd != std::string::npos)
                headEnd += 4;
        }
        // With a head of 80 bytes, blank line included, and Content-Length 20, the request is
        // complete once 100 bytes are there. Without that header the head alone is enough.
        if (headEnd != std::string::npos && data.size() >= headEnd + contentLength(data.substr(0, headEnd)))
            return data;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return {};
        data.append(buffer, size_t(n));
    }
}

// The request with its Connection header replaced by "close", so the server ends the connection after answering.
std::string withConnectionClose(const std::string &request) {
    // The request must contain the blank line, which readRequest() guarantees for anything it
    // returns non-empty.
    const size_t headEnd = request.find("\r\n\r\n");
    std::string head = request.substr(0, headEnd);
    std::string out;
    size_t start = 0;
    while (start <= head.size()) {
        size_t end = head.find("\r\n", start);
        if (end == std::string::npos)
            end = head.size();
        const std::string line = head.substr(start, end - start);
        // rfind() from position 0 is a prefix test. Each kept line gets its line break back, so
        // the new header can be appended directly after the last one.
        if (lower(line).rfind("connection:", 0) != 0)
            out += line + "\r\n";
        start = end + 2;
    }
    return out + "Connection: close\r\n\r\n" + request.substr(headEnd + 4);
}

std::string plainResponse(int status, const char *reason, const std::string &body) {
    return "HTTP/1.1 " + std::to_string(status) + " " + reason +
           "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

// The answer's head with the Content-Length given, and the first half of its body.
std::string truncated(const std::string &response, bool keepLength) {
    const size_t headEnd = response.find("\r\n\r\n");
    // Without a blank line there is no body to halve, so the raw bytes are cut instead; an empty
    // answer stays empty.
    if (headEnd == std::string::npos)
        return response.substr(0, response.size() / 2);
    const std::string body = response.substr(headEnd + 4);
    const std::string half = body.substr(0, body.size() / 2);
    // For a 100-byte body the client gets 50 bytes either way. Here the head still promises 100,
    // so the client can notice the loss; below it is rewritten to promise 50.
    if (keepLength)
        return response.substr(0, headEnd + 4) + half;
    std::string head;
    size_t start = 0;
    const std::string original = response.substr(0, headEnd);
    while (start <= original.size()) {
        size_t end = original.find("\r\n", start);
        if (end == std::string::npos)
            end = original.size();
        const std::string line = original.substr(start, end - start);
        if (lower(line).rfind("content-length:", 0) != 0)
            head += line + "\r\n";
        start = end + 2;
    }
    return head + "Content-Length: " + std::to_string(half.size()) + "\r\n\r\n" + half;
}

} // namespace

const char *faultName(Fault fault) {
    switch (fault) {
    case Fault::None:
        return "none";
    case Fault::DropRequest:
        return "drop request";
    case Fault::DropResponse:
        return "drop response";
    case Fault::Duplicate:
        return "duplicate request";
    case Fault::ServerErrorAfterCommit:
        return "500 after commit";
    case Fault::TruncatedBody:
        return "truncated body";
    case Fault::CutBody:
        return "cut body";
    case Fault::DelayResponse:
        return "delayed response";
    case Fault::DelayRequest:
        return "delayed request";
    }
    return "?";
}

FaultProxy::FaultProxy(int upstreamPort)
    : m_upstreamPort(upstreamPort) {}

FaultProxy::~FaultProxy() {
    stop();
}

bool FaultProxy::start() {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listener < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, which getsockname() then reads back in network
    // byte order.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 64) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        ::close(m_listener);
        // Resetting the descriptor makes a later stop() return early instead of joining a thread
        // that was never started.
        m_listener = -1;
        return false;
    }
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { acceptLoop(); });
    return true;
}

void FaultProxy::stop() {
    // Makes repeated calls harmless, such as the destructor running after an explicit stop().
    if (m_listener < 0)
        return;
    // Set before the listener is shut down, so that the accept call this wakes finds the flag and
    // ends its loop.
    m_stopping = true;
    ::shutdown(m_listener, SHUT_RDWR);
    // After the join no new handler can appear, and the listener's descriptor can be closed
    // without the accept thread still using it.
    m_acceptor.join();
    ::close(m_listener);
    m_listener = -1;
    std::unique_lock lock(m_mutex);
    // Shutting the sockets down wakes handlers blocked on their client; each handler still closes
    // its own descriptor.
    for (int client : m_clients)
        ::shutdown(client, SHUT_RDWR);
    m_changed.notify_all();
    // The handler threads are detached, so this count takes the place of joining them. A handler
    // busy in forward() is waited for until the server's side ends.
    m_changed.wait(lock, [this] { return m_activeHandlers == 0; });
    m_held.clear();
}

QString FaultProxy::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

void FaultProxy::setPlan(Plan plan) {
    std::lock_guard lock(m_mutex);
    m_plan = std::move(plan);
}

int FaultProxy::injectedTotal() const {
    int total = 0;
    // Starts at 1 because index 0 counts Fault::None, the requests that passed untouched.
    for (size_t i = 1; i < m_counts.size(); ++i)
        total += m_counts[i];
    return total;
}

void FaultProxy::closeGate() {
    std::lock_guard lock(m_mutex);
    m_gateClosed = true;
}

void FaultProxy::openGate() {
    std::lock_guard lock(m_mutex);
    m_gateClosed = false;
    m_changed.notify_all();
}

int FaultProxy::waitingAtGate() const {
    std::lock_guard lock(m_mutex);
    return m_atGate;
}

void FaultProxy::passGate() {
    std::unique_lock lock(m_mutex);
    ++m_atGate;
    // With the gate open the condition holds at once and the lock is not released, so
    // waitingAtGate() does not see a handler just passing through.
    m_changed.wait(lock, [this] { return !m_gateClosed || m_stopping; });
    --m_atGate;
}

void FaultProxy::acceptLoop() {
    while (!m_stopping) {
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (m_stopping)
                return;
            continue;
        }
        // The client is registered and counted before its thread can finish, so stop() cannot miss
        // a handler that has only just started.
        std::lock_guard lock(m_mutex);
        m_clients.push_back(client);
        ++m_activeHandlers;
        std::thread([this, client] { handle(client); }).detach();
    }
}

void FaultProxy::awaitClientGivingUp(int client) {
    pollfd p{client, POLLIN, 0};
    char byte;
    while (!m_stopping) {
        const int ready = ::poll(&p, 1, giveUpWaitMs);
        // A closed connection also polls as readable, and the peek then returns 0. A timeout or an
        // error ends the wait as well.
        if (ready <= 0 || ::recv(client, &byte, 1, MSG_PEEK) <= 0)
            return;
        // The client sent more (it should not): read it away and keep waiting.
        ::recv(client, &byte, 1, 0);
    }
}

std::string FaultProxy::forward(const std::string &request) const {
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (server < 0)
        return {};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(m_upstreamPort));
    const int one = 1;
    ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::string response;
    if (::connect(server, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        sendAll(server, withConnectionClose(request))) {
        char buffer[65536];
        for (;;) {
            // The end of the answer is the server closing the connection, which the "Connection:
            // close" header asks for; no length is parsed.
            const ssize_t n = ::recv(server, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            response.append(buffer, size_t(n));
        }
    }
    ::close(server);
    return response;
}

void FaultProxy::flushHeld() {
    std::vector<std::string> held;
    {
        std::lock_guard lock(m_mutex);
        // Taking the whole queue under the lock lets the slow sends below run without blocking
        // other handlers, and no request is sent twice.
        held.swap(m_held);
    }
    for (const std::string &request : held)
        forward(request);
}

void FaultProxy::handle(int client) {
    const std::string request = readRequest(client);
    Fault fault = Fault::None;
    if (!request.empty()) {
        std::unique_lock lock(m_mutex);
        // A delayed handler queues its request before it lowers m_awaitingClients, so the request
        // let through here finds it in m_held.
        m_changed.wait(lock, [this] { return m_awaitingClients == 0 || m_stopping; });
        // The plan runs with m_mutex held, so it must not call setPlan(), openGate() or another
        // method that takes the lock.
        if (m_plan)
            fault = m_plan();
        ++m_requests;
        ++m_counts[size_t(fault)];
        if (fault == Fault::DelayRequest || fault == Fault::DelayResponse)
            ++m_awaitingClients;
    }

    if (!request.empty() && !m_stopping) {
        switch (fault) {
        case Fault::None: {
            const std::string response = forward(request);
            // Held requests go out after this one, which makes the older request land last, and
            // before the answer, so they have been forwarded by the time the client hears back.
            flushHeld();
            passGate();
            sendAll(client, response);
            break;
        }
        // Nothing is forwarded, so held requests stay queued for a later exchange.
        case Fault::DropRequest:
            passGate();
            break;
        case Fault::DropResponse:
            forward(request);
            flushHeld();
            passGate();
            break;
        case Fault::Duplicate: {
            forward(request);
            const std::string response = forward(request);
            flushHeld();
            passGate();
            sendAll(client, response);
            break;
        }
        case Fault::ServerErrorAfterCommit:
            forward(request);
            flushHeld();
            passGate();
            sendAll(client, plainResponse(500, "Internal Server Error", R"({"error":"injected failure"})"));
            break;
        case Fault::TruncatedBody:
        case Fault::CutBody: {
            const std::string response = forward(request);
            flushHeld();
            passGate();
            sendAll(client, truncated(response, fault == Fault::CutBody));
            break;
        }
        case Fault::DelayResponse:
            forward(request);
            flushHeld();
            passGate();
            awaitClientGivingUp(client);
            break;
        case Fault::DelayRequest: {
            passGate();
            // The request is queued only once the wait for the client is over; the cleanup below
            // then releases the next request.
            awaitClientGivingUp(client);
            std::lock_guard lock(m_mutex);
            m_held.push_back(request);
            break;
        }
        }
    }

    ::shutdown(client, SHUT_RDWR);
    ::close(client);
    // Notifying under the lock keeps stop() from returning, and the proxy from being destroyed,
    // while this handler still uses its members.
    std::lock_guard lock(m_mutex);
    if (fault == Fault::DelayRequest || fault == Fault::DelayResponse)
        --m_awaitingClients;
    m_clients.erase(std::find(m_clients.begin(), m_clients.end(), client));
    --m_activeHandlers;
    m_changed.notify_all();
}

} // namespace braskfin::test
