#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace braskfin::test {

// The real braskfin-server, started on a free loopback port with its own temporary folder: a SQLite
// database (unless another one is given), a secret file, an outbox for sign-in mail and its log.
class ServerProcess {
public:
    struct Config {
        // A --database URL; empty means a fresh SQLite file in the temporary folder.
        QString database;
        // Replaces the outbox: the server then mails through this smtp:// URL.
        QString smtpUrl;
        QStringList extraArgs;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    };

    ServerProcess();
    explicit ServerProcess(Config config);
    ~ServerProcess();
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    // Starts the server and waits until /healthz answers; false (with the log printed) when it did not.
    bool start();
    // Sends SIGTERM and waits for the process to end; returns its exit code, or -1 when it did not end.
    int stop();

    int port() const { return m_port; }
    QString baseUrl() const;
    QString folder() const { return m_dir.path(); }
    QString outbox() const { return m_dir.filePath("outbox"); }
    QString databasePath() const { return m_dir.filePath("server.sqlite"); }
    QProcess &process() { return m_process; }
    // Everything the server wrote to standard error so far.
    QString log() const;

    // The code of the newest sign-in message in the outbox addressed to `email`, or an empty text.
    QString latestCode(const QString &email) const;
    // How many messages the outbox holds.
    int messageCount() const;

private:
    Config m_config;
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};

// The path of the braskfin-server binary of this build.
QString serverBinary();

// The plain-text body of an RFC 5322 message whose body is base64, as the server writes them.
QString decodedBody(const QByteArray &message);
// The six-digit code in a sign-in message body, or an empty text.
QString codeInBody(const QString &body);

} // namespace braskfin::test
