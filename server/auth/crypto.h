#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace braskfin::server {

// Bytes from the operating system's cryptographic generator (through OpenSSL); throws when it fails.
std::string randomBytes(size_t count);
// A uniformly drawn decimal code of `digits` digits, leading zeros kept.
std::string randomDigits(int digits);
// A random (version 4) UUID in its usual lower-case text form.
std::string randomUuid();

std::string hmacSha256(std::string_view key, std::string_view message);
std::string sha256(std::string_view data);
std::string toHex(std::string_view bytes);
std::string base64Url(std::string_view bytes);
std::string base64(std::string_view bytes);

// Equality whose running time depends only on the lengths, so a guess learns nothing from timing.
bool constantTimeEquals(std::string_view a, std::string_view b);

} // namespace braskfin::server
