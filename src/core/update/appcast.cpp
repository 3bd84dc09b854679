/*
 * Turns the bytes of an RSS update feed into a list of releases and decides which of them is
 * newest. parseAppcast() walks the XML stream and hands each item to readItem(), which must
 * consume exactly that item so that the outer loops stay in step. Parse errors are kept in the
 * reader, so one met deep inside an item surfaces only in the check after the loops. Versions are
 * compared as lists of numbers, with unreadable parts counting as 0 instead of failing.
 */
#include "core/update/appcast.h"

#include <QCoreApplication>
#include <QXmlStreamReader>

namespace braskfin {

namespace {

// Extension members are matched by their local name in whatever namespace the feed binds them to.
bool isExtension(QStringView namespaceUri, QStringView name, QLatin1StringView wanted) {
    // A name without a namespace is never an extension, so a plain "version" is not mistaken for
    // the feed's extension of that name.
    return !namespaceUri.isEmpty() && name == wanted;
}

// Gives the first match, or an empty string both when the attribute is missing and when it is
// blank, so callers test only for emptiness.
QString extensionAttribute(const QXmlStreamAttributes &attributes, QLatin1StringView wanted) {
    for (const QXmlStreamAttribute &a : attributes) {
        if (isExtension(a.namespaceUri(), a.name(), wanted))
            return a.value().toString().trimmed();
    }
    return {};
}

// The platform name an enclosure's "os" attribute uses for the system this program runs on.
QLatin1StringView runningOs() {
#if defined(Q_OS_WIN)
    return QLatin1StringView("windows");
#elif defined(Q_OS_MACOS)
    return QLatin1StringView("macos");
#else
    return QLatin1StringView("linux");
#endif
}

// Expects the reader on an item's start tag and leaves it on the matching end tag.
// readNextStartElement() returns false at that end tag, so each branch has to read or skip its
// whole child; otherwise the loop would descend into the child and stop too early.
AppcastItem readItem(QXmlStreamReader &xml, const QUrl &feedUrl) {
    AppcastItem item;
    QString enclosureVersion;
    QString enclosureDisplayVersion;
    while (xml.readNextStartElement()) {
        const QStringView ns = xml.namespaceUri();
        const QStringView name = xml.name();
        if (ns.isEmpty() && name == u"title") {
            item.title = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        } else if (ns.isEmpty() && name == u"description") {
            item.releaseNotes = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        } else if (isExtension(ns, name, QLatin1StringView("version"))) {
            // Without IncludeChildElements a nested tag is a parse error here, which fails the
            // whole feed in parseAppcast().
            item.version = xml.readElementText().trimmed();
        } else if (isExtension(ns, name, QLatin1StringView("shortVersionString"))) {
            item.displayVersion = xml.readElementText().trimmed();
        } else if (ns.isEmpty() && name == u"enclosure") {
            const QXmlStreamAttributes attributes = xml.attributes();
            // A feed may list one file per system; another system's file is no update for this one.
            const QString os = extensionAttribute(attributes, QLatin1StringView("os"));
            // An enclosure that names no system is accepted on every system.
            if (!os.isEmpty() && os.compare(runningOs(), Qt::CaseInsensitive) != 0) {
                xml.skipCurrentElement();
                continue;
            }
            const QString url = attributes.value(QString(), QStringLiteral("url")).toString().trimmed();
            if (!url.isEmpty())
                item.url = feedUrl.resolved(QUrl(url));
            bool ok = false;
            // A missing or unreadable length leaves `ok` false and ends up as -1, just as 0 does.
            const qint64 length = attributes.value(QString(), QStringLiteral("length")).toLongLong(&ok);
            // Feeds write 0 when they do not know the size; only a positive length is a promise to check.
            item.length = ok && length > 0 ? length : -1;
            item.edSignature = extensionAttribute(attributes, QLatin1StringView("edSignature")).toLatin1();
            enclosureVersion = extensionAttribute(attributes, QLatin1StringView("version"));
            enclosureDisplayVersion = extensionAttribute(attributes, QLatin1StringView("shortVersionString"));
            xml.skipCurrentElement();
        } else {
            xml.skipCurrentElement();
        }
    }
    // The order of these fallbacks matters: the display version must be settled before it stands
    // in for a missing version. With only a shortVersionString of "1.4" on the enclosure,
    // displayVersion becomes 1.4 first and version then copies it. If the feed gave neither, both
    // stay empty and parseAppcast() drops the item.
    if (item.version.isEmpty())
        item.version = enclosureVersion;
    if (item.displayVersion.isEmpty())
        item.displayVersion = enclosureDisplayVersion;
    if (item.version.isEmpty())
        item.version = item.displayVersion;
    if (item.displayVersion.isEmpty())
        item.displayVersion = item.version;
    return item;
}

// Reads up to the first character that is not a digit: "10rc3" gives 10, "rc3" and an empty
// component give 0. The bound (INT64_MAX - 9) / 10 leaves room for one more digit, and a saturated
// value lies above it, so further digits keep it at INT64_MAX.
qint64 leadingNumber(QStringView component) {
    qint64 value = 0;
    for (QChar c : component) {
        if (c < u'0' || c > u'9')
            break;
        // Absurdly long components saturate instead of wrapping round.
        value = value > (INT64_MAX - 9) / 10 ? INT64_MAX : value * 10 + (c.unicode() - u'0');
    }
    return value;
}

// "v1.2.0" is written for 1.2.0 often enough that the letter must not turn the major version into 0.
QList<QStringView> versionComponents(const QString &version) {
    QStringView text = QStringView(version).trimmed();
    if (text.startsWith(u'v', Qt::CaseInsensitive))
        text = text.mid(1);
    // The parts are views into `version`, so that string has to outlive the returned list.
    return text.split(u'.');
}

} // namespace

QList<AppcastItem> parseAppcast(const QByteArray &data, const QUrl &feedUrl) {
    QXmlStreamReader xml(data);
    QList<AppcastItem> items;
    // Two failures meet here: well-formed XML with another root gets its own message, while XML
    // the reader could not parse falls through to the error check at the end.
    if (!xml.readNextStartElement() || xml.name() != u"rss" || !xml.namespaceUri().isEmpty()) {
        if (!xml.hasError())
            throw AppcastError(QCoreApplication::translate("braskfin::UpdateService", "The feed is not an RSS feed."));
    } else {
        while (xml.readNextStartElement()) {
            if (xml.name() != u"channel" || !xml.namespaceUri().isEmpty()) {
                xml.skipCurrentElement();
                continue;
            }
            while (xml.readNextStartElement()) {
                if (xml.name() == u"item" && xml.namespaceUri().isEmpty()) {
                    AppcastItem item = readItem(xml, feedUrl);
                    if (item.url.isValid() && !item.version.isEmpty())
                        items.append(std::move(item));
                } else {
                    xml.skipCurrentElement();
                }
            }
        }
        // Reading on to the end is what finds a broken tail after the last item.
        while (!xml.atEnd())
            xml.readNext();
    }
    // An error anywhere discards the items read before it, so a truncated feed never yields a
    // partial list.
    if (xml.hasError())
        throw AppcastError(xml.errorString());
    return items;
}

int compareVersions(const QString &a, const QString &b) {
    const QList<QStringView> left = versionComponents(a);
    const QList<QStringView> right = versionComponents(b);
    // Runs to the longer of the two lists, with 0 for components the shorter one lacks. The first
    // difference decides: for "1.10" and "1.9" that is 10 against 9 at index 1, so the result is
    // 1.
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const qint64 l = i < left.size() ? leadingNumber(left[i]) : 0;
        const qint64 r = i < right.size() ? leadingNumber(right[i]) : 0;
        if (l != r)
            return l < r ? -1 : 1;
    }
    return 0;
}

std::optional<AppcastItem> newestItem(const QList<AppcastItem> &items) {
    std::optional<AppcastItem> newest;
    for (const AppcastItem &item : items) {
        if (!newest || compareVersions(item.version, newest->version) > 0)
            newest = item;
    }
    return newest;
}

} // namespace braskfin
