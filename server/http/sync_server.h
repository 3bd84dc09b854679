#pragma once

#include "auth/sign_in_service.h"
#include "server_options.h"
#include "store/sync_store.h"

#include <memory>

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
    void stop();

private:
    void routes();

    const ServerOptions &m_options;
    SyncStore &m_store;
    SignInService &m_signIn;
    std::string m_appcast;
    std::unique_ptr<httplib::Server> m_http;
};

} // namespace braskfin::server
