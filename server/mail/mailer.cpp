/*
 * Turns a MailMessage into the complete text of an e-mail: checked headers, an empty line and a
 * base64 body. formatMessage does the work and leaves the encoded subject, the date and the
 * Message-ID's domain to small helpers. Nothing is kept between calls, but each call draws fresh
 * random bytes for the Message-ID, so formatting the same message twice does not give the same
 * text.
 */
#include "mail/mailer.h"

#include "auth/crypto.h"

#include <ctime>

namespace braskfin::server {

namespace {

bool isAscii(const std::string &text) {
    for (unsigned char c : text) {
        if (c >= 0x80)
            return false;
    }
    return true;
}

// An RFC 2047 encoded word for non-ASCII header text.
std::string headerText(const std::string &text) {
    return isAscii(text) ? text : "=?UTF-8?B?" + base64(text) + "?=";
}

// gmtime_r fills a local tm, so concurrent calls share no buffer, and the fixed English names keep
// the host's locale out of the header. A nowMs of 0 gives "Thu, 01 Jan 1970 00:00:00 +0000".
std::string rfc5322Date(int64_t nowMs) {
    const std::time_t seconds = std::time_t(nowMs / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    static const char *const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d +0000", days[utc.tm_wday], utc.tm_mday,
                  months[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return buffer;
}

std::string domainOf(const std::string &address) {
    const size_t at = address.rfind('@');
    std::string domain = at == std::string::npos ? "localhost" : address.substr(at + 1);
    while (!domain.empty() && domain.back() == '>')
        domain.pop_back();
    return domain.empty() ? "localhost" : domain;
}

} // namespace

std::string formatMessage(const MailMessage &message, int64_t nowMs) {
    // Header values come from the operator's configuration and from addresses checked before they get
    // here; a line break would still let one add headers, so they are refused outright.
    for (const std::string *value : {&message.from, &message.to, &message.subject}) {
        if (value->find_first_of("\r\n") != std::string::npos)
            throw MailError("a header holds a line break");
    }
    std::string out;
    out += "From: " + message.from + "\r\n";
    out += "To: " + message.to + "\r\n";
    out += "Subject: " + headerText(message.subject) + "\r\n";
    out += "Date: " + rfc5322Date(nowMs) + "\r\n";
    out += "Message-ID: <" + toHex(randomBytes(16)) + "@" + domainOf(message.from) + ">\r\n";
    out += "MIME-Version: 1.0\r\n";
    out += "Content-Type: text/plain; charset=UTF-8\r\n";
    out += "Content-Transfer-Encoding: base64\r\n";
    out += "\r\n";
    const std::string encoded = base64(message.body);
    // MIME allows base64 lines of at most 76 characters: 80 encoded characters become lines of 76
    // and 4, and an empty body adds none.
    for (size_t i = 0; i < encoded.size(); i += 76)
        out += encoded.substr(i, 76) + "\r\n";
    return out;
}

} // namespace braskfin::server
