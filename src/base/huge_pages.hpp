#pragma once

#include <cstddef>
#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace skelvan {

// Asks for [data, data + bytes) to be backed by 2 MiB pages where the system
// hands out transparent huge pages on request. For buffers of tens of
// megabytes written once (a large preview's answer): touched 4 KiB at a
// time, every page costs a fault, microseconds each and far more on a
// virtual machine. Only whole, aligned 2 MiB ranges inside the buffer are
// asked for; call it before the space is first written. Advice only: where
// it is refused or not offered, nothing changes.
inline void advise_huge_pages(const void* data, std::size_t bytes) {
#ifdef __linux__
    constexpr std::uintptr_t k_huge = std::uintptr_t(2) << 20;
    const auto at = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = (at + k_huge - 1) & ~(k_huge - 1);
    const std::uintptr_t end = (at + bytes) & ~(k_huge - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

// Gives back the whole pages inside [data, data + bytes), spare space of a
// buffer advised above that the text did not reach: the huge page the text
// ends in would otherwise stay resident in full. The range must hold nothing
// that is read again (it reads as zeros afterwards).
inline void release_spare_pages(const void* data, std::size_t bytes) {
#ifdef __linux__
    constexpr std::uintptr_t k_page = 4096;
    const auto at = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = (at + k_page - 1) & ~(k_page - 1);
    const std::uintptr_t end = (at + bytes) & ~(k_page - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
#else
    (void)data;
    (void)bytes;
#endif
}

}  // namespace skelvan
