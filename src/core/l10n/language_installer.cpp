/*
 * Switches the running application to another language by swapping its Qt translators. All state
 * sits in one instance behind the static methods. install() takes out the old translators, loads
 * the new ones, then records the code and the default locale, and emits languageChanged last so
 * that listeners find the switch complete.
 */
#include "core/l10n/language_installer.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

namespace braskfin {

LanguageInstaller::LanguageInstaller()
    : m_language(QStringLiteral("en")) {}

// Defined here because the header only forward-declares QTranslator, and deleting the owned
// translators needs the full type.
LanguageInstaller::~LanguageInstaller() = default;

LanguageInstaller &LanguageInstaller::instance() {
    static LanguageInstaller installer;
    return installer;
}

QString LanguageInstaller::catalogPath(const QString &code) {
    return QStringLiteral(":/i18n/braskfin_%1.qm").arg(code);
}

QString LanguageInstaller::qtCatalogPath(const QString &code) {
    return QStringLiteral(":/i18n/qtbase_%1.qm").arg(code);
}

QString LanguageInstaller::currentLanguage() {
    return instance().m_language;
}

void LanguageInstaller::install(const QString &code) {
    LanguageInstaller &self = instance();
    if (code == self.m_language)
        return;
    for (auto *slot : {&self.m_appTranslator, &self.m_qtTranslator}) {
        if (*slot) {
            // The application holds plain pointers to its translators, so each is taken out before
            // its object is deleted.
            QCoreApplication::removeTranslator(slot->get());
            slot->reset();
        }
    }
    // English is the source language: it needs no catalogue of its own.
    if (code != QLatin1String("en")) {
        auto app = std::make_unique<QTranslator>();
        // When loading fails the slot stays empty and the source texts show, yet the code is still
        // recorded as the current language.
        if (app->load(catalogPath(code))) {
            QCoreApplication::installTranslator(app.get());
            // Moving the owner leaves the translator at the same address, so the pointer just
            // installed stays valid.
            self.m_appTranslator = std::move(app);
        }
        auto qt = std::make_unique<QTranslator>();
        if (qt->load(qtCatalogPath(code))) {
            QCoreApplication::installTranslator(qt.get());
            self.m_qtTranslator = std::move(qt);
        }
    }
    self.m_language = code;
    QLocale::setDefault(code == QLatin1String("ru") ? QLocale(QLocale::Russian, QLocale::Russia)
                                                    : QLocale(QLocale::English, QLocale::UnitedStates));
    emit self.languageChanged(code);
}

} // namespace braskfin
