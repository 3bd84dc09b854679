#pragma once

#include "mail/mailer.h"

#include <atomic>

namespace braskfin::server {

// Writes each message as DIR/<milliseconds>-<n>.eml instead of sending it: for local use and tests.
class OutboxMailer : public Mailer {
public:
    explicit OutboxMailer(std::string directory);
    void send(const MailMessage &message) override;

private:
    std::string m_directory;
    std::atomic<uint64_t> m_counter{0};
};

} // namespace braskfin::server
