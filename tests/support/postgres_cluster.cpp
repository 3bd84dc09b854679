/*
 * Creates and drives a disposable PostgreSQL instance by running its own command-line programs:
 * initdb and pg_ctl for the cluster, psql for SQL. They go through runTool(), which turns the way
 * a program ended into a bool and prints its output on failure. start() has to come first, since
 * it fills the data folder that stop() and restart() name and opens the socket that psql connects
 * to. Data, log and socket share one temporary folder, so the destructor stops the server before
 * that folder is removed.
 */
#include "postgres_cluster.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QVersionNumber>

#include <pwd.h>
#include <unistd.h>

namespace braskfin::test {

namespace {

// With TCP listening off, this number is just part of the socket's file name, so clusters in
// different folders can share it.
constexpr int port = 5432;
constexpr int toolTimeoutMs = 120000;

// The newest installed server version's programs (Debian keeps them out of PATH).
QString findBinDir() {
    QDir root("/usr/lib/postgresql");
    QVersionNumber best;
    QString dir;
    for (const QString &entry : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // Parsed as numbers, 10 beats 9, which text order would reverse. A name without a leading
        // number gives a null version, which is not greater than the initial null and is passed
        // over.
        const QVersionNumber v = QVersionNumber::fromString(entry);
        if (QFile::exists(root.filePath(entry + "/bin/initdb")) && v > best) {
            best = v;
            dir = root.filePath(entry + "/bin");
        }
    }
    return dir;
}

} // namespace

PostgresCluster::PostgresCluster()
    : m_dir(QDir::tempPath() + "/braskfin-pg-XXXXXX")
    , m_bin(findBinDir())
    , m_asPostgresUser(geteuid() == 0) {}

PostgresCluster::~PostgresCluster() {
    stop();
}

QString PostgresCluster::binary(const QString &name) const {
    return m_bin + "/" + name;
}

bool PostgresCluster::runTool(const QString &program, const QStringList &args, bool asOwner) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (asOwner && m_asPostgresUser)
        process.start("runuser", QStringList{"-u", "postgres", "--", program} + args);
    else
        process.start(program, args);
    // waitForFinished() also returns false when the program could not be started, so a missing
    // binary is reported here just like a timeout.
    if (!process.waitForFinished(toolTimeoutMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), process.readAll().constData());
        return false;
    }
    return true;
}

bool PostgresCluster::start() {
    if (m_bin.isEmpty()) {
        qWarning("no PostgreSQL server programs under /usr/lib/postgresql (scripts/install-deps.sh installs them)");
        return false;
    }
    if (!m_dir.isValid())
        return false;
    if (m_asPostgresUser) {
        const passwd *owner = getpwnam("postgres");
        // QTemporaryDir gives access to its owner alone, so initdb, run as postgres, could not
        // create the data folder inside without this.
        if (!owner || chown(QFile::encodeName(m_dir.path()).constData(), owner->pw_uid, owner->pw_gid) != 0) {
            qWarning("cannot hand %s to the postgres user", qPrintable(m_dir.path()));
            return false;
        }
    }
    const QString data = m_dir.filePath("data");
    if (!runTool(binary("initdb"), {"-D", data, "-U", "braskfin", "-A", "trust", "-E", "UTF8", "--no-locale"}, true))
        return false;
    // Unix socket only, in the private folder: nothing else on the machine can reach it or collide with it.
    // The cluster is thrown away afterwards, so it need not survive a crash.
    const QString options = QStringLiteral("-k %1 -p %2 -c listen_addresses= -c fsync=off -c max_connections=200")
                                .arg(m_dir.path())
                                .arg(port);
    // -w makes pg_ctl return once the server accepts connections, so url() is usable as soon as
    // this succeeds.
    m_running =
        runTool(binary("pg_ctl"),
                {"start", "-w", "-t", "120", "-D", data, "-l", m_dir.filePath("postgres.log"), "-o", options}, true);
    return m_running;
}

void PostgresCluster::stop() {
    if (!m_running)
        return;
    runTool(binary("pg_ctl"), {"stop", "-w", "-m", "fast", "-D", m_dir.filePath("data")}, true);
    m_running = false;
}

bool PostgresCluster::restart() {
    // pg_ctl reuses the options of the last start, so socket folder and port stay the same and
    // URLs handed out earlier remain valid.
    return runTool(binary("pg_ctl"), {"restart", "-w", "-t", "120", "-m", "fast", "-D", m_dir.filePath("data")}, true);
}

QString PostgresCluster::url(const QString &database) const {
    // The host part before the database is left empty; libpq takes a host value that begins with a
    // slash as a socket folder.
    return QStringLiteral("postgresql:///%1?host=%2&port=%3&user=braskfin").arg(database, m_dir.path()).arg(port);
}

bool PostgresCluster::createDatabase(const QString &name) {
    // Connects to the postgres database, which initdb creates, because a connection needs an
    // existing one. The name goes in unquoted and must be a plain identifier.
    return run("postgres", "CREATE DATABASE " + name);
}

bool PostgresCluster::run(const QString &database, const QString &sql) {
    return runTool(binary("psql"),
                   {"-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", m_dir.path(), "-p", QString::number(port), "-U",
                    "braskfin", "-d", database, "-c", sql},
                   false);
}

} // namespace braskfin::test
