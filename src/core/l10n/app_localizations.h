#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace braskfin {

// The application's texts for one language. Screens translate their own texts with tr(); the texts
// several screens share come from here so that every use agrees.
class AppLocalizations {
public:
    virtual ~AppLocalizations() = default;

    // "en" or "ru".
    virtual QString languageCode() const = 0;
    bool isRussian() const { return languageCode() == QLatin1String("ru"); }
    // The locale that dates and month names are formatted with.
    QLocale locale() const;

    // The variant in effect: the one the last language switch installed, English before any.
    static const AppLocalizations &current();

    QString today() const;
    QString yesterday() const;
    QString save() const;
    QString feed() const;
    QString plans() const;
    QString addExpense() const;
    QString noteOptional() const;
    QString spendingGoal() const;
    QString weekly() const;
    QString monthly() const;
    QString yearly() const;
    QString recurringPayments() const;
    QString recurringHint() const;
    QString mustDo() const;
    QString shouldDo() const;
    QString niceToHave() const;
    QString noExpensesThisMonth() const;
    QString total() const;
    QString updateAvailable() const;
    QString update() const;

    // The same in both languages.
    static QString appTitle() { return QStringLiteral("Braskell Finance"); }
    static QString russianLanguageName() { return QStringLiteral("Русский"); }
    static QString englishLanguageName() { return QStringLiteral("English"); }
    static QString emailLabel() { return QStringLiteral("Email"); }

protected:
    // The text for `source`, an English text of the "AppLocalizations" translation context.
    virtual QString text(const char *source) const = 0;
};

class AppLocalizationsEn final : public AppLocalizations {
public:
    QString languageCode() const override { return QStringLiteral("en"); }

protected:
    QString text(const char *source) const override;
};

class AppLocalizationsRu final : public AppLocalizations {
public:
    QString languageCode() const override { return QStringLiteral("ru"); }

protected:
    QString text(const char *source) const override;
};

// Asking for a language the application does not have is a programming error.
class UnsupportedLocaleError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The language code of a locale name such as "ru_BY", "ru-KZ" or "en": country and script dropped.
QString languageCodeOf(const QString &localeName);

// The texts for a locale, chosen by its language code alone; throws UnsupportedLocaleError otherwise.
const AppLocalizations &lookupAppLocalizations(const QString &localeName);
const AppLocalizations &lookupAppLocalizations(const QLocale &locale);

// The loader the application asks for its texts, ahead of Qt's own control texts.
class AppLocalizationsDelegate {
public:
    static bool isSupported(const QLocale &locale);
    // Ready at once: the texts are compiled into the program.
    static const AppLocalizations &load(const QLocale &locale) { return lookupAppLocalizations(locale); }
    // The texts never change while the application runs.
    static bool shouldReload(const AppLocalizationsDelegate &) { return false; }
};

// The supported language codes; the first one is the fallback.
QStringList supportedLanguages();

// The first of the preferred languages (most preferred first) that the application speaks, else English.
QString resolveLanguage(const QStringList &preferred);

// The language in effect: the chosen one when there is a choice, else the system's preferred languages resolved.
QString effectiveLanguage(const std::optional<QString> &choice,
                          const QStringList &systemLanguages = QLocale::system().uiLanguages());

} // namespace braskfin
