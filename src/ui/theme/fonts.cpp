#include "ui/theme/fonts.h"

#include <QDir>
#include <QFontDatabase>

// The resources live in a static library, so they have to be pulled in by name, outside any namespace.
static void initAssetResources() {
    Q_INIT_RESOURCE(assets);
}

namespace braskfin {

void registerAppResources() {
    static const bool registered = (initAssetResources(), true);
    Q_UNUSED(registered);
}

QStringList loadAppFonts() {
    static QStringList families;
    if (!families.isEmpty())
        return families;
    registerAppResources();
    const QDir dir(QStringLiteral(":/fonts"));
    for (const QString &file : dir.entryList({QStringLiteral("*.ttf")}, QDir::Files, QDir::Name)) {
        const int id = QFontDatabase::addApplicationFont(dir.filePath(file));
        for (const QString &family : QFontDatabase::applicationFontFamilies(id)) {
            if (!families.contains(family))
                families << family;
        }
    }
    return families;
}

} // namespace braskfin
