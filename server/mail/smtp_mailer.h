#pragma once

#include "mail/mailer.h"

namespace braskfin::server {

// Hands messages to an SMTP relay through libcurl: smtps:// is TLS from the start; smtp:// upgrades with
// STARTTLS when the relay offers it, and insists on it when there is a password to send.
class SmtpMailer : public Mailer {
public:
    SmtpMailer(std::string url, std::string user, std::string password);
    void send(const MailMessage &message) override;

private:
    std::string m_url;
    std::string m_user;
    std::string m_password;
};

// The bare address of a From value such as "Name <a@b.c>".
std::string envelopeAddress(const std::string &from);

} // namespace braskfin::server
