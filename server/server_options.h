#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace braskfin::server {

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The server's settings: each option --name VALUE may also come from the variable BRASKFIN_NAME
// (upper case, "-" as "_"); the command line wins.
struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 8787;
    std::string database = "sqlite:braskfin-server.sqlite";
    std::string mailOutbox;
    std::string smtpUrl;
    std::string smtpUser;
    std::string smtpPasswordFile;
    std::string mailFrom = "Braskell Finance <no-reply@localhost>";
    std::string secretFile = "braskfin-server.key";
    std::string tlsCert;
    std::string tlsKey;
    std::string appcast;
    std::string trustedProxy;
    size_t maxRows = 5000;
    size_t maxBodyBytes = 16 * 1024 * 1024;
    size_t threads = 256;
    size_t dbConnections = 32;
    bool help = false;
};

// Reads the options; `environment` is a list of "NAME=value" texts. Throws UsageError on a fault.
ServerOptions parseOptions(const std::vector<std::string> &args, const std::vector<std::string> &environment);

std::string usageText();

} // namespace braskfin::server
