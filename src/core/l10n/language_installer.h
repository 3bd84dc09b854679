#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QTranslator;

namespace braskfin {

// Puts one language into effect for the whole application: the program's texts, Qt's own control texts
// and QLocale's default. Installing or removing translators sends QEvent::LanguageChange to every
// widget, so open screens retranslate at once.
class LanguageInstaller : public QObject {
    Q_OBJECT
public:
    static LanguageInstaller &instance();

    // Switches to `code` ("en" or "ru"); installing the language already in effect does nothing.
    static void install(const QString &code);
    // The language in effect; "en" until a language was installed.
    static QString currentLanguage();

    // The compiled catalogue of the program's texts and of Qt's own for a language, in the resources.
    static QString catalogPath(const QString &code);
    static QString qtCatalogPath(const QString &code);

signals:
    void languageChanged(const QString &code);

private:
    LanguageInstaller();
    ~LanguageInstaller() override;

    QString m_language;
    std::unique_ptr<QTranslator> m_appTranslator;
    std::unique_ptr<QTranslator> m_qtTranslator;
};

} // namespace braskfin
