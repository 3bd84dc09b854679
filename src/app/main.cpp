/*
 * Creates the application and the root, then opens the data store while the event loop runs. The
 * window appears only after the store has opened; a DatabaseError leads to a message box in its
 * place.
 */
#include "app/braskfin_app.h"
#include "core/db/app_database.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <qcoro/qcorotask.h>

#include <optional>

namespace {

using braskfin::DatabaseError;

// QT_TRANSLATE_NOOP only marks a literal for extraction and returns it unchanged, so the lookup
// happens here. The context must match the one in the markers, or the text stays untranslated.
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
    // Other kinds carry their own reason. It is filled in after translation, so each translation
    // has to keep the %1.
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
    // Blocks in a nested event loop until the box is dismissed.
    box.exec();
}

// Opens the store before anything is shown: a file the store refuses is explained, and the program quits
// without having written to it. The root has already put the chosen language into effect.
QCoro::Task<> start(braskfin::BraskFinApp &root) {
    // The error is copied out of the handler so that the dialog's event loop runs after the
    // exception has been dealt with.
    std::optional<DatabaseError> failure;
    try {
        co_await root.state().database().open();
    } catch (const DatabaseError &e) {
        failure = e;
    }
    if (!failure) {
        root.show();
        co_return;
    }
    showStoreError(*failure);
    QCoreApplication::exit(1);
}

} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    // Set before the root is built, so code run by its constructor already sees these values.
    QApplication::setApplicationName(QStringLiteral("braskfin"));
    QApplication::setApplicationDisplayName(QStringLiteral("Braskell Finance"));
    QApplication::setApplicationVersion(QStringLiteral(BRASKFIN_VERSION));

    // Declared after the application, so it is destroyed first; widgets must not outlive
    // QApplication.
    braskfin::BraskFinApp root;
    // Runs up to its first suspension and returns; the rest continues from the event loop below.
    // The root is passed by reference and stays alive as long as that loop runs.
    start(root);
    return app.exec();
}
