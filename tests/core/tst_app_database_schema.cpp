/*
 * Checks what AppDatabase leaves on disk and how its records behave as values. The file tests look
 * at the file from outside, through RawDb, its bytes or its mode bits, after AppDatabase has
 * created, upgraded or refused it. Files of earlier versions are built by writeOldFile without any
 * help from AppDatabase, so an upgrade starts from tables defined independently of it. Where the
 * whole file is compared, the database is closed or destroyed first. The last two tests turn to
 * the records: equality, hashing, JSON, text and conversion to columns.
 */
#include "app_database_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

using namespace braskfin;
using namespace braskfin::test;

namespace {

// The definitions of the first released schema (version 1) and of version 2, as older programs wrote them.
const QStringList version1Tables = {
    R"(CREATE TABLE "tags" ("id" TEXT NOT NULL, "name" TEXT NOT NULL, "color" TEXT NOT NULL, )"
    R"("icon" TEXT NOT NULL DEFAULT '', "sort_order" INTEGER NOT NULL DEFAULT 0, "updated_at_ms" INTEGER NOT NULL, )"
    R"("deleted" INTEGER NOT NULL DEFAULT 0 CHECK ("deleted" IN (0, 1)), )"
    R"("pending" INTEGER NOT NULL DEFAULT 1 CHECK ("pending" IN (0, 1)), PRIMARY KEY ("id")))",
    R"(CREATE TABLE "expenses" ("id" TEXT NOT NULL, "title" TEXT NOT NULL, "note" TEXT NOT NULL DEFAULT '', )"
    R"("amount_minor" INTEGER NOT NULL, "currency" TEXT NOT NULL, "tag_id" TEXT NULL, "spent_on" TEXT NOT NULL, )"
    R"("recurrence" TEXT NOT NULL DEFAULT 'none', "updated_at_ms" INTEGER NOT NULL, )"
    R"("deleted" INTEGER NOT NULL DEFAULT 0 CHECK ("deleted" IN (0, 1)), )"
    R"("pending" INTEGER NOT NULL DEFAULT 1 CHECK ("pending" IN (0, 1)), PRIMARY KEY ("id")))",
    R"(CREATE TABLE "wishlist_items" ("id" TEXT NOT NULL, "title" TEXT NOT NULL, "note" TEXT NOT NULL DEFAULT '', )"
    R"("amount_minor" INTEGER NOT NULL, "currency" TEXT NOT NULL, "priority" INTEGER NOT NULL DEFAULT 2, )"
    R"("planned_on" TEXT NULL, "purchased" INTEGER NOT NULL DEFAULT 0 CHECK ("purchased" IN (0, 1)), )"
    R"("updated_at_ms" INTEGER NOT NULL, "deleted" INTEGER NOT NULL DEFAULT 0 CHECK ("deleted" IN (0, 1)), )"
    R"("pending" INTEGER NOT NULL DEFAULT 1 CHECK ("pending" IN (0, 1)), PRIMARY KEY ("id")))",
    R"(CREATE TABLE "key_values" ("key" TEXT NOT NULL, "value" TEXT NOT NULL, PRIMARY KEY ("key")))",
};

// Builds an old-version file with one row in each table.
void writeOldFile(const QString &path, int version) {
    RawDb raw(path);
    for (const QString &sql : version1Tables)
        raw.exec(sql);
    // Version 2 added this column to the tables of version 1. ALTER TABLE puts it at the end,
    // while a fresh file has it before planned_on, so code must not rely on column positions in
    // wishlist_items.
    if (version >= 2)
        raw.exec(R"(ALTER TABLE "wishlist_items" ADD COLUMN "tag_id" TEXT NULL)");
    raw.exec("INSERT INTO tags (id, name, color, updated_at_ms) VALUES ('t', 'Old tag', '#112233', 5)");
    // The pending value 0 and the stamp 7 differ from what the column default or the clock would
    // give, so an upgrade that reset them would be noticed. The columns left out take their
    // defaults.
    raw.exec("INSERT INTO expenses (id, title, amount_minor, currency, tag_id, spent_on, recurrence, updated_at_ms, "
             "pending) VALUES ('e', 'Old expense', 1234, 'USD', 't', '2024-05-06', 'monthly', 7, 0)");
    raw.exec("INSERT INTO wishlist_items (id, title, amount_minor, currency, priority, planned_on, updated_at_ms) "
             "VALUES ('w', 'Old plan', 99, 'RUB', 1, '2024-06-01', 8)");
    raw.exec("INSERT INTO key_values (key, value) VALUES ('sync.cursor', '41')");
    raw.exec(QStringLiteral("PRAGMA user_version = %1").arg(version));
}

QByteArray bytesOf(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Returns 0 when stat fails, a mode that no caller here expects, so a missing file fails the
// comparison.
mode_t modeOf(const QString &path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    // Drops the file type and keeps the permission, setuid, setgid and sticky bits: 0100600 for a
    // regular file becomes 0600.
    return st.st_mode & 07777;
}

QStringList tableNames(RawDb &raw) {
    QStringList names;
    for (const QStringList &row : raw.rows("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid"))
        names << row.front();
    return names;
}

// The comma-separated definitions of a table body, leaving commas inside parentheses alone.
QStringList topLevelParts(const QString &body) {
    QStringList parts;
    // Counts open parentheses. In CHECK ("deleted" IN (0, 1)), "pending" the comma between 0 and 1
    // is met at depth 2 and stays, while the next one is at depth 0 and ends the part. Quoted text
    // gets no special treatment, so the definitions must hold no commas or parentheses inside
    // quotes.
    int depth = 0;
    qsizetype from = 0;
    for (qsizetype i = 0; i < body.size(); ++i) {
        if (body[i] == u'(')
            ++depth;
        else if (body[i] == u')')
            --depth;
        else if (body[i] == u',' && depth == 0) {
            parts << body.mid(from, i - from).trimmed();
            from = i + 1;
        }
    }
    // The last part has no comma after it. An empty body therefore gives one empty string, not an
    // empty list.
    parts << body.mid(from).trimmed();
    return parts;
}

} // namespace

class TestAppDatabaseSchema : public QObject {
    Q_OBJECT

private slots:
    void freshFileHasTheSchema_data();
    void freshFileHasTheSchema();
    void freshFileTablesAndVersion();
    void upgradesOldFiles_data();
    void upgradesOldFiles();
    void failedUpgradeLeavesTheFileAsItWas();
    void unusableFileIsNeverWritten_data();
    void unusableFileIsNeverWritten();
    void fileIsReadableByItsOwnerOnly();
    void recordsAreValues();
    void recordForms();
};

void TestAppDatabaseSchema::freshFileHasTheSchema_data() {
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("definition");

    // Written in column order, since each definition is compared at its position. The last entry
    // of each table is the primary key clause, which is a part of the table body but not a column.
    const QList<std::pair<QString, QStringList>> expected = {
        {"tags",
         {R"("id" TEXT NOT NULL)", R"("name" TEXT NOT NULL)", R"("color" TEXT NOT NULL)",
          R"("icon" TEXT NOT NULL DEFAULT '')", R"("sort_order" INTEGER NOT NULL DEFAULT 0)",
          R"("updated_at_ms" INTEGER NOT NULL)", R"("deleted" INTEGER NOT NULL DEFAULT 0 CHECK ("deleted" IN (0, 1)))",
          R"("pending" INTEGER NOT NULL DEFAULT 1 CHECK ("pending" IN (0, 1)))", R"(PRIMARY KEY ("id"))"}},
        {"expenses",
         {R"("id" TEXT NOT NULL)", R"("title" TEXT NOT NULL)", R"("note" TEXT NOT NULL DEFAULT '')",
          R"("amount_minor" INTEGER NOT NULL)", R"("currency" TEXT NOT NULL)", R"("tag_id" TEXT NULL)",
          R"("spent_on" TEXT NOT NULL)", R"("recurrence" TEXT NOT NULL DEFAULT 'none')",
          R"("recurrence_until" TEXT NULL)", R"("updated_at_ms" INTEGER NOT NULL)",
          R"("deleted" INTEGER NOT NULL DEFAULT 0 CHECK ("deleted" IN (0, 1)))",
          R"("pending" INTEGER NOT NULL DEFAULT 1 CHECK ("pending" IN (0, 1)))", R"(PRIMARY KEY ("id"))"}},
        {"wishlist_items",
         {R"("id" TEXT NOT NULL)", R"("title" TEXT NOT NULL)", R"("note" TEXT NOT NULL DEFAULT '')",
          R"("amount_minor" INTEGER NOT NULL)", R"("currency" TEXT NOT NULL)",
          R"("priority" INTEGER NOT NULL DEFAULT 2)", R"("tag_id" TEXT NULL)", R"("planned_on" TEXT NULL)",
          R"("purchased" INTEGER NOT NULL DEFAULT 0 CHECK ("purchased" IN (0, 1)))",
          R"("updated_at_ms" INTEGER NOT NULL)", R"("deleted" INTEGER NOT NULL DEFAULT 0 CHECK ("deleted" IN (0, 1)))",
          R"("pending" INTEGER NOT NULL DEFAULT 1 CHECK ("pending" IN (0, 1)))", R"(PRIMARY KEY ("id"))"}},
        {"key_values", {R"("key" TEXT NOT NULL)", R"("value" TEXT NOT NULL)", R"(PRIMARY KEY ("key"))"}},
    };
    // One test row per definition, 38 in all (9, 13, 13 and 3), named by table and position, such
    // as expenses 8 for recurrence_until, so a failure points at a single definition.
    for (const auto &[table, parts] : expected) {
        for (int i = 0; i < parts.size(); ++i)
            QTest::addRow("%s %d", qPrintable(table), i) << table << i << parts[i];
    }
}

// Each column definition compared as written in the file's schema, in place; then cross-checked with what SQLite
// itself understood of it.
void TestAppDatabaseSchema::freshFileHasTheSchema() {
    QFETCH(QString, table);
    QFETCH(int, position);
    QFETCH(QString, definition);
    StoreFixture f;
    // Opened explicitly because constructing an AppDatabase alone does not create its file.
    await(f.db->open());
    RawDb raw(f.path);

    const QString sql = raw.scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = '%1'").arg(table));
    const QString prefix = QStringLiteral(R"(CREATE TABLE "%1" ()").arg(table);
    QVERIFY2(sql.startsWith(prefix) && sql.endsWith(u')'), qPrintable(sql));
    const QStringList parts = topLevelParts(sql.mid(prefix.size(), sql.size() - prefix.size() - 1));
    // The primary key clause is not a column: expenses has 13 parts and 12 columns.
    const int columns = int(parts.size()) - 1;
    QVERIFY(position < parts.size());
    QCOMPARE(parts[position], definition);

    const QList<QStringList> info = raw.rows(QStringLiteral("PRAGMA table_info(\"%1\")").arg(table));
    QCOMPARE(info.size(), columns);
    // table_info lists columns only, so the primary key clause has no row to compare. In each row,
    // index 1 is the name, 2 the type, 3 the NOT NULL flag and 5 the place in the primary key.
    if (position < columns) {
        const QStringList col = info[position];
        const QStringList words = definition.split(u' ');
        QCOMPARE(u'"' + col[1] + u'"', words[0]);
        QCOMPARE(col[2], words[1]);
        QCOMPARE(col[3] == "1", definition.contains("NOT NULL"));
        QCOMPARE(col[5] == "1", position == 0);
    }
}

void TestAppDatabaseSchema::freshFileTablesAndVersion() {
    StoreFixture f;
    await(f.db->open());
    RawDb raw(f.path);
    QCOMPARE(tableNames(raw), QStringList({"tags", "expenses", "wishlist_items", "key_values"}));
    // The number is written out for both the file and the constant, so raising the schema version
    // means changing this test too.
    QCOMPARE(raw.scalar("PRAGMA user_version"), QStringLiteral("3"));
    QCOMPARE(AppDatabase::schemaVersion(), 3);
    // No index besides the primary keys, and ordinary rowid tables.
    QCOMPARE(raw.scalar("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"), "0");
    // Indexes that SQLite makes by itself for a primary key have no sql text, which is why the
    // count above skips them.
    QCOMPARE(raw.scalar("SELECT count(*) FROM sqlite_master WHERE sql LIKE '%WITHOUT ROWID%'"), "0");
    QVERIFY(!QFile::exists(f.path + ".v1.bak") && !QFile::exists(f.path + ".v2.bak"));

    // Committed writes must survive a killed process: write-ahead log, synced at every commit.
    const auto pragma = [&](const char *name) {
        // Asked through the database's own connection, because synchronous is a setting of a
        // connection and not of the file: RawDb would report its own.
        return await(f.db->run([name](DbConnection &c) {
            SqlQuery q = c.prepare(QStringLiteral("PRAGMA %1").arg(QLatin1String(name)));
            q->step();
            return q->text(0);
        }));
    };
    QCOMPARE(pragma("journal_mode"), QStringLiteral("wal"));
    // SQLite reports this setting as a number; 2 is FULL, which syncs the log at each commit.
    QCOMPARE(pragma("synchronous"), QStringLiteral("2"));
    // Large sorts and temporary tables go to the system's temporary folder, not SQLite's own guess.
    QCOMPARE(QString::fromUtf8(sqlite3_temp_directory), QDir::tempPath());
}

void TestAppDatabaseSchema::upgradesOldFiles_data() {
    QTest::addColumn<int>("version");
    QTest::newRow("version 1") << 1;
    QTest::newRow("version 2") << 2;
}

void TestAppDatabaseSchema::upgradesOldFiles() {
    QFETCH(int, version);
    QTemporaryDir dir;
    const QString path = dir.filePath("braskfin.sqlite");
    writeOldFile(path, version);
    const QString backup = path + QStringLiteral(".v%1.bak").arg(version);

    {
        // There is no call to open() here: the first query opens the file and upgrades it before
        // it runs. The block ends the database's life before the file is read from outside.
        AppDatabase db(path);
        const QList<Expense> expenses = await(db.expensesByIdsOnce({"e"}));
        QCOMPARE(expenses, QList<Expense>({{.id = "e",
                                            .title = "Old expense",
                                            .note = "",
                                            .amountMinor = 1234,
                                            .currency = "USD",
                                            .tagId = "t",
                                            .spentOn = "2024-05-06",
                                            .recurrence = "monthly",
                                            .recurrenceUntil = std::nullopt,
                                            .updatedAtMs = 7,
                                            .deleted = false,
                                            .pending = false}}));
        const QList<WishlistItem> plans = await(db.pendingWishlist());
        QCOMPARE(plans.size(), 1);
        QCOMPARE(plans.front().title, QStringLiteral("Old plan"));
        QCOMPARE(plans.front().tagId, std::nullopt);
        QCOMPARE(plans.front().plannedOn, std::optional<QString>("2024-06-01"));
        QCOMPARE(await(db.pendingTags()).size(), 1);
        QCOMPARE(await(db.getValue("sync.cursor")), std::optional<QString>("41"));

        // The new columns take writes.
        await(db.upsertExpense({.id = "e", .recurrenceUntil = "2024-12-31"}));
        // From version 1 this column comes from the upgrade; from version 2 the file had it
        // already.
        await(db.upsertWishlistItem({.id = "w", .tagId = "t"}));
        QCOMPARE(await(db.expensesByIdsOnce({"e"})).front().recurrenceUntil, std::optional<QString>("2024-12-31"));
    }

    RawDb raw(path);
    QCOMPARE(raw.scalar("PRAGMA user_version"), "3");
    // For a version 2 file the step that adds tag_id has to be skipped, as SQLite refuses a
    // duplicate column name.
    QCOMPARE(raw.scalar("SELECT count(*) FROM pragma_table_info('wishlist_items') WHERE name = 'tag_id'"), "1");
    QCOMPARE(raw.scalar("SELECT count(*) FROM pragma_table_info('expenses') WHERE name = 'recurrence_until'"), "1");

    // The backup holds the file as it was before the upgrade: old number, old row and no
    // recurrence_until.
    RawDb old(backup);
    QCOMPARE(old.scalar("PRAGMA user_version"), QString::number(version));
    QCOMPARE(old.rows("SELECT id, title FROM expenses"), QList<QStringList>({{"e", "Old expense"}}));
    QCOMPARE(old.scalar("SELECT count(*) FROM pragma_table_info('expenses') WHERE name = 'recurrence_until'"), "0");
    QCOMPARE(modeOf(backup), mode_t(0600));
    // This is the other version's name: 3 - 1 gives .v2.bak and 3 - 2 gives .v1.bak. An upgrade
    // from version 1 goes through two steps but leaves no backup of the middle stage.
    QVERIFY(!QFile::exists(path + QStringLiteral(".v%1.bak").arg(3 - version)));
}

// Step 1 of the upgrade from version 1 succeeds, step 2 fails: the whole upgrade must be undone.
void TestAppDatabaseSchema::failedUpgradeLeavesTheFileAsItWas() {
    QTemporaryDir dir;
    const QString path = dir.filePath("braskfin.sqlite");
    writeOldFile(path, 1);
    // Adding the column in advance makes the later step fail on a duplicate column name, while the
    // file still says version 1.
    RawDb(path).exec(R"(ALTER TABLE "expenses" ADD COLUMN "recurrence_until" TEXT NULL)");
    const QByteArray before = bytesOf(path);

    AppDatabase db(path);
    try {
        await(db.open());
        QFAIL("the upgrade succeeded");
    } catch (const DatabaseError &e) {
        QCOMPARE(e.kind(), DatabaseError::Kind::CannotOpen);
        QVERIFY2(e.reason().contains("upgrade"), e.what());
    }
    // Closed before the bytes are read. Equality of the whole file covers the rows, the version
    // number and the tag_id column, which must be gone again.
    db.close();
    QCOMPARE(bytesOf(path), before);
    // The backup keeps the old version number and is still there after the upgrade has failed.
    QCOMPARE(RawDb(path + ".v1.bak").scalar("PRAGMA user_version"), "1");
}

void TestAppDatabaseSchema::unusableFileIsNeverWritten_data() {
    QTest::addColumn<QString>("content");
    QTest::addColumn<int>("kind");
    QTest::newRow("text") << "text" << int(DatabaseError::Kind::NotADatabase);
    QTest::newRow("damaged database") << "damaged" << int(DatabaseError::Kind::Damaged);
    QTest::newRow("newer version") << "newer" << int(DatabaseError::Kind::NewerVersion);
}

void TestAppDatabaseSchema::unusableFileIsNeverWritten() {
    QFETCH(QString, content);
    QFETCH(int, kind);
    QTemporaryDir dir;
    const QString path = dir.filePath("braskfin.sqlite");
    if (content == "text") {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The 25 bytes repeated 200 times make 5000, more than one 4096-byte page, and they do not
        // begin with SQLite's file header.
        f.write(QByteArray("date,amount\n2024-01-01,5\n").repeated(200));
    } else {
        writeOldFile(path, 3);
        if (content == "newer") {
            // One above the version this program knows. Such a file may have a layout it would
            // misread, so it has to be refused.
            RawDb(path).exec("PRAGMA user_version = 4");
        } else {
            RawDb raw(path);
            // The 50 rows of 1000 hex digits each add about 50 kB, so the file is sure to reach
            // beyond the sixth page, which is partly overwritten next.
            raw.exec("CREATE TABLE filler (x TEXT)");
            for (int i = 0; i < 50; ++i)
                raw.exec(QStringLiteral("INSERT INTO filler VALUES (hex(randomblob(500)))"));
        }
        if (content == "damaged") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            const qint64 pageSize = 4096;
            // Offset 4096 * 5 + 8 = 20488 lies in the sixth page. The first page with SQLite's
            // file header stays whole, so the file still looks like a database and has to be
            // reported as damaged, not as a file of another kind.
            f.seek(pageSize * 5 + 8);
            f.write(QByteArray(300, '\x7f'));
        }
    }
    // This gives 0640, and a refused file must keep it, where an accepted one is narrowed to 0600.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    const QByteArray before = bytesOf(path);
    // The folder listing catches side files as well, such as a write-ahead log, a journal or a
    // backup.
    const QStringList filesBefore = QDir(dir.path()).entryList(QDir::Files);

