/*
 * Serves the sign-in and sync API over HTTP or HTTPS with httplib. The constructor sets up the
 * server, its hooks and its routes; then bind() must come before run(), which blocks until another
 * thread calls stop(). Handlers turn JSON into calls on the sign-in service and the store, and the
 * results back into JSON. The pre-routing hook and the logger bracket a request and keep m_active,
 * the peers now being served, under m_activeMutex; stop() relies on it to close only idle
 * connections.
 */
#include "http/sync_server.h"

#include "wire/sync_envelope.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <chrono>
#include <dirent.h>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace braskfin::server {

namespace {

using wire::json;
using Clock = std::chrono::steady_clock;

// When the request on this thread started; set before routing, read and cleared by the logger.
thread_local std::optional<Clock::time_point> requestStart;

void sendJson(httplib::Response &res, int status, const json &body) {
    res.status = status;
    // Invalid UTF-8 in a text is replaced; by default dump() would throw on it and the intended
    // answer would be lost.
    res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

void sendError(httplib::Response &res, int status, const std::string &text) {
    sendJson(res, status, json{{"error", text}});
}

const char *defaultErrorText(int status) {
    switch (status) {
    case 400:
        return "bad request";
    case 401:
        return "missing or unknown token";
    case 404:
        return "not found";
    case 405:
        return "method not allowed";
    case 413:
        return "request body too large";
    case 429:
        return "too many requests";
    default:
        return status >= 500 ? "internal error" : "request failed";
    }
}

// The request body as a JSON object, or nothing after answering 400.
std::optional<json> objectBody(const httplib::Request &req, httplib::Response &res) {
    json body;
    try {
        body = json::parse(req.body);
    } catch (const json::parse_error &) {
        sendError(res, 400, "malformed JSON");
        return std::nullopt;
    }
    if (!body.is_object()) {
        sendError(res, 400, "the body must be a JSON object");
        return std::nullopt;
    }
    return body;
}

// A text member, or nothing after answering 400 when it is missing or not a text.
std::optional<std::string> textMember(const json &body, const char *name, httplib::Response &res) {
    const auto it = body.find(name);
    if (it == body.end() || !it->is_string()) {
        sendError(res, 400, std::string("\"") + name + "\" must be a text");
        return std::nullopt;
    }
    return it->get<std::string>();
}

std::string trimmed(std::string text) {
    const size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos)
        return {};
    const size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(start, end - start + 1);
}

// Paths are the client's text: control characters and spaces are escaped so a line stays one line.
std::string loggable(const std::string &text) {
    std::string out;
    // Cut to 200 bytes before escaping, so the result may reach 600. A space becomes %20 and a
    // newline %0A, while bytes from 0x80 up pass unchanged.
    for (unsigned char c : text.substr(0, 200)) {
        if (c <= 0x20 || c == 0x7f) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        } else {
            out += char(c);
        }
    }
    return out;
}

void logLine(const std::string &line) {
    const std::string text = line + "\n";
    // One write per line keeps lines whole when several threads log at once.
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
}

std::string joinRows(const std::vector<std::string> &rows) {
    std::string out;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i > 0)
            out += ',';
        out += rows[i];
    }
    return out;
}

// Ids are keys of the store's indexes: a NUL would be cut short by PostgreSQL's text parameters and a
// huge id would not fit its index, so both are refused here instead of failing the exchange later.
constexpr size_t maxIdBytes = 1000;

// Throws the same type as the request parser, so the sync handler answers both with 400; the text
// names the list and the zero-based index.
void checkId(const std::string &id, const char *list, size_t index) {
    if (id.find('\0') != std::string::npos || id.size() > maxIdBytes)
        throw wire::FormatError(std::string(list) + "[" + std::to_string(index) +
                                "]: \"id\" must be at most 1000 bytes without NUL characters");
}

template <typename Row>
void addRows(std::vector<StoredRow> &out, const std::vector<Row> &rows, RowKind kind, const char *list) {
    for (size_t i = 0; i < rows.size(); ++i) {
        checkId(rows[i].id, list, i);
        out.push_back({kind, rows[i].id, rows[i].updatedAtMs, wire::toJson(rows[i]).dump()});
    }
}

std::vector<StoredRow> storedRows(const wire::Changes &changes) {
    std::vector<StoredRow> rows;
    rows.reserve(changes.size());
    addRows(rows, changes.tags, RowKind::Tag, wire::tagsList);
    addRows(rows, changes.expenses, RowKind::Expense, wire::expensesList);
    addRows(rows, changes.wishlist, RowKind::Wishlist, wire::wishlistList);
    return rows;
}

