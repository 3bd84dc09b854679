/*
 * Drives an UpdateBanner through a live UpdateService whose feed comes from a local test server.
 * Each check is started by the test and settled before the widgets are inspected, so the banner's
 * state follows from the last feed served. Layout and translation changes arrive through the event
 * loop, which is why those comparisons retry.
 */
#include "app/update_banner.h"
#include "core/l10n/language_installer.h"
#include "core/update/update_service.h"
#include "core/update_test_server.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace braskfin;
using namespace braskfin::test;

class TestUpdateBanner : public QObject {
    Q_OBJECT
private slots:
    void takesNoSpaceUntilAnUpdateIsReportedAndGoesWhenItIsNot() {
        UpdateTestServer server;
        UpdateService service(UpdateSettings{server.url("/appcast.xml"), QStringLiteral("0.1.0"), std::nullopt, {}});
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        // With no margins or spacing, a hidden banner must leave the content exactly the window's
        // rectangle, and a visible one must push it down by exactly its own height.
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto *banner = new UpdateBanner(&service);
        auto *content = new QWidget;
        layout->addWidget(banner);
        layout->addWidget(content, 1);
        window.resize(800, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QVERIFY(!banner->isVisible());
        QCOMPARE(content->geometry(), window.rect());

        // The report arrives while the window is open: the strip appears without a restart.
        server.set("/appcast.xml", appcastFeed("0.2.0", server.url("/a.deb")));
        settle(service.check());
        QTRY_VERIFY(banner->isVisible());
        QTRY_COMPARE(content->y(), banner->height());
        QVERIFY(banner->height() > 0);
        QCOMPARE(banner->width(), window.width());
        QCOMPARE(banner->findChild<QLabel *>("updateBannerText")->text(), QStringLiteral("Update available"));
        auto *button = banner->findChild<QPushButton *>("updateButton");
        QCOMPARE(button->text(), QStringLiteral("Update"));

        // The spy has to exist before the click, or the request would go uncounted.
        QSignalSpy requests(&service, &UpdateService::checkForUpdatesRequested);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(requests.size(), 1);

        // Version 0.1.0 equals the one in the settings, so this check finds nothing newer and
        // withdraws the banner.
        server.set("/appcast.xml", appcastFeed("0.1.0", server.url("/a.deb")));
        settle(service.check());
        QTRY_VERIFY(!banner->isVisible());
        QTRY_COMPARE(content->geometry(), window.rect());
    }

    void speaksTheLanguageInEffect() {
        UpdateTestServer server;
        server.set("/appcast.xml", appcastFeed("0.2.0", server.url("/a.deb")));
        UpdateService service(UpdateSettings{server.url("/appcast.xml"), QStringLiteral("0.1.0"), std::nullopt, {}});
        // The check is over before the banner is built, so the banner must read the service's
        // present state and not rely on a later signal.
        settle(service.check());
        QWidget window;
        auto *banner = new UpdateBanner(&service, &window);
        LanguageInstaller::install(QStringLiteral("ru"));
        QTRY_COMPARE(banner->findChild<QLabel *>("updateBannerText")->text(), QStringLiteral("Доступно обновление"));
        QCOMPARE(banner->findChild<QPushButton *>("updateButton")->text(), QStringLiteral("Обновить"));
        LanguageInstaller::install(QStringLiteral("en"));
        QTRY_COMPARE(banner->findChild<QPushButton *>("updateButton")->text(), QStringLiteral("Update"));
    }
};

QTEST_MAIN(TestUpdateBanner)
#include "tst_update_banner.moc"
