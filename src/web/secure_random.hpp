#pragma once

#include <cstddef>

// The operating system's cryptographic random source and the two helpers that
// go with secrets: OpenSSL on POSIX builds, bcrypt on Windows.
namespace skelvan::web {

// Fills `size` bytes; false when the source failed (nothing usable written).
bool fill_secure_random(unsigned char* data, std::size_t size);

// Overwrites a secret so that the compiler cannot drop the write.
void secure_wipe(void* data, std::size_t size);

// Compares without an early exit, so timing does not tell where they differ.
bool secure_equal(const void* a, const void* b, std::size_t size);

}  // namespace skelvan::web
