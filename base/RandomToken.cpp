/*
 * Fills a buffer from getrandom, however many calls that takes, and then spells it out as two
 * hexadecimal digits per byte.
 */
#include "base/RandomToken.h"

#include <cerrno>
#include <cstring>
#include <sys/random.h>
#include <vector>

namespace base {

Result<std::string> randomToken(std::size_t bytes)
{
    std::vector<unsigned char> random(bytes);
    std::size_t filled = 0;
    while (filled < bytes) {
        auto count = ::getrandom(random.data() + filled, bytes - filled, 0);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return Error::make(std::string("the kernel gives no random bytes: ") + std::strerror(errno));
        filled += static_cast<std::size_t>(count);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string token;
    token.reserve(bytes * 2);
    for (auto byte : random) {
        // High half first, so the byte 0x3f becomes "3f" and 16 bytes make a token of 32
        // characters.
        token.push_back(digits[byte >> 4]);
        token.push_back(digits[byte & 0xf]);
    }
    return token;
}

} // namespace base
