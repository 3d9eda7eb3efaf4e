#pragma once
// The bytes the process has allocated and not freed, by the allocator's own count: what the
// program itself holds, whatever the allocator keeps resident. Under AddressSanitizer freed
// blocks wait in its quarantine and stay resident, so resident memory says nothing there; its
// runtime then counts live bytes itself, without the quarantine.

#include <malloc.h>

#include <cstddef>

// Defined by the sanitizer runtime when it is linked in; null otherwise.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace orvandel::testing_support {

inline bool sanitizer_allocator() { return __sanitizer_get_current_allocated_bytes != nullptr; }

inline size_t heap_in_use() {
    if (sanitizer_allocator()) return __sanitizer_get_current_allocated_bytes();
    // Every arena's blocks in use, and the large blocks mapped on their own.
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

}  // namespace orvandel::testing_support
