// Table memory on Linux: one malloc'd block, with smaller capacities tried
// where the machine cannot give the full one.
#include "platform/table_memory.h"

#include <cstdlib>

void* obtain_table_memory(std::uint16_t wanted, std::size_t (*bytes_for)(unsigned capacity),
                          std::uint16_t* capacity)
{
    unsigned trying = wanted;
    if (trying != largest_table_capacity) trying &= ~1u;
    while (trying >= 2) {
        if (void* block = std::malloc(bytes_for(trying))) {
            *capacity = static_cast<std::uint16_t>(trying);
            return block;
        }
        // the next try: the even number below, then halves
        trying = (trying == largest_table_capacity) ? trying - 1 : (trying / 2) & ~1u;
    }
    *capacity = 0;
    return nullptr;
}

void release_table_memory(void* block) { std::free(block); }
