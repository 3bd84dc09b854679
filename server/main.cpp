/*
 * Starts the sync server and keeps it running until a stop signal. main() gathers the environment
 * and arguments into options, and serve() then builds the secret, store, mailer, sign-in service
 * and HTTP server in that order, since the later ones hold on to the earlier. The exit code is 2
 * for a usage fault, 1 for another failure and 0 after help or a normal stop.
 */
#include "auth/secret_file.h"
#include "auth/sign_in_service.h"
#include "http/sync_server.h"
#include "mail/outbox_mailer.h"
#include "mail/smtp_mailer.h"
#include "server_options.h"
#include "store/sync_store.h"

#include <csignal>
#include <fstream>
#include <iostream>
#include <pthread.h>
#include <thread>

extern char **environ;

using namespace braskfin::server;

namespace {

// Takes the first line alone and drops the "\r" of a CRLF file; an empty file gives an empty
// password.
std::string readPassword(const std::string &path) {
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read the SMTP password file " + path);
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

int serve(const ServerOptions &options) {
    // Signals are taken by one waiting thread, so they never interrupt a request in the middle.
    sigset_t stopSignals;
    // Threads inherit the signal mask, so the block must come before any thread starts; sigwait
    // below also needs the signals blocked.
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Writing to a connection the peer has closed then fails with an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    const std::string secret = loadOrCreateSecret(options.secretFile);
    const std::unique_ptr<SyncStore> store = SyncStore::open(options.database, options.dbConnections);
    std::unique_ptr<Mailer> mailer;
    if (!options.mailOutbox.empty()) {
        mailer = std::make_unique<OutboxMailer>(options.mailOutbox);
    } else {
        const std::string password = options.smtpPasswordFile.empty() ? "" : readPassword(options.smtpPasswordFile);
        mailer = std::make_unique<SmtpMailer>(options.smtpUrl, options.smtpUser, password);
    }
    SignInService signIn(*store, *mailer, secret, options.mailFrom);
    SyncServer server(options, *store, signIn);
    // Binding comes before the stopper thread and the log line: a failure here is reported by
    // main(), and a requested port 0 is logged as the port really chosen.
    const int port = server.bind();

    std::thread stopper([&server, stopSignals] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        server.stop();
    });
    stopper.detach();

    const std::string scheme = options.tlsCert.empty() ? "http" : "https";
    // An IPv6 host needs brackets in a URL: "::1" with port 8787 is shown as [::1]:8787.
    const std::string host = options.host.find(':') != std::string::npos ? "[" + options.host + "]" : options.host;
    std::cerr << "braskfin-server listening on " << scheme << "://" << host << ":" << port << std::endl;
    server.run();
    std::cerr << "braskfin-server stopped" << std::endl;
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    std::vector<std::string> environment;
    for (char **e = environ; *e; ++e)
        environment.emplace_back(*e);
    ServerOptions options;
    try {
        options = parseOptions(std::vector<std::string>(argv + 1, argv + argc), environment);
    } catch (const UsageError &e) {
        std::cerr << "braskfin-server: " << e.what() << "\nTry braskfin-server --help.\n";
        return 2;
    }
    if (options.help) {
        std::cout << usageText();
        return 0;
    }
    try {
        return serve(options);
    } catch (const std::exception &e) {
        std::cerr << "braskfin-server: " << e.what() << std::endl;
        return 1;
    }
}
