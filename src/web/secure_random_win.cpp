/*
 * Implements the secret helpers with the Windows API and a hand-written comparison.
 */
#include "web/secure_random.hpp"

#include <windows.h>
// bcrypt.h needs the base types of windows.h first.
#include <bcrypt.h>

namespace skelvan::web {

bool fill_secure_random(unsigned char* data, std::size_t size) {
    // The null algorithm handle is valid only together with the system-preferred flag.
    return BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, data, static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

void secure_wipe(void* data, std::size_t size) { ::SecureZeroMemory(data, size); }

bool secure_equal(const void* a, const void* b, std::size_t size) {
    const volatile unsigned char* x = static_cast<const volatile unsigned char*>(a);
    const volatile unsigned char* y = static_cast<const volatile unsigned char*>(b);
    unsigned char diff = 0;
    // Differences accumulate and are never cleared: 0x41 ^ 0x43 leaves 0x02 set whatever follows.
    // A size of 0 compares equal.
    for (std::size_t i = 0; i < size; ++i) diff |= static_cast<unsigned char>(x[i] ^ y[i]);
    return diff == 0;
}

}  // namespace skelvan::web
