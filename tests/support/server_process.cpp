/*
 * Runs the server binary as a child process and reads back what it leaves behind: the log, from
 * which start() learns the port, and the mail folder, from which latestCode() takes sign-in codes.
 * start() builds the arguments from the config, launches the process and polls until the log names
 * a port and /healthz answers 200. Until then port() and baseUrl() do not describe a reachable
 * server. The destructor calls stop(), so the child has ended before its temporary folder is
 * removed.
 */
#include "server_process.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <sys/prctl.h>

namespace braskfin::test {

namespace {

// Generous: a loaded two-core CI machine may take long to start a process.
constexpr int startTimeoutMs = 60000;

// The probe only asks whether the server answers; over TLS it takes the test's own certificate as it is.
bool healthy(const QString &baseUrl) {
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(baseUrl + "/healthz"));
    // Bounds the nested event loop below: a timed-out transfer also emits finished, so a server
    // that accepts the connection and stays silent costs five seconds rather than a hang.
    request.setTransferTimeout(5000);
    QNetworkReply *reply = manager.get(request);
    reply->ignoreSslErrors();
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const bool ok = reply->error() == QNetworkReply::NoError &&
                    reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
    reply->deleteLater();
    return ok;
}

} // namespace

QString serverBinary() {
    return QStringLiteral(BRASKFIN_SERVER_BINARY);
}

ServerProcess::ServerProcess()
    : ServerProcess(Config{}) {}

ServerProcess::ServerProcess(Config config)
    : m_config(std::move(config)) {}

ServerProcess::~ServerProcess() {
    stop();
}

QString ServerProcess::baseUrl() const {
    // TLS is switched on through extraArgs alone; the readiness probe in start() uses this URL and
    // so follows the same choice.
    const bool tls = m_config.extraArgs.contains("--tls-cert");
    return QStringLiteral("%1://127.0.0.1:%2").arg(tls ? "https" : "http").arg(m_port);
}

QString ServerProcess::log() const {
    QFile file(m_dir.filePath("server.log"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool ServerProcess::start() {
    // Port 0 lets the system pick a free port, so servers running side by side do not collide. The
    // number chosen is read from the log further down.
    QStringList args{"--listen",      "127.0.0.1:0",
                     "--secret-file", m_dir.filePath("secret.key"),
                     "--database",    m_config.database.isEmpty() ? "sqlite:" + databasePath() : m_config.database};
    if (m_config.smtpUrl.isEmpty())
        args << "--mail-outbox" << outbox();
    else
        args << "--smtp" << m_config.smtpUrl;
    args << m_config.extraArgs;
    // A file rather than a pipe: a pipe nobody reads would fill up and stall the server's logging.
    m_process.setStandardErrorFile(m_dir.filePath("server.log"));
    m_process.setProcessEnvironment(m_config.environment);
    // A test that crashes takes its server along instead of leaving it running.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process.start(serverBinary(), args);
    if (!m_process.waitForStarted(startTimeoutMs)) {
        qWarning("braskfin-server did not start: %s", qPrintable(m_process.errorString()));
        return false;
    }

    // \S* covers the s of https as well as the host; a log line ending in :40123 yields 40123.
    static const QRegularExpression listening("listening on http\\S*:(\\d+)");
    const QDeadlineTimer deadline(startTimeoutMs);
    // The state check ends the wait early when the server exits during startup, so a rejected
    // argument does not cost the full minute.
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        if (m_port == 0) {
            const QRegularExpressionMatch match = listening.match(log());
            if (match.hasMatch())
                m_port = match.captured(1).toInt();
        }
        if (m_port != 0 && healthy(baseUrl()))
            return true;
        // Serves as the pause between two polls and also notices an exit at once; a plain sleep
        // would not update state().
        m_process.waitForFinished(50);
    }
    qWarning("braskfin-server did not become ready; its log:\n%s", qPrintable(log()));
    return false;
}

int ServerProcess::stop() {
    // A process that has already ended reports its own result, so a second call gives the same
    // code again. A crash counts as -1.
    if (m_process.state() == QProcess::NotRunning)
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    ::kill(pid_t(m_process.processId()), SIGTERM);
    if (!m_process.waitForFinished(startTimeoutMs)) {
        m_process.kill();
        m_process.waitForFinished();
        return -1;
    }
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

QString decodedBody(const QByteArray &message) {
    // Relays and mailbox writers may turn CRLF into LF; the body starts after the first empty line either way.
    QByteArray text = message;
    text.replace("\r\n", "\n");
    const qsizetype split = text.indexOf("\n\n");
    if (split < 0)
        return {};
    QByteArray encoded = text.mid(split + 2);
    encoded.replace("\n", "");
    return QString::fromUtf8(QByteArray::fromBase64(encoded));
}

QString codeInBody(const QString &body) {
    // The word boundaries reject six digits inside a longer number: 1234567 gives nothing. The
    // first match wins, and without a match captured(1) is empty.
    static const QRegularExpression code("\\b(\\d{6})\\b");
    return code.match(body).captured(1);
}

int ServerProcess::messageCount() const {
    // A folder that does not exist yet lists as empty, which gives 0.
    return int(QDir(outbox()).entryList({"*.eml"}, QDir::Files).size());
}

QString ServerProcess::latestCode(const QString &email) const {
    QStringList names = QDir(outbox()).entryList({"*.eml"}, QDir::Files);
    // Names are <milliseconds>-<n>.eml: order by both numbers.
    const auto key = [](const QString &name) {
        // 1700000000000-2.eml becomes (1700000000000, 2) and sorts before the same time with -10,
        // which text order would put first. A missing or non-numeric part counts as 0.
        const QStringList parts = name.chopped(4).split('-');
        return std::make_pair(parts.value(0).toLongLong(), parts.value(1).toLongLong());
    };
    std::sort(names.begin(), names.end(), [&](const QString &a, const QString &b) { return key(a) < key(b); });
    // Goes from newest to oldest and returns at the first message for this address; a file that
    // cannot be opened is passed over.
    for (auto it = names.crbegin(); it != names.crend(); ++it) {
        QFile file(QDir(outbox()).filePath(*it));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray message = file.readAll();
        // Matching the whole header line, line ends included, keeps out an address that merely
        // contains the wanted one.
        if (!message.contains("\r\nTo: " + email.toUtf8() + "\r\n"))
            continue;
        return codeInBody(decodedBody(message));
    }
    return {};
}

} // namespace braskfin::test