    {
        AppDatabase db(path);
        // The second attempt must fail just like the first: an error on opening may not leave the
        // object in a state where a later write goes through.
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                await(db.upsertExpense(expenseRow("x", "2026-01-01")));
                QFAIL("the write was accepted");
            } catch (const DatabaseError &e) {
                QCOMPARE(int(e.kind()), kind);
                QVERIFY(e.isFileError());
                QCOMPARE(e.filePath(), QFileInfo(path).absoluteFilePath());
                QVERIFY2(QString::fromUtf8(e.what()).contains(path), e.what());
            }
        }
    }

    QCOMPARE(bytesOf(path), before);
    QCOMPARE(modeOf(path), mode_t(0640));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), filesBefore);
}

void TestAppDatabaseSchema::fileIsReadableByItsOwnerOnly() {
    QTemporaryDir dir;
    const QString folder = dir.filePath("Documents");
    QVERIFY(QDir().mkdir(folder));
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
    const QString path = folder + "/braskfin.sqlite";
    {
        AppDatabase db(path);
        QVERIFY(!QFile::exists(path));
        await(db.setValue("sync.token", "secret"));
        // Checked while the database is open, as SQLite normally removes the write-ahead log when
        // the last connection closes. The log holds data on its way to the main file, so it needs
        // the same mode.
        QCOMPARE(modeOf(path), mode_t(0600));
        QCOMPARE(modeOf(path + "-wal"), mode_t(0600));
    }
    QCOMPARE(modeOf(folder), mode_t(0755));

    // A file left readable by others by an older version is closed up on open.
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);
    AppDatabase db(path);
    await(db.open());
    QCOMPARE(modeOf(path), mode_t(0600));
    QCOMPARE(modeOf(folder), mode_t(0755));
}

