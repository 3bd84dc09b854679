#pragma once

#include <QString>
#include <QTemporaryDir>

namespace braskfin::test {

// A throw-away PostgreSQL cluster in a temporary folder, reachable only through a Unix socket there.
// When the tests run as root (as on CI) the cluster runs as the "postgres" user, since initdb refuses root.
class PostgresCluster {
public:
    PostgresCluster();
    ~PostgresCluster();
    PostgresCluster(const PostgresCluster &) = delete;
    PostgresCluster &operator=(const PostgresCluster &) = delete;

    // initdb and start; false (with the reason printed) when either failed.
    bool start();
    void stop();
    // A fast restart: every open connection is cut.
    bool restart();

    // A libpq URL of `database` in this cluster, for braskfin-server's --database.
    QString url(const QString &database) const;
    bool createDatabase(const QString &name);
    // Runs SQL through psql; false (with psql's output printed) when it failed.
    bool run(const QString &database, const QString &sql);

private:
    QString binary(const QString &name) const;
    // Runs one PostgreSQL program, as the cluster's owner where that matters.
    bool runTool(const QString &program, const QStringList &args, bool asOwner);

    QTemporaryDir m_dir;
    QString m_bin;
    bool m_asPostgresUser = false;
    bool m_running = false;
};

} // namespace braskfin::test
