#pragma once

#include <stdexcept>
#include <string>

namespace braskfin::server {

// A plain-text message in UTF-8.
struct MailMessage {
    std::string from;
    std::string to;
    std::string subject;
    std::string body;
};

class MailError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Delivers sign-in messages; throws MailError when a message could not be handed on.
class Mailer {
public:
    virtual ~Mailer() = default;
    virtual void send(const MailMessage &message) = 0;
};

// The message as an RFC 5322 text with CRLF line ends, its body base64 so any relay takes it unchanged.
std::string formatMessage(const MailMessage &message, int64_t nowMs);

} // namespace braskfin::server
