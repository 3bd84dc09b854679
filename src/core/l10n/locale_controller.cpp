/*
 * Keeps the language choice in a settings entry and publishes it as the controller's state.
 * build() reads the entry, setLocale() writes it before changing the state, and
 * effectiveLanguage() turns the state into a supported code.
 */
#include "core/l10n/locale_controller.h"

#include "core/l10n/app_localizations.h"

#include <QSettings>

namespace braskfin {

namespace {

std::unique_ptr<QSettings> openSettings(const QString &path) {
    if (path.isEmpty())
        return std::make_unique<QSettings>(QSettings::UserScope, QStringLiteral("braskfin"),
                                           QStringLiteral("braskfin"));
    return std::make_unique<QSettings>(path, QSettings::IniFormat);
}

} // namespace

LocaleController::LocaleController(QString settingsPath, QObject *parent)
    : AsyncController(parent)
    , m_settingsPath(std::move(settingsPath)) {}

QCoro::Task<std::optional<QString>> LocaleController::build() {
    const auto settings = openSettings(m_settingsPath);
    const QVariant stored = settings->value(QLatin1String(kSettingsKey));
    // A missing entry, unlike an empty string, reads as invalid and means following the system.
    if (!stored.isValid())
        co_return std::nullopt;
    co_return languageCodeOf(stored.toString());
}

void LocaleController::setLocale(const std::optional<QString> &code) {
    const auto settings = openSettings(m_settingsPath);
    if (code)
        settings->setValue(QLatin1String(kSettingsKey), *code);
    else
        settings->remove(QLatin1String(kSettingsKey));
    settings->sync();
    // Shortened just as build() does, so "ru_RU" gives the state "ru" both now and after a
    // restart.
    setData(code ? std::optional<QString>(languageCodeOf(*code)) : std::nullopt);
}

QString LocaleController::effectiveLanguage() const {
    // No value yet counts as no choice. The call below is qualified because this method hides the
    // free function of the same name.
    const std::optional<QString> *choice = state().valueOrNull();
    return braskfin::effectiveLanguage(choice ? *choice : std::nullopt);
}

} // namespace braskfin
