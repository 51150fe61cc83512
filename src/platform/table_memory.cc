// Table memory on Linux: one malloc'd block.
#include "platform/table_memory.h"

#include <cstdlib>

void* obtain_table_memory(std::size_t bytes) { return bytes == 0 ? nullptr : std::malloc(bytes); }

void release_table_memory(void* block) { std::free(block); }
