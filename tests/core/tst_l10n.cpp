/*
 * Tests how a locale code is turned into English or Russian, how a stored choice overrides the
 * system's languages, and how installing a language changes texts across the whole process. The
 * lookup tests need no installed language, while the installer tests change application-wide
 * state, which cleanup() puts back to English after each test. LocaleController is created
 * repeatedly over one settings file to show that a choice persists. The last test gathers the
 * texts from the sources with lupdate, reads them through readTs() and asks the compiled Russian
 * catalogue for each one, then checks the catalogue's own .ts file for unfinished entries.
 */
#include "core/l10n/app_localizations.h"
#include "core/l10n/language_installer.h"
#include "core/l10n/locale_controller.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>
#include <QXmlStreamReader>
#include <qcoro/qcorotask.h>

using namespace braskfin;

namespace {

// One message of a .ts file. A plain message carries a single translation, which may be blank, and
// a numerus message carries one per plural form.
struct TsMessage {
    QString context;
    QString source;
    QString comment;
    bool numerus = false;
    bool finished = false;
    QStringList translations;
};

// Reads the file as a stream in one pass and relies on the element order of the .ts format: a
// context's name comes before its messages, and a message's source and comment come before its
// translation. A message without a translation element is not returned. A file that can't be
// opened or isn't well-formed XML aborts the whole test program, so callers need no error path.
QList<TsMessage> readTs(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot open %s", qPrintable(path));
    QXmlStreamReader xml(&file);
    QList<TsMessage> messages;
    QString context;
    TsMessage current;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        const auto name = xml.name();
        if (name == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (name == QLatin1String("message")) {
            // Replacing the whole struct clears the previous message's comment and translations.
            // Without that, a message that has no comment element would inherit the one before it.
            current = TsMessage{context, {}, {}, xml.attributes().value("numerus") == QLatin1String("yes"), false, {}};
        } else if (name == QLatin1String("source")) {
            current.source = xml.readElementText();
        } else if (name == QLatin1String("comment")) {
            current.comment = xml.readElementText();
        } else if (name == QLatin1String("translation")) {
            const auto type = xml.attributes().value("type").toString();
            // A finished translation has no type attribute. Any type, such as "unfinished" or
            // "vanished", therefore counts as not finished.
            current.finished = type.isEmpty();
            if (current.numerus) {
                // Steps through the numerusform children. Reading a child's text also consumes its
                // end tag, so the next call finds its sibling, or returns false at the end of the
                // translation element.
                while (xml.readNextStartElement())
                    current.translations << xml.readElementText();
            } else {
                // An empty element still adds one empty string here, so a blank translation shows
                // up as blank text and not as an empty list.
                current.translations << xml.readElementText();
            }
            messages << current;
        }
    }
    if (xml.hasError())
        qFatal("%s: %s", qPrintable(path), qPrintable(xml.errorString()));
    return messages;
}

// Counts the LanguageChange events the application object receives.
class LanguageChangeSpy : public QObject {
public:
    int count = 0;
    // Returning false passes the event on, so the application still handles what the spy counts.
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::LanguageChange)
            ++count;
        return false;
    }
};

} // namespace

