#pragma once

#include "core/state/provider.h"

#include <QString>

#include <optional>

namespace braskfin {

// The person's language choice, kept in the per-user preferences under "app.locale": a language code,
// or nothing to follow the system. Not in the database, so it is neither synced nor exported.
class LocaleController : public AsyncController<std::optional<QString>> {
    Q_OBJECT
public:
    static constexpr const char *kSettingsKey = "app.locale";

    // `settingsPath` names an INI file to keep the choice in; empty means the user's own settings.
    explicit LocaleController(QString settingsPath = {}, QObject *parent = nullptr);

    // Stores the code (or removes the entry for nothing) and takes the new choice at once. The code is not
    // checked: the settings screen only offers "ru", "en" and the system's language.
    void setLocale(const std::optional<QString> &code);

    // The language in effect for the current choice; the system's while the choice is still being read.
    QString effectiveLanguage() const;

protected:
    QCoro::Task<std::optional<QString>> build() override;

private:
    QString m_settingsPath;
};

} // namespace braskfin
