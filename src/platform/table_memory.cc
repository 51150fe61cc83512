// Table memory on Linux: one malloc'd block, its pages filled in ahead
// where the kernel can (MADV_POPULATE_WRITE, Linux 5.14 and later).
#include "platform/table_memory.h"

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// The address space that the rest of a run may still need once the table
// has its block: the stack as it reads the configuration and a node list
// through their buffers, the output file, the directory listings. Under a
// tight limit (ulimit -v) a table that took it all would leave the stack
// no room to grow, and the run would die of it half way.
constexpr std::size_t run_headroom = std::size_t{1} << 20;

// Can `bytes` more of address space still be had? Mapped without access
// and given back at once, so that nothing is touched or reserved.
bool address_space_left(std::size_t bytes)
{
    void* probe = ::mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (probe == MAP_FAILED) return false;
    ::munmap(probe, bytes);
    return true;
}

} // namespace

void* obtain_table_memory(std::size_t bytes)
{
    // asked before the block is taken: a block taken and given back could
    // stay with the heap and leave a smaller try no more room than this one
    if (bytes == 0 || bytes > SIZE_MAX - run_headroom || !address_space_left(bytes + run_headroom)) return nullptr;
    return std::malloc(bytes);
}

void prepare_table_memory(void* at, std::size_t bytes)
{
#if defined(MADV_POPULATE_WRITE)
    static const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto from = reinterpret_cast<std::uintptr_t>(at);
    // every page the range touches: the block's own memory, or its heap's
    // beside it, whose contents filling in leaves as they are
    const std::uintptr_t start = from / page * page;
    const std::uintptr_t end = (from + bytes + page - 1) / page * page;
    // a kernel that cannot fill pages in leaves them to the first touch
    if (bytes > 0) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
#else
    (void)at;
    (void)bytes;
#endif
}

void release_table_memory(void* block) { std::free(block); }
