/*
 * Holds the rules a download must meet: which addresses may be fetched, what the saved file may be
 * called and whether its signature matches. The functions keep no state and touch no files, so the
 * caller applies them in its own order and does the saving itself. File names come from the remote
 * address and are therefore filtered character by character before use.
 */
#include "core/update/update_download.h"

#include <openssl/evp.h>

#include <QHostAddress>

#include <memory>

namespace braskfin {

namespace {

// Counted in UTF-16 units and applied before numberedFileName() adds its " (n)", so a numbered
// name can be slightly longer.
constexpr qsizetype maxNameLength = 180;

// The extension stays at the end when a number is added, including the two-part archive ones.
qsizetype extensionStart(const QString &name) {
    // The name must be longer than the suffix, so that something remains in front of it.
    // "app.tar.gz" splits at index 3, not at the last dot.
    for (const char *twoPart : {".tar.gz", ".tar.xz", ".tar.bz2", ".tar.zst"}) {
        if (name.endsWith(QLatin1StringView(twoPart), Qt::CaseInsensitive) && name.size() > qsizetype(strlen(twoPart)))
            return name.size() - qsizetype(strlen(twoPart));
    }
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? dot : name.size();
}

} // namespace

QString downloadFileName(const QUrl &url) {
    QString name;
    // The name is filtered after percent-decoding, so an encoded line break is dropped like a
    // literal one. Format characters go too, because direction overrides could make the name
    // display with a different ending.
    for (QChar c : url.fileName(QUrl::FullyDecoded)) {
        if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            continue;
        if (QStringView(u"<>:\"|?*").contains(c))
            c = u'_';
        name.append(c);
    }
    // Leading dots would hide the file or climb out of the folder; trailing dots and spaces vanish on some systems.
    while (name.startsWith(u'.') || name.startsWith(u' '))
        name.remove(0, 1);
    while (name.endsWith(u'.') || name.endsWith(u' '))
        name.chop(1);
    if (name.size() > maxNameLength) {
        // The cut is taken from the stem: a 200-character name ending in ".tar.gz" keeps its first
        // 173 characters plus those 7. An ending longer than 16 characters, dot included, is not
        // treated as an extension and is cut like the rest.
        const qsizetype ext = extensionStart(name);
        const QString extension = name.size() - ext <= 16 ? name.mid(ext) : QString();
        name = name.left(maxNameLength - extension.size()) + extension;
    }
    return name.isEmpty() ? QStringLiteral("braskfin-update") : name;
}

QString numberedFileName(const QString &name, int n) {
    if (n <= 0)
        return name;
    const qsizetype ext = extensionStart(name);
    return name.left(ext) + QStringLiteral(" (%1)").arg(n) + name.mid(ext);
}

bool verifyEd25519(const QByteArray &publicKey, const QByteArray &signature, QByteArrayView message) {
    if (publicKey.size() != 32 || signature.size() != 64)
        return false;
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char *>(publicKey.data()),
                                    size_t(publicKey.size())),
        &EVP_PKEY_free);
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // No digest is named because Ed25519 does its own hashing. OpenSSL verifies it only in one
    // call, so the whole message has to be available at once.
    if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Only 1 means a match; a mismatch and an internal error both give other values.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(signature.data()),
                            size_t(signature.size()), reinterpret_cast<const unsigned char *>(message.data()),
                            size_t(message.size())) == 1;
}

bool isAllowedUpdateUrl(const QUrl &url) {
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https")
        return true;
    if (scheme != u"http")
        return false;
    const QString host = url.host().toLower();
    return host == u"localhost" || QHostAddress(host).isLoopback();
}

} // namespace braskfin
