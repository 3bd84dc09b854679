#pragma once

#include <string>

namespace braskfin::server {

// The server's key for hashing sign-in codes: read from `path`, or made of 32 random bytes and written
// there with mode 0600 when the file does not exist. Throws when the file cannot be used safely.
std::string loadOrCreateSecret(const std::string &path);

} // namespace braskfin::server
