#pragma once

#include "auth/sign_in_service.h"
#include "server_options.h"
#include "store/sync_store.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace httplib {
class Server;
}

namespace braskfin::server {

// The HTTP face of the server: the sign-in and sync endpoints, the update feed, health, error bodies,
// limits and the request log.
class SyncServer {
public:
    SyncServer(const ServerOptions &options, SyncStore &store, SignInService &signIn);
    ~SyncServer();

    // Binds the listening socket and returns its port (the chosen one when the options asked for 0).
    int bind();
    // Serves until stop(); requests in progress are finished first.
    void run();
    // Stops accepting, lets the requests in progress finish and then closes idle keep-alive connections,
    // which would otherwise hold run() for up to their 60 s. Returns once run() has returned.
    void stop();

private:
    void routes();
    void closeIdleConnections();

    const ServerOptions &m_options;
    SyncStore &m_store;
    SignInService &m_signIn;
    std::string m_appcast;
    std::unique_ptr<httplib::Server> m_http;
    int m_port = 0;
    std::atomic<bool> m_finished{false};
    // Peers (address, port) of the requests being handled right now.
    std::multiset<std::pair<std::string, int>> m_active;
    std::mutex m_activeMutex;
};

} // namespace braskfin::server
