/*
 * Gives the server tests a small HTTP client that turns each call into one exchange and a plain
 * Reply. Calls funnel down to request(): exchange() builds on sync(), sync() on post(), and post()
 * sends its JSON through request(). Checking the status is left to the caller, except in
 * exchange(), which throws on anything but 200.
 */
#pragma once

#include "support/server_process.h"
#include "wire/sync_envelope.h"

#include <httplib.h>

#include <QTest>

#include <string>

namespace braskfin::test {

using wire::json;

// One HTTP exchange with the server as the tests see it.
struct Reply {
    int status = 0;
    std::string body;
    std::string contentType;
    httplib::Headers headers;

    json parsed() const { return json::parse(body); }
};

// Talks to a running ServerProcess over loopback with a fresh connection per call, as the application does.
class SyncServerClient {
public:
    explicit SyncServerClient(int port)
        : m_port(port) {}

    Reply request(const std::string &method, const std::string &path, const std::string &body = {},
                  const std::string &token = {}, httplib::Headers headers = {}) const {
        httplib::Client client("127.0.0.1", m_port);
        client.set_read_timeout(120, 0);
        client.set_write_timeout(120, 0);
        // An empty token sends no Authorization header at all, which is how the sign-in calls go
        // out.
        if (!token.empty())
            headers.emplace("Authorization", "Bearer " + token);
        // Any method name other than GET, DELETE or PUT is sent as a POST, and a GET drops the
        // body.
        httplib::Result result = method == "GET"      ? client.Get(path, headers)
                                 : method == "DELETE" ? client.Delete(path, headers, body, "application/json")
                                 : method == "PUT"    ? client.Put(path, headers, body, "application/json")
                                                      : client.Post(path, headers, body, "application/json");
        Reply reply;
        // No response at all, as after a refused connection or a timeout, leaves status at 0, so
        // tests can compare it like any other status.
        if (!result)
            return reply;
        reply.status = result->status;
        reply.body = result->body;
        reply.contentType = result->get_header_value("Content-Type");
        reply.headers = result->headers;
        return reply;
    }

    Reply post(const std::string &path, const json &body, const std::string &token = {}) const {
        return request("POST", path, body.dump(), token);
    }

    Reply sync(const std::string &token, const wire::SyncRequest &request) const {
        return post("/v1/sync", wire::toJson(request), token);
    }

    // The parsed answer of an exchange that must succeed.
    wire::SyncResponse exchange(const std::string &token, int64_t cursor, const wire::Changes &changes = {}) const {
        const Reply reply = sync(token, {cursor, changes});
        // QtTest's checking macros leave with a bare return, which a function returning a value
        // cannot use, so failure is thrown with the server's answer in the text.
        if (reply.status != 200)
            throw std::runtime_error("sync answered " + std::to_string(reply.status) + ": " + reply.body);
        return wire::parseSyncResponse(reply.parsed());
    }

private:
    int m_port;
};

} // namespace braskfin::test
