/*
 * Supplies the random values, hashes and text encodings used for signing in, on top of OpenSSL.
 * Randomness starts in randomBytes(), and randomDigits() and randomUuid() shape its output into
 * text. The hash functions return raw bytes that may contain NULs, so a caller that needs text
 * passes them through toHex(). Nothing is kept between calls, and a failing generator or HMAC
 * surfaces as std::runtime_error.
 */
#include "auth/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <stdexcept>

namespace braskfin::server {

std::string randomBytes(size_t count) {
    std::string out(count, '\0');
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char *>(out.data()), int(count)) != 1)
        throw std::runtime_error("the random generator failed");
    return out;
}

// Needs `digits` from 1 to 19: 10^20 does not fit in 64 bits, and for 0 the padding length at the
// end would wrap around.
std::string randomDigits(int digits) {
    uint64_t bound = 1;
    for (int i = 0; i < digits; ++i)
        bound *= 10;
    // Rejection sampling: values at or above the largest multiple of `bound` would favour small codes.
    const uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
    uint64_t value = 0;
    // For six digits the limit is 18446744073709000000, so a draw is repeated only when it lands
    // in the last 551616 of the 2^64 values.
    do {
        const std::string bytes = randomBytes(sizeof value);
        value = 0;
        for (unsigned char c : bytes)
            value = (value << 8) | c;
    } while (value >= limit);
    std::string code = std::to_string(value % bound);
    // to_string() drops leading zeros, so 4271 is padded to 004271 for six digits.
    return std::string(size_t(digits) - code.size(), '0') + code;
}

std::string randomUuid() {
    std::string b = randomBytes(16);
    // Byte 6 opens the third group and its high half becomes the version digit 4; byte 8 opens the
    // fourth, whose first digit becomes 8, 9, a or b.
    b[6] = char((b[6] & 0x0f) | 0x40);
    b[8] = char((b[8] & 0x3f) | 0x80);
    const std::string hex = toHex(b);
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
           hex.substr(20);
}

std::string hmacSha256(std::string_view key, std::string_view message) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), key.data(), int(key.size()), reinterpret_cast<const unsigned char *>(message.data()),
              message.size(), out, &length))
        throw std::runtime_error("HMAC failed");
    return std::string(reinterpret_cast<const char *>(out), length);
}

std::string sha256(std::string_view data) {
    unsigned char out[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(data.data()), data.size(), out);
    return std::string(reinterpret_cast<const char *>(out), sizeof out);
}

std::string toHex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

namespace {

std::string encodeBase64(std::string_view bytes, const char *alphabet, bool pad) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t n =
            uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 | uint32_t(uint8_t(bytes[i + 2]));
        out += {alphabet[n >> 18], alphabet[(n >> 12) & 63], alphabet[(n >> 6) & 63], alphabet[n & 63]};
    }
    const size_t rest = bytes.size() - i;
    // One left-over byte gives two characters and two give three; padding fills the group to four.
    // "M" (0x4D) yields the indexes 19 and 16, so TQ==.
    if (rest > 0) {
        uint32_t n = uint32_t(uint8_t(bytes[i])) << 16;
        if (rest == 2)
            n |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        out += alphabet[n >> 18];
        out += alphabet[(n >> 12) & 63];
        if (rest == 2)
            out += alphabet[(n >> 6) & 63];
        if (pad)
            out.append(3 - rest, '=');
    }
    return out;
}

} // namespace

std::string base64Url(std::string_view bytes) {
    return encodeBase64(bytes, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", false);
}

std::string base64(std::string_view bytes) {
    return encodeBase64(bytes, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", true);
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
    // The sizes are compared first because CRYPTO_memcmp reads a.size() bytes from both views.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace braskfin::server