// At most `limit` bytes of UTF-8 text, never cutting a character in two.
std::string utf8Prefix(const std::string &text, size_t limit) {
    if (text.size() <= limit)
        return text;
    // text[limit] is the first byte left out; if it continues a character, the cut moves back to
    // where that character starts. With limit 2, "aé" (61 C3 A9) gives "a".
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

} // namespace

SyncServer::SyncServer(const ServerOptions &options, SyncStore &store, SignInService &signIn)
    : m_options(options)
    , m_store(store)
    , m_signIn(signIn) {
    // Read once and kept in memory, so a changed file is served only after a restart; one that
    // cannot be opened stops construction.
    if (!options.appcast.empty()) {
        std::ifstream in(options.appcast, std::ios::binary);
        if (!in)
            throw std::runtime_error("cannot read the appcast " + options.appcast);
        std::ostringstream text;
        text << in.rdbuf();
        m_appcast = text.str();
    }
    // The certificate option alone chooses TLS, and a pair that does not load is reported here,
    // before anything listens.
    if (!options.tlsCert.empty()) {
        auto tls = std::make_unique<httplib::SSLServer>(options.tlsCert.c_str(), options.tlsKey.c_str());
        if (!tls->is_valid())
            throw std::runtime_error("cannot use the TLS certificate " + options.tlsCert + " and key " +
                                     options.tlsKey);
        m_http = std::move(tls);
    } else {
        m_http = std::make_unique<httplib::Server>();
    }

    const size_t threads = options.threads;
    m_http->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    m_http->set_read_timeout(10, 0);
    m_http->set_write_timeout(10, 0);
    // A kept-alive connection occupies a pool thread while it waits, here for up to 60 seconds;
    // stop() cuts that wait short.
    m_http->set_keep_alive_timeout(60);
    m_http->set_keep_alive_max_count(100000);
    m_http->set_payload_max_length(options.maxBodyBytes);
    m_http->set_tcp_nodelay(true);

    m_http->set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &) {
        // The peer's address and port stand for the connection in m_active until the logger
        // removes them. Unhandled lets normal routing go on.
        requestStart = Clock::now();
        std::lock_guard lock(m_activeMutex);
        m_active.emplace(req.remote_addr, req.remote_port);
        return httplib::Server::HandlerResponse::Unhandled;
    });
    m_http->set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request &, httplib::Response &res) {
            // httplib also comes here for error statuses set by the handlers, whose texts must
            // stay; only its own bare answers, such as 404 or 413, get a default text.
            if (res.body.empty())
                sendError(res, res.status, defaultErrorText(res.status));
            return httplib::Server::HandlerResponse::Handled;
        }));
    m_http->set_exception_handler([](const httplib::Request &req, httplib::Response &res, std::exception_ptr error) {
        std::string what = "unknown error";
        // Rethrowing is how what() is reached. The detail goes to the log, and the client gets
        // just a general text.
        try {
            std::rethrow_exception(error);
        } catch (const std::exception &e) {
            what = e.what();
        } catch (...) {
        }
        logLine("error: " + req.method + " " + loggable(req.path) + ": " + what);
        sendError(res, 500, "internal error");
    });
    m_http->set_logger([this](const httplib::Request &req, const httplib::Response &res) {
        const double ms =
            requestStart ? std::chrono::duration<double, std::milli>(Clock::now() - *requestStart).count() : 0.0;
        // Empty when httplib answered before pre-routing, for instance a request it could not
        // parse; then nothing was added to m_active, and the duration is logged as 0.0.
        if (requestStart) {
            std::lock_guard lock(m_activeMutex);
            const auto it = m_active.find({req.remote_addr, req.remote_port});
            if (it != m_active.end())
                m_active.erase(it);
        }
        // Pool threads are reused, so a start time left behind would be taken for that of a later
        // request that never reached pre-routing.
        requestStart.reset();
        char duration[32];
        std::snprintf(duration, sizeof duration, "%.1f", ms);
        logLine(req.method + " " + loggable(req.path) + " " + std::to_string(res.status) + " " + duration + "ms");
    });
    routes();
}

// Defined here, where httplib.h makes the server type complete, as deleting m_http requires.
SyncServer::~SyncServer() = default;

