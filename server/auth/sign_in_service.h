#pragma once

#include "mail/mailer.h"
#include "store/sync_store.h"

#include <optional>
#include <string>
#include <string_view>

namespace braskfin::server {

// An address trimmed and lower-cased, or nothing when it is not a plain ASCII mailbox address.
std::optional<std::string> normalizeEmail(std::string_view raw);

struct Session {
    std::string token;
    std::string accountId;
    bool created;
};

// Sign-in codes and tokens. Codes are six random digits kept only as HMAC-SHA-256 under the server's
// key; tokens are 32 random bytes kept only as their SHA-256.
class SignInService {
public:
    SignInService(SyncStore &store, Mailer &mailer, std::string secret, std::string mailFrom);

    // Sends a fresh code to `email` (already normalized) unless a limit is reached, in which case
    // the seconds to wait come back and nothing is sent.
    std::optional<int64_t> requestCode(const std::string &email, const std::string &client);
    std::optional<Session> verifyCode(const std::string &email, const std::string &code, const std::string &deviceName);
    std::optional<std::string> accountForToken(const std::string &token);

private:
    std::string codeHmac(const std::string &email, const std::string &code) const;

    SyncStore &m_store;
    Mailer &m_mailer;
    std::string m_secret;
    std::string m_mailFrom;
};

} // namespace braskfin::server
