#include "counting_heap.h"

#include <cstdlib>

// glibc's allocator under its own names; operator new comes through malloc.
extern "C" void *__libc_malloc(size_t size);
extern "C" void *__libc_calloc(size_t count, size_t size);
extern "C" void *__libc_realloc(void *p, size_t size);
extern "C" void *__libc_memalign(size_t alignment, size_t size);

namespace {
size_t g_allocations;
}

extern "C" void *malloc(size_t size) {
    g_allocations++;
    return __libc_malloc(size);
}

extern "C" void *calloc(size_t count, size_t size) {
    g_allocations++;
    return __libc_calloc(count, size);
}

extern "C" void *realloc(void *p, size_t size) {
    g_allocations++;
    return __libc_realloc(p, size);
}

extern "C" void *aligned_alloc(size_t alignment, size_t size) {
    g_allocations++;
    return __libc_memalign(alignment, size);
}

extern "C" int posix_memalign(void **p, size_t alignment, size_t size) {
    g_allocations++;
    *p = __libc_memalign(alignment, size);
    return *p == nullptr ? 12 : 0; // ENOMEM
}

namespace countingheap {

size_t allocations() {
    return g_allocations;
}

} // namespace countingheap
