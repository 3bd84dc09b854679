/*
 * Serves the texts that several screens share, in English or Russian. Each text getter passes its
 * English wording to the virtual text(), which the English variant returns unchanged and the
 * Russian one looks up in a catalogue. The lookup functions hand out references to two constant
 * objects, picked by language code. Locale names are cut down to that code by languageCodeOf()
 * first, so lookup, support check and fallback all compare the same form.
 */
#include "core/l10n/app_localizations.h"

#include "core/l10n/language_installer.h"

#include <QRegularExpression>
#include <QTranslator>

namespace braskfin {

namespace {

// These hold no data and live as long as the program, so callers may keep a reference but must not
// delete it.
const AppLocalizationsEn englishTexts;
const AppLocalizationsRu russianTexts;

// Must equal the context in each QT_TRANSLATE_NOOP below: the catalogue is keyed by context and
// text, and a mismatch would make every Russian lookup fall back to English.
constexpr const char *kContext = "AppLocalizations";

} // namespace

QLocale AppLocalizations::locale() const {
    return isRussian() ? QLocale(QLocale::Russian, QLocale::Russia) : QLocale(QLocale::English, QLocale::UnitedStates);
}

// Looks the variant up on each call, so a reference kept across a language switch still gives the
// old language.
const AppLocalizations &AppLocalizations::current() {
    return lookupAppLocalizations(LanguageInstaller::currentLanguage());
}

// The macro only marks the literal for extraction and yields it unchanged. The literal is both the
// English text and the catalogue key, so rewording it loses the Russian translation until the
// catalogue follows.
QString AppLocalizations::today() const {
    return text(QT_TRANSLATE_NOOP("AppLocalizations", "Today"));
}
QString AppLocalizations::yesterday() const {
    return text(QT_TRANSLATE_NOOP("AppLocalizations", "Yesterday"));
}
QString AppLocalizations::save() const {
    return text(QT_TRANSLATE_NOOP("AppLocalizations", "Save"));
}
QString AppLocalizations::feed() const {
    return text(QT_TRANSLATE_NOOP("AppLocalizations", "Feed"));
}
QString AppLocalizations::plans() const {
    return text(QT_TRANSLATE_NOOP("AppLocalizations", "Plans"));
}
QString AppLocalizations::addExpense() const {
    return text(QT_TRANSLATE_NOOP("AppLocalizations", "Add expense"));
}
QString AppLocalizations::noteOptional() const {
    return text(QT_TRANSLATE_NOOP("AppLocalizations", "Note (optional)"));
}
QString AppLocalizations::spendingGoal() const {
    return text(QT_TRANSLATE_NOOP("AppLocalizations", "Spending goal"));
}
QString AppLocalizations::weekly() const {
    return text(QT_TRANSLATE_NOOP("AppLocalizations", "Weekly"));
}
QString AppLocalizations::monthly() const {
    return text(QT_TRANSLATE_NOOP("AppLocalizations", "Monthly"));
}
QString AppLocalizations::yearly() const {
    return text(QT_TRANSLATE_NOOP("AppLocalizations", "Yearly"));
}
QString AppLocalizations::recurringPayments() const {
    return text(QT_TRANSLATE_NOOP("AppLocalizations", "Recurring payments"));
}
QString AppLocalizations::recurringHint() const {
    return text(QT_TRANSLATE_NOOP("AppLocalizations", "Loan, rent, subscription — recorded automatically"));
}
QString AppLocalizations::mustDo() const {
    return text(QT_TRANSLATE_NOOP("AppLocalizations", "Must do"));
}
QString AppLocalizations::shouldDo() const {
    return text(QT_TRANSLATE_NOOP("AppLocalizations", "Should do"));
}
QString AppLocalizations::niceToHave() const {
    return text(QT_TRANSLATE_NOOP("AppLocalizations", "Nice to have"));
}
QString AppLocalizations::noExpensesThisMonth() const {
    return text(QT_TRANSLATE_NOOP("AppLocalizations", "No expenses this month yet."));
}
QString AppLocalizations::total() const {
    return text(QT_TRANSLATE_NOOP("AppLocalizations", "Total"));
}
QString AppLocalizations::updateAvailable() const {
    return text(QT_TRANSLATE_NOOP("AppLocalizations", "Update available"));
}
QString AppLocalizations::update() const {
    return text(QT_TRANSLATE_NOOP("AppLocalizations", "Update"));
}

QString AppLocalizationsEn::text(const char *source) const {
    // The recurring payments hint contains a dash outside ASCII, which is three bytes in UTF-8;
    // reading it as Latin-1 would show three wrong characters.
    return QString::fromUtf8(source);
}

QString AppLocalizationsRu::text(const char *source) const {
    // Its own catalogue, so the Russian variant speaks Russian whatever language is installed.
    static QTranslator catalogue;
    // Runs once, at the first Russian text. A failed load is not tried again, so the English texts
    // then stay for the whole run.
    static const bool loaded = catalogue.load(LanguageInstaller::catalogPath(QStringLiteral("ru")));
    const QString translated = loaded ? catalogue.translate(kContext, source) : QString();
    // A key missing from the catalogue translates to an empty string; the English source is shown
    // instead of a blank label.
    return translated.isEmpty() ? QString::fromUtf8(source) : translated;
}

QString languageCodeOf(const QString &localeName) {
    // Cuts at the first separator: "ru_RU.UTF-8" has one at index 2 and gives "ru". "EN" has none,
    // so the index is -1, the whole name is kept and the result is "en".
    const qsizetype end = localeName.indexOf(QRegularExpression(QStringLiteral("[_\\-.@]")));
    return localeName.left(end < 0 ? localeName.size() : end).toLower();
}

const AppLocalizations &lookupAppLocalizations(const QString &localeName) {
    const QString code = languageCodeOf(localeName);
    if (code == QLatin1String("en"))
        return englishTexts;
    if (code == QLatin1String("ru"))
        return russianTexts;
    // The message carries the name as it was passed in, not the shortened code.
    throw UnsupportedLocaleError("the localizations loader failed to load unsupported locale \"" +
                                 localeName.toStdString() + "\"; only English and Russian are available");
}

// The "C" locale is named "C", which shortens to "c" and throws.
const AppLocalizations &lookupAppLocalizations(const QLocale &locale) {
    return lookupAppLocalizations(locale.name());
}

bool AppLocalizationsDelegate::isSupported(const QLocale &locale) {
    return supportedLanguages().contains(languageCodeOf(locale.name()));
}

// lookupAppLocalizations() tests the codes on its own, so a language added here needs a branch
// there too; otherwise isSupported() says yes and load() throws.
QStringList supportedLanguages() {
    return {QStringLiteral("en"), QStringLiteral("ru")};
}

QString resolveLanguage(const QStringList &preferred) {
    const QStringList supported = supportedLanguages();
    // The caller's order decides, not the order of the supported list: "de-DE", "ru-RU", "en-US"
    // skips "de" and returns "ru". An empty list goes straight to the fallback.
    for (const QString &name : preferred) {
        if (const QString code = languageCodeOf(name); supported.contains(code))
            return code;
    }
    return supported.first();
}

// A choice replaces the system's list rather than heading it: an unsupported choice such as "de"
// gives English even when the system prefers Russian.
QString effectiveLanguage(const std::optional<QString> &choice, const QStringList &systemLanguages) {
    return choice ? resolveLanguage({*choice}) : resolveLanguage(systemLanguages);
}

} // namespace braskfin
