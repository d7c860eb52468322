/*
 * Implements the secret helpers with OpenSSL.
 */
#include "web/secure_random.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>

namespace skelvan::web {

bool fill_secure_random(unsigned char* data, std::size_t size) {
    // RAND_bytes can return -1 as well as 0 on failure, so only 1 counts as success.
    return RAND_bytes(data, static_cast<int>(size)) == 1;
}

void secure_wipe(void* data, std::size_t size) { OPENSSL_cleanse(data, size); }

bool secure_equal(const void* a, const void* b, std::size_t size) { return CRYPTO_memcmp(a, b, size) == 0; }

}  // namespace skelvan::web
