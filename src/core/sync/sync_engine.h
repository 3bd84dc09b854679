#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace braskfin {

class AppDatabase;

// Keeps the local store and the sync server in step: owns the "sync." settings, signs in, and runs exchanges that
// push pending rows and apply the server's changes under last-writer-wins. All its state lives in the store.
class SyncEngine {
public:
    static constexpr const char *TokenKey = "sync.token";
    static constexpr const char *ServerUrlKey = "sync.server_url";
    static constexpr const char *ServerOverrideKey = "sync.server_override";
    static constexpr const char *EmailKey = "sync.email";
    static constexpr const char *CursorKey = "sync.cursor";
    // Fixed in the build (BRASKFIN_DEFAULT_SERVER).
    static QString defaultServerUrl();
    // A server that keeps answering "more" cannot hold one syncNow() forever; the next trigger carries on.
    static constexpr int MaxExchangesPerSync = 100;

    explicit SyncEngine(AppDatabase &db);

    // How long each call may go without receiving anything before it fails (ApiClient::setTransferTimeout).
    void setTransferTimeout(int ms) { m_transferTimeoutMs = ms; }

    // The typed server override when there is one, else the build's default server.
    QCoro::Task<QString> serverUrl();
    // Signed in: a non-empty "sync.token".
    QCoro::Task<bool> isConfigured();
    QCoro::Task<std::optional<QString>> email();

    // Asks serverUrl() to mail a sign-in code. Stores nothing.
    QCoro::Task<void> requestCode(QString email);
    // Exchanges the code for a token at serverUrl() and signs in there; completes with whether the server has just
    // created the account. Writes nothing when it fails.
    QCoro::Task<bool> verifyCode(QString email, QString code);
    // Forgets the token, e-mail and cursor; local rows and the server address stay.
    QCoro::Task<void> logout();
    // Trimmed and without trailing slashes; empty restores the default server. Applies from the next sign-in.
    QCoro::Task<void> setServerOverride(QString text);

    // Pushes every pending row and applies what the server sends back, all in one transaction with the new cursor.
    // Runs further exchanges at once while the server says it holds more. Signed out: does nothing.
    // On failure pending rows stay pending and the cursor stays where it was.
    QCoro::Task<void> syncNow();

private:
    AppDatabase &m_db;
    int m_transferTimeoutMs;
};

} // namespace braskfin