void TestAppDatabaseSchema::recordsAreValues() {
    StoreFixture f;
    const Expense stored{.id = "e",
                         .title = "t",
                         .note = "n",
                         .amountMinor = 1,
                         .currency = "RUB",
                         .tagId = "tag",
                         .spentOn = "2026-01-01",
                         .recurrence = "none",
                         .recurrenceUntil = std::nullopt,
                         .updatedAtMs = 2,
                         .deleted = false,
                         .pending = true};
    await(f.db->run([stored](DbConnection &c) { c.writeRow(stored); }));
    // Two separate reads give two objects; they must be equal by content and so must hash alike,
    // as a hash container requires.
    const Expense a = await(f.db->expensesByIdsOnce({"e"})).front();
    const Expense b = await(f.db->expensesByIdsOnce({"e"})).front();
    QCOMPARE(a, b);
    QCOMPARE(qHash(a), qHash(b));
    QCOMPARE(a, stored);

    // One change for each field, and two for tagId, because both NULL and an empty string must
    // differ from "tag". A field added to Expense needs an entry here, or its absence from the
    // comparison or the hash would go unnoticed.
    const QList<std::function<void(Expense &)>> changes = {
        [](Expense &e) { e.id = "x"; },
        [](Expense &e) { e.title = "x"; },
        [](Expense &e) { e.note = "x"; },
        [](Expense &e) { e.amountMinor = 9; },
        [](Expense &e) { e.currency = "USD"; },
        [](Expense &e) { e.tagId = std::nullopt; },
        [](Expense &e) { e.tagId = ""; },
        [](Expense &e) { e.spentOn = "2026-01-02"; },
        [](Expense &e) { e.recurrence = "weekly"; },
        [](Expense &e) { e.recurrenceUntil = "2026-02-01"; },
        [](Expense &e) { e.updatedAtMs = 3; },
        [](Expense &e) { e.deleted = true; },
        [](Expense &e) { e.pending = false; },
    };
    for (const auto &change : changes) {
        Expense c = a;
        change(c);
        QVERIFY2(c != a, qPrintable(c.toString()));
        // Unequal values may share a hash in general; for these fixed inputs a difference shows
        // that the changed field feeds into it.
        QVERIFY2(qHash(c) != qHash(a), qPrintable(c.toString()));
    }
    QVERIFY((Tag{.id = "a", .pending = true}) != (Tag{.id = "a", .pending = false}));
    QVERIFY((qHash(WishlistItem{.id = "a", .purchased = true}) != qHash(WishlistItem{.id = "a", .purchased = false})));
}