void SyncServer::routes() {
    m_http->Post("/v1/auth/request", [this](const httplib::Request &req, httplib::Response &res) {
        const auto body = objectBody(req, res);
        if (!body)
            return;
        const auto raw = textMember(*body, "email", res);
        if (!raw)
            return;
        const auto email = normalizeEmail(*raw);
        if (!email)
            return sendError(res, 400, "invalid e-mail address");

        // Behind the proxy, requests arrive from the proxy's own address, so without the header
        // its users would all be passed on as one client. The header counts only when it comes
        // from that address, since any client can send one. From "a, b" the part after the last
        // comma, b, is taken.
        std::string client = req.remote_addr;
        if (!m_options.trustedProxy.empty() && client == m_options.trustedProxy && req.has_header("X-Forwarded-For")) {
            // The proxy appends the address it saw; anything before it is the client's own claim.
            const std::string forwarded = req.get_header_value("X-Forwarded-For");
            const size_t comma = forwarded.rfind(',');
            client = trimmed(comma == std::string::npos ? forwarded : forwarded.substr(comma + 1));
        }
        if (const auto wait = m_signIn.requestCode(*email, client)) {
            res.set_header("Retry-After", std::to_string(*wait));
            return sendError(res, 429, "too many code requests, try again later");
        }
        // The same empty object whether or not the address already has an account; only a verified
        // code reveals that, through "created".
        sendJson(res, 200, json::object());
    });

    m_http->Post("/v1/auth/verify", [this](const httplib::Request &req, httplib::Response &res) {
        const auto body = objectBody(req, res);
        if (!body)
            return;
        const auto raw = textMember(*body, "email", res);
        if (!raw)
            return;
        const auto code = textMember(*body, "code", res);
        if (!code)
            return;
        // Stands in for a missing or null name; other non-text values are refused, while a long
        // name is shortened.
        std::string device = "desktop";
        if (const auto it = body->find("device_name"); it != body->end() && !it->is_null()) {
            if (!it->is_string())
                return sendError(res, 400, "\"device_name\" must be a text");
            device = utf8Prefix(it->get<std::string>(), 200);
        }
        // Normalized just as when the code was requested: the hash covers the address, so a
        // difference in case alone would make the right code fail.
        const auto email = normalizeEmail(*raw);
        if (!email)
            return sendError(res, 400, "invalid e-mail address");
        const auto session = m_signIn.verifyCode(*email, trimmed(*code), device);
        if (!session)
            return sendError(res, 401, "wrong or expired code");
        json out = json::object();
        out["token"] = session->token;
        out["account_id"] = session->accountId;
        out["created"] = session->created;
        // The body carries the plain token, which caches must not keep.
        res.set_header("Cache-Control", "no-store");
        sendJson(res, 200, out);
    });

    m_http->Post("/v1/sync", [this](const httplib::Request &req, httplib::Response &res) {
        const std::string authorization = req.get_header_value("Authorization");
        std::optional<std::string> account;
        // "Bearer " is 7 characters, so something must follow it, and the scheme name may be in
        // any case. A missing header and an unknown token get the same answer.
        if (authorization.size() > 7 && strncasecmp(authorization.c_str(), "Bearer ", 7) == 0)
            account = m_signIn.accountForToken(trimmed(authorization.substr(7)));
        if (!account)
            return sendError(res, 401, "missing or unknown token");
        const auto body = objectBody(req, res);
        if (!body)
            return;
        wire::SyncRequest request;
        std::vector<StoredRow> pushed;
        // Both steps finish before sync() is called, so one bad row refuses the whole request and
        // none of its rows are stored.
        try {
            request = wire::parseSyncRequest(*body);
            pushed = storedRows(request.changes);
        } catch (const wire::FormatError &e) {
            return sendError(res, 400, e.what());
        }
        const SyncOutcome outcome = m_store.sync(*account, request.cursor, pushed, m_options.maxRows);
        // Rows come from the store as JSON text and are pasted in without being parsed again. With
        // no rows and cursor 7 the answer is
        // {"changes":{"tags":[],"expenses":[],"wishlist":[]},"cursor":7}; "more" is added only
        // when true.
        std::string out = "{\"changes\":{\"tags\":[" + joinRows(outcome.rows[0]) + "],\"expenses\":[" +
                          joinRows(outcome.rows[1]) + "],\"wishlist\":[" + joinRows(outcome.rows[2]) +
                          "]},\"cursor\":" + std::to_string(outcome.cursor);
        if (outcome.more)
            out += ",\"more\":true";
        out += "}";
        res.status = 200;
        res.set_content(out, "application/json");
    });

    m_http->Get("/healthz", [](const httplib::Request &, httplib::Response &res) {
        // Does not ask the store, so it shows that the server answers, not that the database
        // works.
        sendJson(res, 200, json{{"status", "ok"}});
    });

    m_http->Get("/appcast.xml", [this](const httplib::Request &, httplib::Response &res) {
        if (m_appcast.empty())
            return sendError(res, 404, "not found");
        res.status = 200;
        res.set_content(m_appcast, "application/xml");
    });

    // A known path asked with another method answers 405 rather than httplib's 404.
    const auto wrongMethod = [](const char *allowed) {
        return [allowed](const httplib::Request &, httplib::Response &res) {
            res.set_header("Allow", allowed);
            sendError(res, 405, "method not allowed");
        };
    };
    // httplib passes HEAD to the GET handlers, so Get() here covers HEAD too; for the same reason
    // the paths further down allow both.
    for (const char *path : {"/v1/auth/request", "/v1/auth/verify", "/v1/sync"}) {
        m_http->Get(path, wrongMethod("POST"));
        m_http->Put(path, wrongMethod("POST"));
        m_http->Patch(path, wrongMethod("POST"));
        m_http->Delete(path, wrongMethod("POST"));
        m_http->Options(path, wrongMethod("POST"));
    }
    for (const char *path : {"/healthz", "/appcast.xml"}) {
        m_http->Post(path, wrongMethod("GET, HEAD"));
        m_http->Put(path, wrongMethod("GET, HEAD"));
        m_http->Patch(path, wrongMethod("GET, HEAD"));
        m_http->Delete(path, wrongMethod("GET, HEAD"));
        m_http->Options(path, wrongMethod("GET, HEAD"));
    }
}

