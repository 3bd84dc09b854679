/*
 * Feeds literal XML, version strings and URLs to the appcast functions and checks what comes back,
 * without a server or a download folder. The parser cases wrap item snippets with feed() and
 * inspect the list from parseAppcast(), which newestItem() then searches by version. Table-driven
 * cases come in pairs: Qt Test runs the slot ending in _data first, then the slot of the same name
 * once per row. The slots share no changing state, so each can run alone or in any order.
 */
#include "core/update/appcast.h"
#include "core/update/update_download.h"

#include <QTest>

using namespace braskfin;

namespace {

const QUrl feedUrl(QStringLiteral("https://updates.example.org/appcast.xml"));

// Puts `items` into the channel unescaped, so a caller that wants a readable feed must pass
// well-formed XML. The sparkle and dc prefixes are declared here, which is why the snippets can
// use them without declaring them.
QByteArray feed(const QByteArray &items) {
    return "<?xml version=\"1.0\"?><rss version=\"2.0\" xmlns:sparkle=\"urn:x-feed\" xmlns:dc=\"urn:x-dc\">"
           "<channel><title>Releases</title><link>https://example.org</link>" +
           items + "</channel></rss>";
}

} // namespace

class TestUpdateAppcast : public QObject {
    Q_OBJECT
private slots:
    void readsEveryMemberOfAnItem() {
        const QList<AppcastItem> items = parseAppcast(
            feed("<item>"
                 "<title>Version 0.3</title>"
                 "<pubDate>Mon, 01 Jun 2026 10:00:00 +0000</pubDate>"
                 "<sparkle:version>0.3.0</sparkle:version>"
                 "<sparkle:shortVersionString>0.3</sparkle:shortVersionString>"
                 "<description><![CDATA[<h1>New</h1> & <b>faster</b>]]></description>"
                 "<enclosure url='files/braskfin-0.3.0.AppImage' length='1234' type='application/octet-stream'"
                 " sparkle:edSignature='c2lnbmF0dXJl'/>"
                 "</item>"),
            feedUrl);
        // A failed QCOMPARE returns from the slot, so first() below is not reached on an empty
        // list.
        QCOMPARE(items.size(), 1);
        const AppcastItem &item = items.first();
        QCOMPARE(item.title, QStringLiteral("Version 0.3"));
        QCOMPARE(item.version, QStringLiteral("0.3.0"));
        QCOMPARE(item.displayVersion, QStringLiteral("0.3"));
        // The feed gives a relative address, so this holds only because feedUrl was passed as the
        // second argument.
        QCOMPARE(item.url, QUrl(QStringLiteral("https://updates.example.org/files/braskfin-0.3.0.AppImage")));
        QCOMPARE(item.length, 1234);
        // The signature stays the base64 text of the attribute; the parser does not decode it.
        QCOMPARE(item.edSignature, QByteArray("c2lnbmF0dXJl"));
        // Markup stays as text: nothing in the feed is ever interpreted.
        QCOMPARE(item.releaseNotes, QStringLiteral("<h1>New</h1> & <b>faster</b>"));
    }

    // Version members may stand as attributes of the enclosure instead of elements of the item.
    // The addresses are absolute here, so parseAppcast() gets no feed address.
    void takesVersionsFromTheEnclosureAndFillsTheMissingOne() {
        const QList<AppcastItem> items = parseAppcast(
            feed("<item><enclosure url='https://x.org/a.deb' sparkle:version='1.2.0' "
                 "sparkle:shortVersionString='1.2'/></item>"
                 "<item><enclosure url='https://x.org/b.deb' length='0' sparkle:shortVersionString='1.4'/></item>"));
        QCOMPARE(items.size(), 2);
        QCOMPARE(items[0].version, QStringLiteral("1.2.0"));
        QCOMPARE(items[0].displayVersion, QStringLiteral("1.2"));
        // Only the short version string is given for the second item, and it fills both fields, so
        // version comparison still has something to work on.
        QCOMPARE(items[1].version, QStringLiteral("1.4"));
        QCOMPARE(items[1].displayVersion, QStringLiteral("1.4"));
        // A stated length of 0 is read as -1, the same value the download tests pass for an
        // unknown length, so no download is held to a size of zero.
        QCOMPARE(items[1].length, -1);
        QVERIFY(items[1].edSignature.isEmpty());
    }

