// Load run against a live braskfin-server: N connections, each its own account on its own keep-alive
// connection, for a fixed time. "sync" mode makes exchanges that push 10 new expenses and pull with the
// cursor; "healthz" mode measures the HTTP layer alone. Prints exchanges per second and p50/p99.
//
// The server must run with --mail-outbox DIR and --trusted-proxy 127.0.0.1, so the sign-ins of all
// accounts can be set up from one address (see benchmarks/server_load.sh).

#include "wire/sync_envelope.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <thread>

using namespace braskfin;
using Clock = std::chrono::steady_clock;

namespace {

// Collects six bits per character and emits a byte whenever eight are ready. Characters outside
// the alphabet, such as line breaks and '=', are skipped, and leftover bits are dropped: "TWE="
// gives 18 bits, which become "Ma" with 2 bits left over.
std::string decodeBase64(const std::string &text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t buffer = 0;
    int bits = 0;
    for (char c : text) {
        const size_t v = alphabet.find(c);
        if (v == std::string::npos)
            continue;
        buffer = (buffer << 6) | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char((buffer >> bits) & 0xff);
        }
    }
    return out;
}

// Looks through the outbox files for a message to this address and returns the first standalone
// six-digit number in its decoded body, or an empty string if there is none. Files come in no
// particular order, so an address should have only one message.
std::string codeFor(const std::string &outbox, const std::string &email) {
    for (const auto &entry : std::filesystem::directory_iterator(outbox)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const std::string message = text.str();
        // Matching the whole header line, with its line breaks, keeps one address from matching
        // inside a longer one.
        if (message.find("\r\nTo: " + email + "\r\n") == std::string::npos)
            continue;
        const std::string body = decodeBase64(message.substr(message.find("\r\n\r\n") + 4));
        std::smatch match;
        if (std::regex_search(body, match, std::regex("\\b(\\d{6})\\b")))
            return match[1];
    }
    return {};
}

std::string signIn(int port, const std::string &outbox, int n) {
    httplib::Client client("127.0.0.1", port);
    // The time in the address gives each run new accounts.
    const std::string email = "load" + std::to_string(n) + "-" + std::to_string(std::time(nullptr)) + "@example.com";
    // Gives each account its own client address, 250 to a block: n = 300 becomes 10.0.1.50.
    const httplib::Headers from{{"X-Forwarded-For", "10.0." + std::to_string(n / 250) + "." + std::to_string(n % 250)}};
    auto asked = client.Post("/v1/auth/request", from, wire::json{{"email", email}}.dump(), "application/json");
    if (!asked || asked->status != 200)
        throw std::runtime_error("code request failed");
    // The outbox is read once, without waiting, so the message must be on disk by the time the
    // code request is answered.
    const wire::json verify{{"email", email}, {"code", codeFor(outbox, email)}, {"device_name", "desktop"}};
    auto verified = client.Post("/v1/auth/verify", verify.dump(), "application/json");
    if (!verified || verified->status != 200)
        throw std::runtime_error("verify failed");
    return wire::json::parse(verified->body)["token"];
}

} // namespace

int main(int argc, char **argv) {
    std::string mode = "sync";
    std::string outbox;
    int port = 8787;
    int connections = 64;
    int seconds = 30;
    // Arguments are read as name and value pairs. Unknown names are skipped with their value, and
    // a last name without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        const std::string value = argv[i + 1];
        if (arg == "--mode")
            mode = value;
        else if (arg == "--outbox")
            outbox = value;
        else if (arg == "--port")
            port = std::stoi(value);
        else if (arg == "--connections")
            connections = std::stoi(value);
        else if (arg == "--seconds")
            seconds = std::stoi(value);
    }

    std::vector<std::string> tokens(static_cast<size_t>(connections));
    // Sign-ins run one after another before any load starts, so they do not count in the figures.
    // The "healthz" mode leaves the tokens empty and never sends them.
    if (mode == "sync") {
        for (int i = 0; i < connections; ++i)
            tokens[size_t(i)] = signIn(port, outbox, i);
    }

    std::atomic<bool> running{true};
    std::atomic<long> failures{0};
    // Each thread appends only to its own inner vector and the outer one is never resized, so no
    // lock is needed.
    std::vector<std::vector<double>> latencies(static_cast<size_t>(connections));
    std::vector<std::thread> threads;
    for (int c = 0; c < connections; ++c) {
        // `c` is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&, c] {
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);
            const httplib::Headers auth{{"Authorization", "Bearer " + tokens[size_t(c)]}};
            int64_t cursor = 0;
            int64_t n = 0;
            while (running) {
                const auto start = Clock::now();
                bool ok = false;
                if (mode == "sync") {
                    wire::SyncRequest request{cursor, {}};
                    // `n` carries on across exchanges, so ids never repeat on a connection: c3-0
                    // to c3-9 in the first, c3-10 to c3-19 in the next.
                    for (int r = 0; r < 10; ++r, ++n) {
                        wire::ExpenseRow row;
                        row.id = "c" + std::to_string(c) + "-" + std::to_string(n);
                        row.title = "Coffee";
                        row.amountMinor = 25000 + r;
                        row.currency = "RUB";
                        row.spentOn = "2026-12-18";
                        row.updatedAtMs = 1766000000000 + n;
                        request.changes.expenses.push_back(row);
                    }
                    auto res = client.Post("/v1/sync", auth, wire::toJson(request).dump(), "application/json");
                    if (res && res->status == 200) {
                        // An answer without a cursor leaves the previous one in place.
                        cursor = wire::parseSyncResponse(wire::json::parse(res->body)).cursor.value_or(cursor);
                        ok = true;
                    } else {
                        std::fprintf(stderr, "exchange failed: %s\n",
                                     res ? std::to_string(res->status).c_str()
                                         : httplib::to_string(res.error()).c_str());
                    }
                } else {
                    auto res = client.Get("/healthz");
                    ok = res && res->status == 200;
                }
                // In "sync" mode this includes building the request and parsing the answer, not
                // just the network time. Failed exchanges are counted but their times are left
                // out.
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                if (ok)
                    latencies[size_t(c)].push_back(ms);
                else
                    ++failures;
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    running = false;
    // Each thread completes the exchange it is in before it sees the flag. The latencies may be
    // read only after all have joined.
    for (std::thread &t : threads)
        t.join();

    std::vector<double> all;
    for (const auto &l : latencies)
        all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    // Picks an existing sample and rounds its position down: with 1000 samples p99 is index 989.
    // The empty check matters because size() - 1 would wrap around.
    const auto percentile = [&](double p) { return all.empty() ? 0.0 : all[size_t(p * double(all.size() - 1))]; };
    std::printf("%s: %d connections, %d s: %zu ok, %ld failed, %.0f/s, p50 %.2f ms, p99 %.2f ms\n", mode.c_str(),
                connections, seconds, all.size(), failures.load(), double(all.size()) / seconds, percentile(0.5),
                percentile(0.99));
    // A single failed exchange makes the exit code 1, so a calling script can detect it.
    return failures.load() == 0 ? 0 : 1;
}