class TestL10n : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this after every test function and data row, also after a failed check has
    // returned early. A test that installs Russian therefore can't leak it into the next one.
    void cleanup() { LanguageInstaller::install(QStringLiteral("en")); }

    void lookupUsesOnlyTheLanguageCode_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << "en"
                            << "en";
        QTest::newRow("en_US") << "en_US"
                               << "en";
        QTest::newRow("en-GB") << "en-GB"
                               << "en";
        QTest::newRow("ru") << "ru"
                            << "ru";
        QTest::newRow("ru_RU") << "ru_RU"
                               << "ru";
        QTest::newRow("ru_BY") << "ru_BY"
                               << "ru";
        // The separator may be a hyphen or an underscore, and a script part may stand between
        // language and region. Neither changes the result.
        QTest::newRow("ru-KZ") << "ru-KZ"
                               << "ru";
        QTest::newRow("ru-Cyrl-RU") << "ru-Cyrl-RU"
                                    << "ru";
    }
    void lookupUsesOnlyTheLanguageCode() {
        QFETCH(QString, locale);
        QFETCH(QString, language);
        // The string lookup, the QLocale lookup and the delegate's load() are separate ways in and
        // have to agree on the language for the same locale.
        QCOMPARE(lookupAppLocalizations(locale).languageCode(), language);
        QCOMPARE(lookupAppLocalizations(QLocale(locale)).languageCode(), language);
        QVERIFY(AppLocalizationsDelegate::isSupported(QLocale(locale)));
        QCOMPARE(AppLocalizationsDelegate::load(QLocale(locale)).languageCode(), language);
    }

    void lookupOfAnotherLanguageFailsNamingTheLocale() {
        try {
            lookupAppLocalizations(QStringLiteral("de_DE"));
            // Reached only if the lookup returned normally, since the exception leaves the try
            // block before this line.
            QFAIL("German was looked up");
        } catch (const UnsupportedLocaleError &e) {
            // The message has to quote the locale as it was passed in, region included, and not
            // just "de".
            QVERIFY2(QString::fromUtf8(e.what()).contains(QLatin1String("\"de_DE\"")), e.what());
        }
        QVERIFY(!AppLocalizationsDelegate::isSupported(QLocale(QLocale::German)));
        QVERIFY(!AppLocalizationsDelegate::isSupported(QLocale::c()));
        QVERIFY(!AppLocalizationsDelegate::shouldReload(AppLocalizationsDelegate()));
    }

    void systemLanguagesResolveToTheFirstSupportedOne_data() {
        QTest::addColumn<QStringList>("preferred");
        QTest::addColumn<QString>("language");
        // With no supported language in the list, an empty list included, the result falls back to
        // English.
        QTest::newRow("German") << QStringList{"de-DE", "de"} << "en";
        QTest::newRow("C locale") << QStringList{"C"} << "en";
        QTest::newRow("nothing") << QStringList{} << "en";
        QTest::newRow("Russia") << QStringList{"ru-RU", "ru"} << "ru";
        QTest::newRow("Belarus") << QStringList{"ru-BY"} << "ru";
        QTest::newRow("Kazakhstan") << QStringList{"ru_KZ"} << "ru";
        // The order of the list decides. German is skipped, and Russian is taken because it stands
        // before en-US.
        QTest::newRow("German then Russian") << QStringList{"de-DE", "ru-RU", "en-US"} << "ru";
        // British English is already a match, so the Russian entry after it is not considered.
        QTest::newRow("British then Russian") << QStringList{"en-GB", "ru-RU"} << "en";
    }
    void systemLanguagesResolveToTheFirstSupportedOne() {
        QFETCH(QStringList, preferred);
        QFETCH(QString, language);
        QCOMPARE(resolveLanguage(preferred), language);
        // No stored choice, passed as nullopt, has to give the same answer as resolving the
        // system's list directly.
        QCOMPARE(effectiveLanguage(std::nullopt, preferred), language);
    }

    void aChoiceWinsOverTheSystem() {
        // Each choice is paired with a system list of the other language, so a result taken from
        // the list would fail.
        QCOMPARE(effectiveLanguage(QStringLiteral("ru"), {"en-US"}), QStringLiteral("ru"));
        QCOMPARE(effectiveLanguage(QStringLiteral("en"), {"ru-RU"}), QStringLiteral("en"));
    }

    void theChoiceSurvivesARestartAndSystemRemovesIt() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.ini"));
        {
            // The controller is destroyed at the end of this block. The next one shares only the
            // settings path with it, so that is where it has to find the choice.
            LocaleController fresh(path);
            fresh.start();
            // Waits for the load begun by start() to finish. Nothing has been stored yet, so it
            // yields nullopt, which means that the system decides.
            QCOMPARE(QCoro::waitFor(fresh.future()), std::optional<QString>());
            fresh.setLocale(QStringLiteral("ru"));
            // The state has to show the new choice as soon as setLocale() returns, without another
            // wait.
            QCOMPARE(fresh.state().value(), std::optional<QString>(QStringLiteral("ru")));
            QCOMPARE(fresh.effectiveLanguage(), QStringLiteral("ru"));
        }
        {
            LocaleController restarted(path);
            restarted.start();
            QCOMPARE(QCoro::waitFor(restarted.future()), std::optional<QString>(QStringLiteral("ru")));
            QCOMPARE(QSettings(path, QSettings::IniFormat).value("app.locale").toString(), QStringLiteral("ru"));
            restarted.setLocale(std::nullopt);
            QCOMPARE(restarted.state().value(), std::optional<QString>());
            // The test environment's system language is the C locale, which resolves to English.
            QCOMPARE(restarted.effectiveLanguage(), QStringLiteral("en"));
        }
        // Going back to the system has to remove the key itself. A key left behind with a blank
        // value would fail here.
        QVERIFY(!QSettings(path, QSettings::IniFormat).contains("app.locale"));
        LocaleController again(path);
        again.start();
        QCOMPARE(QCoro::waitFor(again.future()), std::optional<QString>());
    }

    void switchingChangesEveryTextAtOnceAndBack() {
        LanguageChangeSpy spy;
        qApp->installEventFilter(&spy);
        QCOMPARE(QCoreApplication::translate("AppLocalizations", "Today"), QStringLiteral("Today"));

        LanguageInstaller::install(QStringLiteral("ru"));
        // Only growth is checked, because the number of events depends on how many translators
        // install() adds or removes. They arrive during the call, so no event loop has to run
        // first.
        QVERIFY(spy.count > 0);
        QCOMPARE(LanguageInstaller::currentLanguage(), QStringLiteral("ru"));
        QVERIFY(AppLocalizations::current().isRussian());
        QCOMPARE(QCoreApplication::translate("AppLocalizations", "Today"), QStringLiteral("Сегодня"));
        // Qt's own control texts come along.
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Отмена"));
        // A default-constructed QLocale is the application's default, so this shows that the
        // default locale changes along with the texts.
        QCOMPARE(QLocale().language(), QLocale::Russian);

        // Installing the language that is already active must send no further event, or the
        // interface would be retranslated for nothing.
        const int afterRussian = spy.count;
        LanguageInstaller::install(QStringLiteral("ru"));
        QCOMPARE(spy.count, afterRussian);

        LanguageInstaller::install(QStringLiteral("en"));
        // Going back to English has to announce itself as well, or texts already on screen would
        // stay Russian.
        QVERIFY(spy.count > afterRussian);
        QVERIFY(!AppLocalizations::current().isRussian());
        QCOMPARE(QCoreApplication::translate("AppLocalizations", "Today"), QStringLiteral("Today"));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
        QCOMPARE(QLocale().language(), QLocale::English);
        qApp->removeEventFilter(&spy);
    }

    // Each row holds the two expected texts followed by the two texts the variants really return.
    // The getters are called while the table is built, so both languages are read side by side
    // without installing either.
    void sharedTexts_data() {
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("russian");
        QTest::addColumn<QString>("en");
        QTest::addColumn<QString>("ru");
        const AppLocalizations &en = lookupAppLocalizations(QStringLiteral("en"));
        const AppLocalizations &ru = lookupAppLocalizations(QStringLiteral("ru"));
        using Text = QString (AppLocalizations::*)() const;
        // The member function pointer lets one table entry call the same getter on both variants.
        // The English text doubles as the row name and has to be unique to identify a failing row.
        const std::initializer_list<std::tuple<const char *, const char *, Text>> table = {
            {"Today", "Сегодня", &AppLocalizations::today},
            {"Yesterday", "Вчера", &AppLocalizations::yesterday},
            {"Save", "Сохранить", &AppLocalizations::save},
            {"Feed", "Лента", &AppLocalizations::feed},
            {"Plans", "Планы", &AppLocalizations::plans},
            {"Add expense", "Новая трата", &AppLocalizations::addExpense},
            {"Note (optional)", "Комментарий (необязательно)", &AppLocalizations::noteOptional},
            {"Spending goal", "Цель траты", &AppLocalizations::spendingGoal},
            {"Weekly", "Каждую неделю", &AppLocalizations::weekly},
            {"Monthly", "Каждый месяц", &AppLocalizations::monthly},
            {"Yearly", "Раз в год", &AppLocalizations::yearly},
            {"Recurring payments", "Регулярные платежи", &AppLocalizations::recurringPayments},
            {"Loan, rent, subscription — recorded automatically", "Кредит, аренда, подписка — запишется автоматически",
             &AppLocalizations::recurringHint},
            {"Must do", "Обязательно", &AppLocalizations::mustDo},
            {"Should do", "Желательно", &AppLocalizations::shouldDo},
            {"Nice to have", "Если получится", &AppLocalizations::niceToHave},
            {"No expenses this month yet.", "В этом месяце трат пока нет.", &AppLocalizations::noExpensesThisMonth},
            {"Total", "Итого", &AppLocalizations::total},
            {"Update available", "Доступно обновление", &AppLocalizations::updateAvailable},
            {"Update", "Обновить", &AppLocalizations::update},
        };
        for (const auto &[english, russian, text] : table)
            QTest::newRow(english) << QString::fromUtf8(english) << QString::fromUtf8(russian) << (en.*text)()
                                   << (ru.*text)();
    }
    void sharedTexts() {
        QFETCH(QString, english);
        QFETCH(QString, russian);
        QFETCH(QString, en);
        QFETCH(QString, ru);
        QCOMPARE(en, english);
        QCOMPARE(ru, russian);
    }

    void variantsDoNotDependOnTheInstalledLanguage() {
        // The opposite language is installed before each lookup, so a variant that went through
        // the installed translators would return the wrong text.
        LanguageInstaller::install(QStringLiteral("ru"));
        QCOMPARE(lookupAppLocalizations(QStringLiteral("en")).save(), QStringLiteral("Save"));
        LanguageInstaller::install(QStringLiteral("en"));
        QCOMPARE(lookupAppLocalizations(QStringLiteral("ru")).save(), QStringLiteral("Сохранить"));
        QCOMPARE(lookupAppLocalizations(QStringLiteral("ru")).locale().language(), QLocale::Russian);
    }

    // Collects the tr() texts of the sources as they are now, so a text added without updating the
    // catalogue fails here as well as one left untranslated.
    void everySourceTextHasARussianTranslation() {
        QTemporaryDir dir;
        // Writing to a new file in the temporary directory leaves the project's own catalogue
        // untouched and collects only texts that are in the sources now.
        const QString collected = dir.filePath(QStringLiteral("collected_ru.ts"));
        QProcess lupdate;
        // Merging error output into standard output lets the failure message below show what
        // lupdate complained about.
        lupdate.setProcessChannelMode(QProcess::MergedChannels);
        lupdate.start(QStringLiteral(BRASKFIN_LUPDATE),
                      {QStringLiteral("-recursive"), QStringLiteral(BRASKFIN_SOURCE_DIR "/src"),
                       QStringLiteral("-locations"), QStringLiteral("none"), QStringLiteral("-target-language"),
                       QStringLiteral("ru_RU"), QStringLiteral("-ts"), collected});
        // Also false when lupdate could not be started, not just when the two minutes run out.
        QVERIFY(lupdate.waitForFinished(120'000));
        QVERIFY2(lupdate.exitCode() == 0, lupdate.readAll().constData());

        QTranslator compiled;
        QVERIFY(compiled.load(LanguageInstaller::catalogPath(QStringLiteral("ru"))));
        const QList<TsMessage> sources = readTs(collected);
        // Without this, a run that collected nothing would pass, as the loop below would have
        // nothing to look up.
        QVERIFY(!sources.isEmpty());
        QStringList missing;
        for (const TsMessage &m : sources) {
            const QByteArray context = m.context.toUtf8();
            const QByteArray source = m.source.toUtf8();
            const QByteArray comment = m.comment.toUtf8();
            // Russian has three plural forms, and 1, 2 and 5 select one each, so a single missing
            // form is found. The value -1 asks for the text without a plural.
            const QList<int> counts = m.numerus ? QList<int>{1, 2, 5} : QList<int>{-1};
            for (int n : counts) {
                // The translator returns an empty string for a text it doesn't know, and a
                // translation of only white space is treated the same. A message without a comment
                // is looked up with a null pointer, meaning no disambiguation.
                if (compiled.translate(context, source, comment.isEmpty() ? nullptr : comment.constData(), n)
                        .trimmed()
                        .isEmpty())
                    missing << m.context + QLatin1String(": ") + m.source;
            }
        }
        // A numerus message can be added up to three times, once per count.
        missing.removeDuplicates();
        QVERIFY2(missing.isEmpty(), qPrintable(QLatin1String("without Russian text:\n") + missing.join('\n')));

        QStringList unfinished;
        // The catalogue source is checked too, since a draft marked unfinished may already have
        // text and so get through the lookup above.
        for (const TsMessage &m : readTs(QStringLiteral(BRASKFIN_SOURCE_DIR "/translations/braskfin_ru.ts"))) {
            // One blank plural form is enough to report the message, even if it is marked as
            // finished.
            if (!m.finished || m.translations.isEmpty() ||
                std::any_of(m.translations.begin(), m.translations.end(),
                            [](const QString &t) { return t.trimmed().isEmpty(); }))
                unfinished << m.context + QLatin1String(": ") + m.source;
        }
        QVERIFY2(unfinished.isEmpty(), qPrintable(QLatin1String("unfinished:\n") + unfinished.join('\n')));
    }
};

// Creates a QCoreApplication, which the translators, the event filter and the awaited futures
// need, but no GUI. The moc file is included below because the Q_OBJECT class is defined in this
// source file.
QTEST_GUILESS_MAIN(TestL10n)
#include "tst_l10n.moc"
