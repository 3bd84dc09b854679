/*
 * Walks the update dialog through its steps by serving feeds and packages from a local server and
 * clicking the dialog's own buttons. The feed decides whether the check ends in an offer, in being
 * current or in a failure, and the served package decides how the download ends. Downloads land in
 * a temporary folder that is listed afterwards, and requests to open a folder go to a recorder in
 * place of the desktop. Each test gets a fresh set of these helpers, while the service lives only
 * inside the test function.
 */
#include "app/update_dialog.h"
#include "core/update/update_service.h"
#include "core/update_test_server.h"

#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace braskfin;
using namespace braskfin::test;

namespace {

using Step = UpdateDialog::Step;

// The package body: 300,000 bytes, served as it is, announced by size in one feed and signed in
// another.
const QByteArray release = QByteArray(300'000, 'r');

// Stands in for the desktop's file manager: records the folders the dialog asks to open.
class FolderOpener : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // Qt calls this by name with the URL, so it must remain a slot taking one QUrl.
    void openUrl(const QUrl &url) { opened.append(url); }
};

} // namespace

// Qt Test runs init before and cleanup after each test slot, so no files, requests or opened
// folders carry over.
class TestUpdateDialog : public QObject {
    Q_OBJECT

    UpdateTestServer *m_server = nullptr;
    QTemporaryDir *m_downloads = nullptr;
    FolderOpener *m_opener = nullptr;
    QWidget *m_window = nullptr;

