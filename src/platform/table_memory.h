// Table memory on Linux: stands in for the DOS query of the largest free
// block. Hands out one block for the node table; prints nothing.
#pragma once

#include <cstddef>
#include <cstdint>

// The most rows a table can have: the largest value that 16 bits hold.
constexpr std::uint16_t largest_table_capacity = 65535;

// Obtains one block of bytes_for(capacity) bytes for a table of `wanted`
// rows. Where that allocation fails, smaller even capacities are tried,
// halving down to 2. Stores the capacity obtained in `*capacity` and returns
// the block, or returns nullptr with `*capacity` 0 when no block can be had
// (also when `wanted` is below 2). An odd `wanted` other than 65535 is taken
// as the even number below it. The block's pages are not touched here, so a
// table takes memory only as it fills.
void* obtain_table_memory(std::uint16_t wanted, std::size_t (*bytes_for)(unsigned capacity),
                          std::uint16_t* capacity);

// Releases a block from obtain_table_memory; nullptr is harmless.
void release_table_memory(void* block);