int SyncServer::bind() {
    const int port = m_options.port == 0 ? m_http->bind_to_any_port(m_options.host)
                                         : (m_http->bind_to_port(m_options.host, m_options.port) ? m_options.port : -1);
    if (port < 0)
        throw std::runtime_error("cannot listen on " + m_options.host + ":" + std::to_string(m_options.port));
    // closeIdleConnections() knows the server's sockets by this number, so it must be the real
    // port, not the 0 that may have been asked for.
    m_port = port;
    return port;
}

void SyncServer::run() {
    m_http->listen_after_bind();
    m_finished = true;
}

// Blocks until run() has returned, so it must be called from another thread, and only when run()
// is active or about to start. Connections are left alone as long as any request is in progress.
void SyncServer::stop() {
    // Asked again on every round: a signal that comes while run() is still starting would find httplib not
    // yet listening and be ignored.
    while (!m_finished) {
        m_http->stop();
        bool busy = false;
        {
            // Held just for this look, as closeIdleConnections() takes the same mutex itself. A
            // request may begin in between, which is why each peer is checked again there.
            std::lock_guard lock(m_activeMutex);
            busy = !m_active.empty();
        }
        if (!busy)
            closeIdleConnections();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Depends on Linux's /proc; where it cannot be opened, nothing is shut down here and idle
// connections are left to their keep-alive timeout.
void SyncServer::closeIdleConnections() {
    // httplib keeps no list of its connections, so they are found among the process's sockets: the ones
    // accepted on our port, whose peer has no request in progress. Shutting one down ends its keep-alive wait.
    DIR *fds = opendir("/proc/self/fd");
    if (!fds)
        return;
    const int own = dirfd(fds);
    while (const dirent *entry = readdir(fds)) {
        const int fd = std::atoi(entry->d_name);
        struct stat st {};
        // Skips the standard streams, and with them "." and "..", which atoi() turns into 0, as
        // well as the descriptor of the directory being read.
        if (fd <= 2 || fd == own || fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode))
            continue;
        sockaddr_storage local{};
        sockaddr_storage peer{};
        socklen_t localSize = sizeof local;
        socklen_t peerSize = sizeof peer;
        // The listening socket has no peer, so getpeername() fails for it and it is left alone.
        if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localSize) != 0 ||
            getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerSize) != 0)
            continue;
        char host[INET6_ADDRSTRLEN] = {};
        int localPort = 0;
        int peerPort = 0;
        if (local.ss_family == AF_INET && peer.ss_family == AF_INET) {
            localPort = ntohs(reinterpret_cast<sockaddr_in &>(local).sin_port);
            peerPort = ntohs(reinterpret_cast<sockaddr_in &>(peer).sin_port);
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in &>(peer).sin_addr, host, sizeof host);
        } else if (local.ss_family == AF_INET6 && peer.ss_family == AF_INET6) {
            localPort = ntohs(reinterpret_cast<sockaddr_in6 &>(local).sin6_port);
            peerPort = ntohs(reinterpret_cast<sockaddr_in6 &>(peer).sin6_port);
            inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6 &>(peer).sin6_addr, host, sizeof host);
        }
        // Sockets of other families leave localPort at 0, and outgoing connections normally have a
        // local port of their own, so both are passed over.
        if (localPort != m_port)
            continue;
        // The lock covers the check and the shutdown, so no request can register in between. The
        // host text must match remote_addr as recorded in m_active, or a busy connection would be
        // taken for idle. shutdown() leaves the descriptor open for the httplib thread that owns
        // it to close.
        std::lock_guard lock(m_activeMutex);
        if (m_active.count({host, peerPort}) == 0)
            ::shutdown(fd, SHUT_RDWR);
    }
    closedir(fds);
}

} // namespace braskfin::server
