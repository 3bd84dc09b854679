/*
 * Stores each message as a file in a local folder. The constructor makes the folder; send()
 * formats the message, writes it to a temporary file and links that to its final name. Both names
 * take their numbers from one atomic counter, so the first message uses 0 for the temporary file
 * and 1 for the .eml.
 */
#include "mail/outbox_mailer.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace braskfin::server {

// mkdir makes just the last path component, so the parent must exist already; a folder left by an
// earlier run is accepted.
OutboxMailer::OutboxMailer(std::string directory)
    : m_directory(std::move(directory)) {
    if (mkdir(m_directory.c_str(), 0700) != 0 && errno != EEXIST)
        throw MailError("cannot make the outbox " + m_directory + ": " + std::strerror(errno));
}

void OutboxMailer::send(const MailMessage &message) {
    const int64_t nowMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const std::string text = formatMessage(message, nowMs);
    // Written under a hidden name and linked into place, so a reader of the folder never sees half a message
    // and two processes sharing the folder never overwrite each other's.
    const std::string temporary =
        m_directory + "/.tmp-" + std::to_string(getpid()) + "-" + std::to_string(m_counter.fetch_add(1));
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw MailError("cannot write to the outbox: " + std::string(std::strerror(errno)));
    const bool written = write(fd, text.data(), text.size()) == ssize_t(text.size());
    close(fd);
    if (!written) {
        unlink(temporary.c_str());
        throw MailError("cannot write to the outbox");
    }
    // link() fails with EEXIST where rename() would replace the file, so a taken name leads to
    // another try with the next number.
    for (;;) {
        const std::string name =
            m_directory + "/" + std::to_string(nowMs) + "-" + std::to_string(m_counter.fetch_add(1)) + ".eml";
        if (link(temporary.c_str(), name.c_str()) == 0)
            break;
        if (errno != EEXIST) {
            // unlink() may change errno, so the cause is saved first.
            const int error = errno;
            unlink(temporary.c_str());
            throw MailError("cannot write to the outbox: " + std::string(std::strerror(error)));
        }
    }
    unlink(temporary.c_str());
}

} // namespace braskfin::server
