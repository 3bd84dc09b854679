/*
 * Delivers a message through libcurl in one blocking SMTP session per call. send() formats the
 * text, sets up a new curl handle with the envelope addresses, and curl then pulls the text
 * through readUpload while curl_easy_perform runs. Calls share just the stored settings, which
 * send() does not change, so they need no lock here.
 */
#include "mail/smtp_mailer.h"

#include <curl/curl.h>

#include <chrono>
#include <cstring>
#include <memory>

namespace braskfin::server {

namespace {

struct Upload {
    const std::string &text;
    size_t offset = 0;
};

// curl calls this until it returns 0, which ends the message. With a buffer of 65536 bytes, a text
// of 100000 is handed over as 65536, then 34464, then 0.
size_t readUpload(char *buffer, size_t size, size_t count, void *user) {
    auto *upload = static_cast<Upload *>(user);
    const size_t n = std::min(size * count, upload->text.size() - upload->offset);
    std::memcpy(buffer, upload->text.data() + upload->offset, n);
    upload->offset += n;
    return n;
}

} // namespace

std::string envelopeAddress(const std::string &from) {
    const size_t open = from.rfind('<');
    const size_t close = from.rfind('>');
    if (open != std::string::npos && close != std::string::npos && close > open)
        return from.substr(open + 1, close - open - 1);
    return from;
}

// The global set-up has to come before the first curl handle is made.
SmtpMailer::SmtpMailer(std::string url, std::string user, std::string password)
    : m_url(std::move(url))
    , m_user(std::move(user))
    , m_password(std::move(password)) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
}

void SmtpMailer::send(const MailMessage &message) {
    const int64_t nowMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const std::string text = formatMessage(message, nowMs);
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl)
        throw MailError("cannot start an SMTP session");
    const std::string from = "<" + envelopeAddress(message.from) + ">";
    const std::string to = "<" + message.to + ">";
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> recipients(curl_slist_append(nullptr, to.c_str()),
                                                                           &curl_slist_free_all);
    // curl keeps just pointers to this object and to the recipient list, so both must live until
    // curl_easy_perform returns.
    Upload upload{text};
    CURL *c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, m_url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(c, CURLOPT_USE_SSL, long(m_password.empty() ? CURLUSESSL_TRY : CURLUSESSL_ALL));
    if (!m_user.empty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, m_user.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, m_password.c_str());
    }
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());
    curl_easy_setopt(c, CURLOPT_READFUNCTION, readUpload);
    curl_easy_setopt(c, CURLOPT_READDATA, &upload);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 30L);
    // Without this, curl may use signals for its timeouts, which does not suit a process with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    const CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK)
        throw MailError(std::string("SMTP delivery failed: ") + curl_easy_strerror(rc));
}

} // namespace braskfin::server
