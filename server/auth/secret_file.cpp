/*
 * Loads a long-lived key from disk, creating it on the first start. An existing file goes through
 * readSecret(), which checks its permissions and length. Only when the path does not exist is a
 * new key drawn, written in full under a temporary name and hard-linked into place. File errors
 * end in fail(), which throws with the path and the reason.
 */
#include "auth/secret_file.h"

#include "auth/crypto.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace braskfin::server {

namespace {

constexpr size_t secretSize = 32;

[[noreturn]] void fail(const std::string &path, const std::string &what) {
    throw std::runtime_error("secret file " + path + ": " + what);
}

std::string readSecret(int fd, const std::string &path) {
    struct stat st {};
    // Asked of the open descriptor, so the permissions belong to the very file that is read.
    if (fstat(fd, &st) != 0)
        fail(path, std::strerror(errno));
    // Anyone who can read the key can test every code offline against a stolen database.
    if (st.st_mode & (S_IRWXG | S_IRWXO))
        fail(path, "must not be accessible to group or others (chmod 600)");
    std::string secret;
    char buffer[256];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail(path, std::strerror(errno));
        if (n == 0)
            break;
        // The file is taken byte for byte: a trailing newline is part of the key, and bytes beyond
        // 32 are kept.
        secret.append(buffer, size_t(n));
    }
    if (secret.size() < secretSize)
        fail(path, "holds fewer than 32 bytes");
    return secret;
}

} // namespace

std::string loadOrCreateSecret(const std::string &path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        std::string secret;
        try {
            secret = readSecret(fd, path);
        } catch (...) {
            close(fd);
            throw;
        }
        close(fd);
        return secret;
    }
    if (errno != ENOENT)
        fail(path, std::strerror(errno));

    // Written under a temporary name and linked into place, so a crash never leaves a short key
    // behind and two processes starting together agree on one key.
    const std::string secret = randomBytes(secretSize);
    const std::string temporary = path + ".tmp-" + std::to_string(getpid());
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        fail(path, std::strerror(errno));
    // A short write counts as a failure, and fsync() comes before the link so that the final name
    // never points at data not yet flushed.
    const bool written = write(fd, secret.data(), secret.size()) == ssize_t(secret.size()) && fsync(fd) == 0;
    close(fd);
    if (!written) {
        unlink(temporary.c_str());
        fail(path, "cannot be written");
    }
    // link() refuses an existing name where rename() would replace it; the process that loses gets
    // EEXIST and reads the winner's key.
    const int linked = link(temporary.c_str(), path.c_str());
    // Saved at once, as unlink() may overwrite errno.
    const int linkError = errno;
    unlink(temporary.c_str());
    if (linked != 0 && linkError == EEXIST)
        return loadOrCreateSecret(path);
    if (linked != 0)
        fail(path, std::strerror(linkError));
    return secret;
}

} // namespace braskfin::server
