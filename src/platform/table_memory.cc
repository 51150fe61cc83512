// Table memory on Linux: one malloc'd block, its pages filled in ahead
// where the kernel can (MADV_POPULATE_WRITE, Linux 5.14 and later).
#include "platform/table_memory.h"

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

void* obtain_table_memory(std::size_t bytes) { return bytes == 0 ? nullptr : std::malloc(bytes); }

void prepare_table_memory(void* at, std::size_t bytes)
{
#if defined(MADV_POPULATE_WRITE)
    static const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto from = reinterpret_cast<std::uintptr_t>(at);
    const std::uintptr_t start = (from + page - 1) / page * page;
    const std::uintptr_t end = (from + bytes) / page * page;
    // a kernel that cannot fill pages in leaves them to the first touch
    if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
#else
    (void)at;
    (void)bytes;
#endif
}

void release_table_memory(void* block) { std::free(block); }