    // An item needs both a download address and a version. Of these five, the first has no
    // enclosure, the second an empty address and the third no version, which leaves the last two.
    void leavesOutItemsWithoutDownloadOrVersion() {
        const QList<AppcastItem> items = parseAppcast(
            feed("<item><title>News only</title><sparkle:version>9.0</sparkle:version></item>"
                 "<item><enclosure url='' sparkle:version='9.1'/></item>"
                 "<item><enclosure url='https://x.org/c.deb'/></item>"
                 "<item><dc:version>9.2</dc:version><enclosure url='https://x.org/d.deb'/></item>"
                 "<item><version>9.3</version><enclosure url='https://x.org/e.deb' sparkle:version='1.0'/></item>"));
        QCOMPARE(items.size(), 2);
        // Any bound namespace carries the extension members; a member in no namespace is not one of them.
        QCOMPARE(items[0].version, QStringLiteral("9.2"));
        // The plain <version> with 9.3 is passed over even though it is higher, and the enclosure
        // attribute supplies 1.0.
        QCOMPARE(items[1].version, QStringLiteral("1.0"));
    }

    // The system name is matched without regard to case, so 'Linux' passes, and an enclosure that
    // names no system is kept. The macos and windows items carry the highest version, so letting
    // them through would offer a file that cannot run here.
    void skipsDownloadsForOtherSystems() {
        const QList<AppcastItem> items = parseAppcast(
            feed("<item><enclosure url='https://x.org/a.dmg' sparkle:os='macos' sparkle:version='3'/></item>"
                 "<item><enclosure url='https://x.org/a.exe' sparkle:os='windows' sparkle:version='3'/></item>"
                 "<item><enclosure url='https://x.org/a.AppImage' sparkle:os='Linux' sparkle:version='2'/></item>"
                 "<item><enclosure url='https://x.org/any.tar.gz' sparkle:version='1'/></item>"));
        // The survivors keep their feed order, which the index checks below rely on.
        QCOMPARE(items.size(), 2);
        QCOMPARE(items[0].url.fileName(), QStringLiteral("a.AppImage"));
        QCOMPARE(items[1].url.fileName(), QStringLiteral("any.tar.gz"));
    }

    // A well-formed feed without items is a valid answer and gives an empty list; the malformed
    // feeds below must throw instead.
    void emptyChannelHasNoItems() { QVERIFY(parseAppcast(feed("")).isEmpty()); }

    void rejectsMalformedFeeds_data() {
        QTest::addColumn<QByteArray>("xml");
        QTest::newRow("empty") << QByteArray();
        // This is well-formed XML, so the rejection has to come from the root element not being a
        // feed, not from the XML reader.
        QTest::newRow("html page") << QByteArray("<html><body>Not found</body></html>");
        // The first 120 bytes end right after the channel title, before the item begins, so
        // channel and rss are never closed.
        QTest::newRow("truncated") << feed("<item><title>x</title>").left(120);
        QTest::newRow("unclosed item") << QByteArray("<rss><channel><item><title>x</title></channel></rss>");
        // The elements nest correctly, but the sparkle prefix is bound to no namespace.
        QTest::newRow("undeclared prefix")
            << QByteArray("<rss><channel><item><sparkle:version>2</sparkle:version></item></channel></rss>");
        // The feed is complete before the second root element starts, so the parser has to read on
        // to the end of the input to notice it.
        QTest::newRow("garbage after") << feed("") + "<rss/>";
        QTest::newRow("json") << QByteArray("{'version':'9.9'}");
    }
    void rejectsMalformedFeeds() {
        QFETCH(QByteArray, xml);
        // An empty list would not pass here: callers must be able to tell a broken feed from one
        // that offers nothing.
        QVERIFY_THROWS_EXCEPTION(AppcastError, parseAppcast(xml));
    }

