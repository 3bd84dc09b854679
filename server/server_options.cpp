/*
 * Builds the server's settings from defaults, environment variables and command-line arguments,
 * applied in that order so that a later source overwrites an earlier one. Both sources go through
 * one table that maps an option's name to a setter, so a new entry there is at once readable from
 * either. Setters check the form of single values, while rules that span several options are
 * checked at the end of parseOptions, once the final values are known. Faults leave as UsageError.
 */
#include "server_options.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>

namespace braskfin::server {

namespace {

// stoull stops at the first character it cannot use, so "12x" gives 12 with used at 2, and the
// comparison with the length 3 refuses it. A text without digits or a number too large makes it
// throw, which ends in the same error through used = 0.
size_t toCount(const std::string &name, const std::string &value) {
    size_t used = 0;
    unsigned long long n = 0;
    try {
        n = std::stoull(value, &used);
    } catch (const std::exception &) {
        used = 0;
    }
    // stoull would accept "-1" and wrap it to a huge value, hence the look at the sign.
    if (used != value.size() || value.empty() || value[0] == '-' || n == 0)
        throw UsageError("--" + name + " needs a positive whole number");
    return size_t(n);
}

// Splitting at the last colon leaves those of an IPv6 address in the host: "[::1]:8787" gives
// "[::1]" and "8787", and the brackets are then removed, since the host is stored bare.
void setListen(ServerOptions &o, const std::string &value) {
    const size_t colon = value.rfind(':');
    if (colon == std::string::npos || colon + 1 == value.size())
        throw UsageError("--listen needs HOST:PORT");
    std::string host = value.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    const std::string port = value.substr(colon + 1);
    int n = -1;
    // At most five digits keep stoi within int; "70000" still passes here and is refused by the
    // range check below. Other texts leave n at -1, which fails there too.
    if (std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) && port.size() <= 5)
        n = std::stoi(port);
    if (host.empty() || n < 0 || n > 65535)
        throw UsageError("--listen needs HOST:PORT with a port from 0 to 65535");
    o.host = host;
    o.port = n;
}

using Setter = std::function<void(ServerOptions &, const std::string &)>;

// Built on the first call and shared afterwards. The keys are option names without the leading
// "--"; variableName derives the environment names from them. The count options repeat their name
// for toCount, so its error can show it.
const std::map<std::string, Setter> &setters() {
    static const std::map<std::string, Setter> table = {
        {"listen", setListen},
        {"database", [](ServerOptions &o, const std::string &v) { o.database = v; }},
        {"mail-outbox", [](ServerOptions &o, const std::string &v) { o.mailOutbox = v; }},
        {"smtp", [](ServerOptions &o, const std::string &v) { o.smtpUrl = v; }},
        {"smtp-user", [](ServerOptions &o, const std::string &v) { o.smtpUser = v; }},
        {"smtp-password-file", [](ServerOptions &o, const std::string &v) { o.smtpPasswordFile = v; }},
        {"mail-from", [](ServerOptions &o, const std::string &v) { o.mailFrom = v; }},
        {"secret-file", [](ServerOptions &o, const std::string &v) { o.secretFile = v; }},
        {"tls-cert", [](ServerOptions &o, const std::string &v) { o.tlsCert = v; }},
        {"tls-key", [](ServerOptions &o, const std::string &v) { o.tlsKey = v; }},
        {"appcast", [](ServerOptions &o, const std::string &v) { o.appcast = v; }},
        {"trusted-proxy", [](ServerOptions &o, const std::string &v) { o.trustedProxy = v; }},
        {"max-rows", [](ServerOptions &o, const std::string &v) { o.maxRows = toCount("max-rows", v); }},
        {"max-body-bytes",
         [](ServerOptions &o, const std::string &v) { o.maxBodyBytes = toCount("max-body-bytes", v); }},
        {"threads", [](ServerOptions &o, const std::string &v) { o.threads = toCount("threads", v); }},
        {"db-connections",
         [](ServerOptions &o, const std::string &v) { o.dbConnections = toCount("db-connections", v); }},
    };
    return table;
}

// For example, "mail-outbox" becomes BRASKFIN_MAIL_OUTBOX. The cast is needed because toupper is
// undefined for negative char values.
std::string variableName(const std::string &option) {
    std::string name = "BRASKFIN_";
    for (char c : option)
        name += c == '-' ? '_' : char(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

} // namespace

ServerOptions parseOptions(const std::vector<std::string> &args, const std::vector<std::string> &environment) {
    ServerOptions options;
    std::map<std::string, std::string> variables;
    for (const std::string &entry : environment) {
        // The first "=" ends the name, so a value may hold further ones, as a database URL with
        // parameters does.
        const size_t eq = entry.find('=');
        if (eq != std::string::npos)
            variables[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    // Looks up the known options instead of walking the variables, so unrelated ones are ignored.
    // An empty variable counts as unset. A malformed value throws here, even if the command line
    // would have replaced it.
    for (const auto &[name, set] : setters()) {
        const auto it = variables.find(variableName(name));
        if (it != variables.end() && !it->second.empty())
            set(options, it->second);
    }

    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        if (arg == "--help" || arg == "-h") {
            // Parsing goes on after --help, so a faulty argument beside it is still reported.
            options.help = true;
            continue;
        }
        if (arg.rfind("--", 0) != 0)
            throw UsageError("unexpected argument " + arg);
        std::string value;
        bool hasValue = false;
        // Accepts both "--smtp=URL" and "--smtp URL". The first "=" splits, so the value may
        // contain more of them. An empty value after "=" is passed on, so "--mail-outbox=" clears
        // a folder set by the environment.
        if (const size_t eq = arg.find('='); eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            hasValue = true;
        }
        const auto setter = setters().find(arg.substr(2));
        if (setter == setters().end())
            throw UsageError("unknown option " + arg);
        if (!hasValue) {
            if (i + 1 >= args.size())
                throw UsageError(arg + " needs a value");
            // Takes the next argument as it stands, even one starting with "--", and moves i past
            // it so the loop does not read it as an option.
            value = args[++i];
        }
        setter->second(options, value);
    }

    // Help must work without a complete configuration, so the checks below are skipped.
    if (options.help)
        return options;
    // Equal emptiness means that both or neither are set; exactly one is required, because serve()
    // builds a single mailer.
    if (options.mailOutbox.empty() == options.smtpUrl.empty())
        throw UsageError("choose one way to deliver sign-in codes: --mail-outbox DIR or --smtp URL");
    if (!options.smtpUrl.empty() && options.smtpUrl.rfind("smtp://", 0) != 0 &&
        options.smtpUrl.rfind("smtps://", 0) != 0)
        throw UsageError("--smtp needs an smtp:// or smtps:// URL");
    if (!options.smtpUser.empty() && options.smtpPasswordFile.empty())
        throw UsageError("--smtp-user needs --smtp-password-file");
    if (options.tlsCert.empty() != options.tlsKey.empty())
        throw UsageError("--tls-cert and --tls-key go together");
    // formatMessage would refuse such a sender for each message; checking here stops the server at
    // its start instead.
    if (options.mailFrom.find_first_of("\r\n") != std::string::npos)
        throw UsageError("--mail-from must be one line");
    return options;
}

// The defaults in this text are written by hand and must be changed together with those in
// ServerOptions; 16777216 is its 16 * 1024 * 1024.
std::string usageText() {
    return R"(Usage: braskfin-server [OPTIONS]

The sync server of Braskell Finance: e-mail sign-in codes and the row exchange of the application.
Every option can also be given as an environment variable BRASKFIN_<NAME>, e.g. BRASKFIN_LISTEN;
the command line wins.

  --listen HOST:PORT          address to serve (default 127.0.0.1:8787; port 0 picks a free one)
  --database URL              sqlite:PATH (default sqlite:braskfin-server.sqlite) or postgresql://...
                              (prefer a password file of libpq, PGPASSFILE, to a password in the URL)
  --mail-outbox DIR           write each message as DIR/<time>-<n>.eml instead of sending it
  --smtp URL                  send through smtp://HOST[:PORT] (STARTTLS when offered, required with a
                              password) or smtps://HOST[:PORT]
  --smtp-user NAME            SMTP login name
  --smtp-password-file FILE   file whose first line is the SMTP password
  --mail-from ADDRESS         From of the messages (default "Braskell Finance <no-reply@localhost>")
  --secret-file FILE          key for hashing codes; made with 32 random bytes, mode 0600, when missing
                              (default braskfin-server.key)
  --tls-cert FILE             serve HTTPS with this certificate chain (PEM) ...
  --tls-key FILE              ... and this private key (PEM); without both, plain HTTP
  --appcast FILE              served at GET /appcast.xml
  --trusted-proxy ADDRESS     take the client address from X-Forwarded-For on requests from ADDRESS
                              (the reverse proxy), for the per-client limit on code requests
  --max-rows N                rows per sync answer before "more": true (default 5000)
  --max-body-bytes N          largest request body (default 16777216)
  --threads N                 connections served at once (default 256)
  --db-connections N          database connections kept open (default 32)
  --help                      show this text

It logs one line per request (method, path, status, milliseconds) to standard error and stops
gracefully on SIGTERM or SIGINT, letting requests in progress finish.
)";
}

} // namespace braskfin::server
