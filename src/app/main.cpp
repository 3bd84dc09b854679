#include "app/app_shell.h"
#include "core/db/app_database.h"
#include "core/l10n/language_installer.h"
#include "core/l10n/locale_controller.h"
#include "ui/theme/dark_theme.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QMessageBox>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <optional>

namespace {

using braskfin::DatabaseError;

QString storeText(const char *text) {
    return QCoreApplication::translate("braskfin::StoreError", text);
}

// Why the data file cannot be used, in the interface language.
QString reasonText(const DatabaseError &error) {
    switch (error.kind()) {
    case DatabaseError::Kind::NotADatabase:
        return storeText(QT_TRANSLATE_NOOP("braskfin::StoreError", "The file is not a Braskell Finance database."));
    case DatabaseError::Kind::Damaged:
        return storeText(QT_TRANSLATE_NOOP("braskfin::StoreError", "The file is damaged."));
    case DatabaseError::Kind::NewerVersion:
        return storeText(
            QT_TRANSLATE_NOOP("braskfin::StoreError", "The file was saved by a newer version of Braskell Finance."));
    default:
        return storeText(QT_TRANSLATE_NOOP("braskfin::StoreError", "The file could not be opened: %1"))
            .arg(error.reason());
    }
}

void showStoreError(const DatabaseError &error) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Braskell Finance"),
                    storeText(QT_TRANSLATE_NOOP("braskfin::StoreError", "Braskell Finance cannot use its data file %1"))
                        .arg(QDir::toNativeSeparators(error.filePath())),
                    QMessageBox::Ok);
    box.setObjectName(QStringLiteral("storeErrorDialog"));
    box.setInformativeText(
        reasonText(error) + u'\n' +
        storeText(QT_TRANSLATE_NOOP("braskfin::StoreError",
                                    "The file has been left as it was. The application will now quit.")));
    box.exec();
}

// Opens the store before anything is shown: a file the store refuses is explained, and the program quits
// without having written to it.
QCoro::Task<> start(braskfin::AppDatabase &db, QMainWindow &window) {
    std::optional<DatabaseError> failure;
    try {
        co_await db.open();
    } catch (const DatabaseError &e) {
        failure = e;
    }
    if (!failure) {
        window.show();
        co_return;
    }
    braskfin::LocaleController locale;
    co_await locale.refresh();
    braskfin::LanguageInstaller::install(locale.effectiveLanguage());
    showStoreError(*failure);
    QCoreApplication::exit(1);
}

} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("braskfin"));
    QApplication::setApplicationDisplayName(QStringLiteral("Braskell Finance"));
    QApplication::setApplicationVersion(QStringLiteral(BRASKFIN_VERSION));
    braskfin::applyDarkTheme(app);

    braskfin::AppDatabase db;
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Braskell Finance"));
    window.resize(1200, 800);
    window.setCentralWidget(new braskfin::AppShell({}));
    QTimer::singleShot(0, &app, [&] { start(db, window); });
    return app.exec();
}