    // Valid only after init, since it reads the server and the folder. Without a key the settings
    // hold no public key, matching feeds that carry no signature.
    UpdateSettings settings(std::optional<QByteArray> key = std::nullopt) const {
        return UpdateSettings{m_server->url("/appcast.xml"), QStringLiteral("0.1.0"), std::move(key),
                              m_downloads->path()};
    }
    // Looks a widget up by object name. The result is null when the name or type does not match,
    // and callers use it unchecked, so renaming a widget in the dialog means changing the name
    // here too.
    template <typename T> static T *part(UpdateDialog *dialog, const char *name) {
        return dialog->findChild<T *>(QString::fromLatin1(name));
    }
    // Hidden files are listed as well, so a leftover partial download with a leading dot would
    // still be noticed.
    QStringList downloadedFiles() const {
        return QDir(m_downloads->path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

private slots:
    void init() {
        m_server = new UpdateTestServer;
        m_downloads = new QTemporaryDir;
        m_opener = new FolderOpener;
        // From here on, file URLs opened through QDesktopServices reach the recorder, so no real
        // file manager starts during a test.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), m_opener, "openUrl");
        m_window = new QWidget;
        m_window->resize(900, 700);
        m_window->show();
    }
    void cleanup() {
        // The test's service is already destroyed when cleanup runs, so a dialog still owned by
        // the window must cope with outliving it.
        delete m_window;
        // Unregister before deleting the recorder, or Qt would keep a handler pointing at a dead
        // object.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        delete m_opener;
        delete m_server;
        delete m_downloads;
    }

    void offersTheNewVersionWithNotesAsPlainText() {
        const QString notes = QStringLiteral("<b>Faster</b> sync & <a href=\"https://evil.example\">prizes</a>");
        // The version is escaped for XML and reads back as "0.2.0 <i>". Both it and the notes
        // contain markup that must appear literally, not be rendered.
        m_server->set("/appcast.xml", appcastFeed("0.2.0 &lt;i&gt;", m_server->url("/a.deb"), {}, -1, notes));
        UpdateService service(settings());
        UpdateDialog *dialog = showUpdateDialog(&service, m_window);
        QTRY_COMPARE(dialog->step(), Step::offer);

        QCOMPARE(part<QLabel>(dialog, "updateHeading")->text(), QStringLiteral("Update available"));
        auto *message = part<QLabel>(dialog, "updateMessage");
        QCOMPARE(message->textFormat(), Qt::PlainText);
        QCOMPARE(message->text(), QStringLiteral("Version 0.2.0 <i> is available. You have version 0.1.0."));
        auto *notesView = part<QPlainTextEdit>(dialog, "releaseNotes");
        QVERIFY(notesView->isVisible());
        QCOMPARE(notesView->toPlainText(), notes);
        QVERIFY(part<QPushButton>(dialog, "downloadButton")->isVisible());
        QCOMPARE(part<QPushButton>(dialog, "closeButton")->text(), QStringLiteral("Later"));
        // The odd suffix does not stop the version from counting as newer than 0.1.0.
        QVERIFY(service.updateAvailable());
    }

    void downloadsWithProgressThenOpensTheFolder() {
        m_server->set("/files/braskfin-0.2.0.deb", release);
        m_server->set("/appcast.xml",
                      appcastFeed("0.2.0", m_server->url("/files/braskfin-0.2.0.deb"), {}, release.size()));
        UpdateService service(settings());
        UpdateDialog *dialog = showUpdateDialog(&service, m_window);
        QTRY_COMPARE(dialog->step(), Step::offer);

        auto *progress = part<QProgressBar>(dialog, "downloadProgress");
        // Attached before the click so that the first progress value is recorded too.
        QSignalSpy progressed(progress, &QProgressBar::valueChanged);
        QTest::mouseClick(part<QPushButton>(dialog, "downloadButton"), Qt::LeftButton);
        // No retry here: the click is handled synchronously, so the step must change before the
        // click call returns.
        QCOMPARE(dialog->step(), Step::downloading);
        QVERIFY(progress->isVisible());
        QCOMPARE(part<QPushButton>(dialog, "closeButton")->text(), QStringLiteral("Cancel"));
        QTRY_COMPARE(dialog->step(), Step::downloaded);

        QList<int> values;
        for (const QList<QVariant> &args : progressed)
            values.append(args.at(0).toInt());
        QVERIFY(!values.isEmpty());
        QCOMPARE(values.last(), progress->maximum());
        // Progress may not run backwards, and the check above requires it to end at the bar's
        // maximum.
        QVERIFY(std::is_sorted(values.begin(), values.end()));
        // The local name is the last segment of the download URL. The listing that follows also
        // proves that no temporary file stays beside it.
        QCOMPARE(dialog->downloadedPath(), m_downloads->filePath("braskfin-0.2.0.deb"));
        QCOMPARE(downloadedFiles(), QStringList{"braskfin-0.2.0.deb"});
        // Only the folder is handed to the desktop, never the file itself.
        QCOMPARE(m_opener->opened, QList<QUrl>{QUrl::fromLocalFile(m_downloads->path())});
        QVERIFY(part<QPushButton>(dialog, "openFolderButton")->isVisible());
        QVERIFY(!part<QPushButton>(dialog, "downloadButton")->isVisible());
    }

    void tamperedDownloadIsReportedAndNothingOpened() {
        TestSigningKey key;
        QByteArray tampered = release;
        // One changed byte keeps the length at 300,000, and the feed announces no size, so only
        // the signature, made over the unmodified bytes, can reveal the difference.
        tampered[10] = 'x';
        m_server->set("/a.deb", tampered);
        m_server->set("/appcast.xml", appcastFeed("0.2.0", m_server->url("/a.deb"), key.signBase64(release)));
        UpdateService service(settings(key.publicKey()));
        UpdateDialog *dialog = showUpdateDialog(&service, m_window);
        QTRY_COMPARE(dialog->step(), Step::offer);
        QTest::mouseClick(part<QPushButton>(dialog, "downloadButton"), Qt::LeftButton);
        QTRY_COMPARE(dialog->step(), Step::downloadFailed);

        QCOMPARE(part<QLabel>(dialog, "updateHeading")->text(), QStringLiteral("Download failed"));
        QVERIFY(part<QLabel>(dialog, "updateMessage")->text().contains(QStringLiteral("signature does not match")));
        // The same button serves for the first attempt and for the retry; only its label changes.
        QCOMPARE(part<QPushButton>(dialog, "downloadButton")->text(), QStringLiteral("Try again"));
        QVERIFY(m_opener->opened.isEmpty());
        // A package that fails verification must not remain in the folder under any name.
        QCOMPARE(downloadedFiles(), QStringList());
    }

    void saysWhenTheVersionIsCurrent() {
        // The feed offers the version already installed, so there is nothing to download and the
        // dialog hides the button and the notes.
        m_server->set("/appcast.xml", appcastFeed("0.1.0", m_server->url("/a.deb")));
        UpdateService service(settings());
        UpdateDialog *dialog = showUpdateDialog(&service, m_window);
        QTRY_COMPARE(dialog->step(), Step::current);
        QCOMPARE(part<QLabel>(dialog, "updateHeading")->text(), QStringLiteral("You're on the latest version"));
        QVERIFY(!part<QPushButton>(dialog, "downloadButton")->isVisible());
        QVERIFY(!part<QPlainTextEdit>(dialog, "releaseNotes")->isVisible());
        QCOMPARE(part<QPushButton>(dialog, "closeButton")->text(), QStringLiteral("Close"));
    }

    void showsWhyACheckFailed() {
        // The message is built from the status code; the body "busy" does not appear in it.
        m_server->set("/appcast.xml", UpdateTestServer::Response{503, "busy", {}});
        UpdateService service(settings());
        UpdateDialog *dialog = showUpdateDialog(&service, m_window);
        QTRY_COMPARE(dialog->step(), Step::checkFailed);
        QCOMPARE(part<QLabel>(dialog, "updateHeading")->text(), QStringLiteral("Could not check for updates"));
        QCOMPARE(part<QLabel>(dialog, "updateMessage")->text(),
                 QStringLiteral("The update server answered with HTTP 503"));
    }

    void checkForUpdatesOpensOneDialog() {
        m_server->set("/appcast.xml", appcastFeed("0.1.0", m_server->url("/a.deb")));
        UpdateService service(settings());
        // Must come before the requests below, because it is what makes the service's requests
        // open a dialog.
        presentUpdateDialogs(&service, m_window);
        service.checkForUpdates();
        // The second request comes before the first check has finished. It must reuse the open
        // dialog and start no second fetch, hence one dialog and one hit.
        service.checkForUpdates();
        const QList<UpdateDialog *> dialogs = m_window->findChildren<UpdateDialog *>();
        QCOMPARE(dialogs.size(), 1);
        QVERIFY(dialogs.first()->isVisible());
        QTRY_COMPARE(dialogs.first()->step(), Step::current);
        QCOMPARE(m_server->hits("/appcast.xml"), 1);
    }

    void closingDuringADownloadLeavesNoFile() {
        m_server->set("/a.deb", release);
        m_server->set("/appcast.xml", appcastFeed("0.2.0", m_server->url("/a.deb")));
        UpdateService service(settings());
        // The guarded pointer turns null when the dialog is destroyed, which lets the test wait
        // for closing to delete it.
        QPointer<UpdateDialog> dialog = showUpdateDialog(&service, m_window);
        QTRY_COMPARE(dialog->step(), Step::offer);
        QTest::mouseClick(part<QPushButton>(dialog, "downloadButton"), Qt::LeftButton);
        QTest::mouseClick(part<QPushButton>(dialog, "closeButton"), Qt::LeftButton);
        QTRY_VERIFY(!dialog);
        // Gives late network events time to run; listing the folder at once could miss a file
        // written after the dialog is gone.
        QTest::qWait(100);
        QCOMPARE(downloadedFiles(), QStringList());
        QVERIFY(m_opener->opened.isEmpty());
    }
};

QTEST_MAIN(TestUpdateDialog)
#include "tst_update_dialog.moc"