void TestAppDatabaseSchema::recordForms() {
    const Expense e{.id = "e1",
                    .title = "Coffee",
                    .note = "",
                    .amountMinor = 250,
                    .currency = "USD",
                    .tagId = std::nullopt,
                    .spentOn = "2026-03-01",
                    .recurrence = "none",
                    .recurrenceUntil = "2026-04-01",
                    .updatedAtMs = 1700000000000,
                    .deleted = false,
                    .pending = true};
    // A NULL column appears as JSON null and is not left out, and an empty note stays an empty
    // string. The qint64 cast selects QJsonValue's 64-bit overload.
    const QJsonObject expected{{"id", "e1"},
                               {"title", "Coffee"},
                               {"note", ""},
                               {"amountMinor", 250},
                               {"currency", "USD"},
                               {"tagId", QJsonValue::Null},
                               {"spentOn", "2026-03-01"},
                               {"recurrence", "none"},
                               {"recurrenceUntil", "2026-04-01"},
                               {"updatedAtMs", qint64(1700000000000)},
                               {"deleted", false},
                               {"pending", true}};
    QCOMPARE(e.toJson(), expected);
    QCOMPARE(e.toString(), QStringLiteral("Expense(id: e1, title: Coffee, note: , amountMinor: 250, currency: USD, "
                                          "tagId: null, spentOn: 2026-03-01, recurrence: none, recurrenceUntil: "
                                          "2026-04-01, updatedAtMs: 1700000000000, deleted: false, pending: true)"));
    QString debugText;
    // The temporary QDebug flushes into the string when it is destroyed at the end of the
    // statement. It adds a space after the item, hence trimmed() below.
    QDebug(&debugText) << KeyValue{"sync.cursor", "5"};
    QCOMPARE(debugText.trimmed(), QStringLiteral("KeyValue(key: sync.cursor, value: 5)"));
    // Only the id is set, yet all 12 fields must appear, as many as wishlist_items has columns.
    QCOMPARE(WishlistItem{.id = "w"}.toJson().keys().size(), 12);
    QCOMPARE((Tag{.id = "t", .name = "Food", .color = "#F0B13F", .icon = "food", .sortOrder = 0}.toString()),
             QStringLiteral("Tag(id: t, name: Food, color: #F0B13F, icon: food, sortOrder: 0, updatedAtMs: 0, deleted: "
                            "false, pending: true)"));

    // Partial rows: only present fields become columns; present-with-NULL becomes a NULL value.
    const ColumnValues cols =
        ExpensesCompanion{.id = "e", .tagId = std::nullopt, .pending = false}.withStamp(42, true).toColumns();
    // Four columns: the three given, id, tag_id and pending, plus the stamp. They follow the field
    // order of the record, and withStamp(42, true) overrides the false given for pending, so the
    // last one holds 1.
    QCOMPARE(cols.size(), size_t(4));
    QCOMPARE(cols[0].first, QLatin1String("id"));
    QCOMPARE(cols[0].second, QVariant("e"));
    QCOMPARE(cols[1].first, QLatin1String("tag_id"));
    QVERIFY(!cols[1].second.isValid());
    QCOMPARE(cols[2].first, QLatin1String("updated_at_ms"));
    QCOMPARE(cols[2].second, QVariant(qint64(42)));
    QCOMPARE(cols[3].first, QLatin1String("pending"));
    // Booleans go in as integers, matching the columns' CHECK for 0 and 1.
    QCOMPARE(cols[3].second, QVariant(qint64(1)));
}

QTEST_GUILESS_MAIN(TestAppDatabaseSchema)
#include "tst_app_database_schema.moc"
