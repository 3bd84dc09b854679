/*
 * Signs people in with mailed one-time codes and recognises them later by a token. requestCode()
 * gives the store the keyed hash of a new code and mails the code itself. verifyCode() recomputes
 * that hash from what the user typed and, if the store accepts it, returns a new token of which
 * the store was given just the SHA-256. accountForToken() hashes a presented token the same way to
 * look it up. Both code calls need the address as normalizeEmail() returns it, or the hashes will
 * not match.
 */
#include "auth/sign_in_service.h"

#include "auth/crypto.h"

#include <chrono>

namespace braskfin::server {

namespace {

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Letters, digits and the punctuation RFC 5321 allows unquoted in a local part.
bool isLocalChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-/=?^_`{|}~.").find(c) != std::string_view::npos;
}

bool isDomainChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

std::string messageBody(const std::string &code, int minutes) {
    const std::string m = std::to_string(minutes);
    return "Your Braskell Finance sign-in code is " + code + ".\n" + "It is valid for " + m +
           " minutes and works once. If you did not ask for it, ignore this message.\n\n" +
           "Ваш код для входа в Braskell Finance: " + code + ".\n" + "Код действует " + m +
           " минут и подходит один раз. Если вы его не запрашивали, просто не обращайте внимания на это письмо.\n";
}

} // namespace

std::optional<std::string> normalizeEmail(std::string_view raw) {
    while (!raw.empty() && isSpace(raw.front()))
        raw.remove_prefix(1);
    while (!raw.empty() && isSpace(raw.back()))
        raw.remove_suffix(1);
    std::string email(raw);
    for (char &c : email) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    // The address goes into a mail header and an SMTP command, so only a plain mailbox form is taken.
    const size_t at = email.find('@');
    // `at` is also the length of the local part, so 1 to 64 bytes are allowed and front() and
    // back() below are valid.
    if (email.size() > 254 || at == std::string::npos || at == 0 || at > 64 ||
        email.find('@', at + 1) != std::string::npos)
        return std::nullopt;
    const std::string_view local = std::string_view(email).substr(0, at);
    const std::string_view domain = std::string_view(email).substr(at + 1);
    if (local.front() == '.' || local.back() == '.' || local.find("..") != std::string_view::npos)
        return std::nullopt;
    for (char c : local) {
        if (!isLocalChar(c))
            return std::nullopt;
    }
    if (domain.empty() || domain.find('.') == std::string_view::npos)
        return std::nullopt;
    size_t labelStart = 0;
    // Running up to and including size() gives a trailing dot an empty label of its own, so the
    // domain "b.c." is refused; without that dot the loop ends with labelStart at size() + 1.
    while (labelStart <= domain.size()) {
        size_t dot = domain.find('.', labelStart);
        if (dot == std::string_view::npos)
            dot = domain.size();
        const std::string_view label = domain.substr(labelStart, dot - labelStart);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
            return std::nullopt;
        for (char c : label) {
            if (!isDomainChar(c))
                return std::nullopt;
        }
        labelStart = dot + 1;
    }
    return email;
}

// Holds references to the store and the mailer, so both must outlive the service.
SignInService::SignInService(SyncStore &store, Mailer &mailer, std::string secret, std::string mailFrom)
    : m_store(store)
    , m_mailer(mailer)
    , m_secret(std::move(secret))
    , m_mailFrom(std::move(mailFrom)) {}

// The result depends only on key, address and code, so a code can be checked without being kept. A
// normalized address holds no newline, so the separator cannot be taken for part of it.
std::string SignInService::codeHmac(const std::string &email, const std::string &code) const {
    // Bound to the address, so a code is worth nothing for any other one.
    return toHex(hmacSha256(m_secret, email + "\n" + code));
}

std::optional<int64_t> SignInService::requestCode(const std::string &email, const std::string &client) {
    const std::string code = randomDigits(6);
    // The store decides before anything is mailed; when it returns a wait, the new code is dropped
    // unsent.
    if (const auto wait = m_store.requestCode(email, client, codeHmac(email, code), nowMs()))
        return wait;
    // Whole minutes, rounded down: 90000 ms would be announced as 1.
    const int minutes = int(m_store.policy().codeValidMs / 60000);
    m_mailer.send({m_mailFrom, email, "Braskell Finance sign-in code / Код для входа в Braskell Finance",
                   messageBody(code, minutes)});
    return std::nullopt;
}

std::optional<Session> SignInService::verifyCode(const std::string &email, const std::string &code,
                                                 const std::string &deviceName) {
    // Made before the check so that its hash can go to the store in the same call; a refused code
    // discards it. The 32 bytes become 43 characters without padding.
    const std::string token = base64Url(randomBytes(32));
    const auto account = m_store.verifyCode(email, codeHmac(email, code), nowMs(), toHex(sha256(token)), deviceName);
    if (!account)
        return std::nullopt;
    return Session{token, account->accountId, account->created};
}

std::optional<std::string> SignInService::accountForToken(const std::string &token) {
    // An unkeyed hash is enough here: 32 random bytes cannot be found by trying values, as six
    // digits could.
    return m_store.accountForToken(toHex(sha256(token)));
}

} // namespace braskfin::server