    // `order` is the exact value expected from compareVersions(a, b): 1 when a is higher, 0 when
    // equal, -1 when lower.
    void comparesVersionsByNumericComponents_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        QTest::newRow("patch newer") << "0.1.1"
                                     << "0.1.0" << 1;
        QTest::newRow("equal") << "0.1.0"
                               << "0.1.0" << 0;
        // As text "1.10" sorts before "1.9"; as numbers 10 is greater than 9.
        QTest::newRow("two digits beat one") << "1.10"
                                             << "1.9" << 1;
        QTest::newRow("major wins") << "2.0"
                                    << "10.0" << -1;
        // The shorter version is padded with zeros, so 1.2 reads as 1.2.0 and a feed that drops a
        // trailing zero does not look like a change.
        QTest::newRow("missing components are zero") << "1.2"
                                                     << "1.2.0" << 0;
        QTest::newRow("longer and higher") << "1.2.0.1"
                                           << "1.2" << 1;
        QTest::newRow("leading zeros") << "1.02"
                                       << "1.2" << 0;
        // Whatever follows the numbers has no weight, so a beta ranks equal to its release and
        // neither counts as an update of the other.
        QTest::newRow("suffix ignored") << "1.2.3-beta"
                                        << "1.2.3" << 0;
        QTest::newRow("spaces") << " 0.2.0 "
                                << "0.1.9" << 1;
        // An empty version ranks below every version with a non-zero component and does not raise
        // an error.
        QTest::newRow("empty is zero") << ""
                                       << "0.0.1" << -1;
        QTest::newRow("leading v") << "v0.2.0"
                                   << "0.1.0" << 1;
        QTest::newRow("leading V equal") << "V1.0"
                                         << "1.0.0" << 0;
        // The first component does not fit in 64 bits. It must still rank above 1 rather than wrap
        // around or fall back to zero.
        QTest::newRow("huge component") << "99999999999999999999999.0"
                                        << "1.0" << 1;
    }
    void comparesVersionsByNumericComponents() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        QCOMPARE(compareVersions(a, b), order);
        // Swapping the arguments must flip the sign, otherwise the newest item would depend on the
        // order of the feed.
        QCOMPARE(compareVersions(b, a), -order);
    }

    // 0.10.0 beats 0.9.0 because components are numbers. 0.10 equals 0.10.0, and on such a tie the
    // item that stands first in the feed wins, hence 10.deb and not 10b.deb.
    void newestItemIsTheHighestVersionWhereverItStands() {
        const QList<AppcastItem> items =
            parseAppcast(feed("<item><enclosure url='https://x.org/9.deb' sparkle:version='0.9.0'/></item>"
                              "<item><enclosure url='https://x.org/10.deb' sparkle:version='0.10.0'/></item>"
                              "<item><enclosure url='https://x.org/10b.deb' sparkle:version='0.10'/></item>"
                              "<item><enclosure url='https://x.org/2.deb' sparkle:version='0.2.0'/></item>"));
        QCOMPARE(newestItem(items)->url.fileName(), QStringLiteral("10.deb"));
        // With no items the result tests false, so callers must check it before dereferencing.
        QVERIFY(!newestItem({}));
    }

    // The name comes from the server, so it must never point outside the download folder. Each row
    // pairs an address with the one file name it may turn into.
    void downloadNamesAreSafeSingleFileNames_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "https://x.org/r/braskfin-0.2.0.AppImage"
                               << "braskfin-0.2.0.AppImage";
        QTest::newRow("query dropped") << "https://x.org/r/app.deb?token=1"
                                       << "app.deb";
        // Decoded, the last segment is ../../.bashrc. Only the part after the last slash is kept,
        // and it then loses its leading dot.
        QTest::newRow("encoded slashes") << "https://x.org/r/..%2F..%2F.bashrc"
                                         << "bashrc";
        // A backslash counts as a separator as well, although it is an ordinary character in Linux
        // file names.
        QTest::newRow("encoded backslashes") << "https://x.org/r/..%5C..%5Cevil.exe"
                                             << "evil.exe";
        // Nothing usable is left of "..", so the fixed fallback name steps in, as it does for an
        // address without a last segment.
        QTest::newRow("dot dot") << "https://x.org/r/.."
                                 << "braskfin-update";
        QTest::newRow("no segment") << "https://x.org/"
                                    << "braskfin-update";
        QTest::newRow("hidden") << "https://x.org/.profile"
                                << "profile";
        // Control characters are dropped without a replacement: a, newline, b, NUL, c becomes abc.
        QTest::newRow("control characters") << "https://x.org/a%0Ab%00c.deb"
                                            << "abc.deb";
        // Reserved characters turn into one underscore each, so a<b>:| becomes a_b___.
        QTest::newRow("reserved characters") << "https://x.org/a%3Cb%3E%3A%7C.deb"
                                             << "a_b___.deb";
        // Dots and spaces at the end are stripped, while the dot inside setup.exe stays.
        QTest::newRow("trailing dots") << "https://x.org/setup.exe.. "
                                       << "setup.exe";
        QTest::newRow("unicode kept") << "https://x.org/%D0%BE%D0%B1%D0%BD%D0%BE%D0%B2.zip"
                                      << "обнов.zip";
    }
    void downloadNamesAreSafeSingleFileNames() {
        QFETCH(QString, url);
        QFETCH(QString, name);
        QCOMPARE(downloadFileName(QUrl(url)), name);
    }

    void longNamesKeepTheirExtension() {
        const QString name = downloadFileName(QUrl(QStringLiteral("https://x.org/") + QString(400, u'a') + ".tar.gz"));
        // The cut comes out of the stem: 400 letters shrink until the whole name fits in 180
        // characters, with both parts of .tar.gz intact.
        QVERIFY(name.size() <= 180);
        QVERIFY(name.endsWith(QStringLiteral("a.tar.gz")));
    }

    // The number goes between stem and extension so the file type stays recognisable, and n = 0
    // means the name itself. In app-0.2.0.deb only .deb counts as the extension, whereas .tar.gz
    // is kept together as one.
    void numberedNamesKeepTheExtensionLast_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("numbered");
        QTest::newRow("first try") << "app.deb" << 0 << "app.deb";
        QTest::newRow("extension") << "app-0.2.0.deb" << 1 << "app-0.2.0 (1).deb";
        QTest::newRow("archive") << "app.tar.gz" << 2 << "app (2).tar.gz";
        QTest::newRow("no extension") << "braskfin-update" << 3 << "braskfin-update (3)";
    }
    void numberedNamesKeepTheExtensionLast() {
        QFETCH(QString, name);
        QFETCH(int, n);
        QFETCH(QString, numbered);
        QCOMPARE(numberedFileName(name, n), numbered);
    }

    // https is accepted for a remote host, while plain http is accepted only when the host is the
    // machine itself.
    void onlySecureOrLoopbackAddressesAreFetched_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << "https://updates.example.org/appcast.xml" << true;
        QTest::newRow("http remote") << "http://updates.example.org/appcast.xml" << false;
        QTest::newRow("http loopback v4") << "http://127.0.0.1:8080/appcast.xml" << true;
        QTest::newRow("http loopback range") << "http://127.8.9.10/appcast.xml" << true;
        QTest::newRow("http loopback v6") << "http://[::1]:9000/appcast.xml" << true;
        QTest::newRow("http localhost") << "http://LocalHost/appcast.xml" << true;
        QTest::newRow("http lookalike") << "http://127.0.0.1.example.org/appcast.xml" << false;
        QTest::newRow("http private net") << "http://10.0.0.1/appcast.xml" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("ftp") << "ftp://updates.example.org/a" << false;
        // A relative address has no scheme or host to judge, so it is refused.
        QTest::newRow("relative") << "appcast.xml" << false;
    }
    void onlySecureOrLoopbackAddressesAreFetched() {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        QCOMPARE(isAllowedUpdateUrl(QUrl(url)), allowed);
    }
};

// Creates a QCoreApplication rather than a GUI one, so the test runs without a display.
QTEST_GUILESS_MAIN(TestUpdateAppcast)
#include "tst_update_appcast.moc"
