// Table memory: a block, and its pages filled in ahead without changing a
// byte of them.
#include "platform/table_memory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

TEST(TableMemory, FillingPagesInKeepsEveryByteOfThem)
{
    // ranges that start and end inside pages, so that the pages around them
    // are filled in too, with what the block and the heap beside it hold
    constexpr std::size_t bytes = 5 * 4096 + 123;
    auto* block = static_cast<unsigned char*>(obtain_table_memory(bytes));
    ASSERT_NE(block, nullptr);
    auto* neighbour = static_cast<unsigned char*>(std::malloc(64));
    ASSERT_NE(neighbour, nullptr);
    for (std::size_t i = 0; i < bytes; ++i) block[i] = static_cast<unsigned char>(i * 7 + 1);
    for (std::size_t i = 0; i < 64; ++i) neighbour[i] = static_cast<unsigned char>(i + 100);
    const struct {
        std::size_t at;
        std::size_t length;
    } ranges[] = {{0, 1}, {100, 50}, {4090, 10}, {4096, 4096}, {3 * 4096 - 1, 2 * 4096 + 2}, {bytes - 5, 5}, {7, 0}};
    for (const auto& range : ranges) prepare_table_memory(block + range.at, range.length);
    for (std::size_t i = 0; i < bytes; ++i) {
        ASSERT_EQ(block[i], static_cast<unsigned char>(i * 7 + 1)) << "byte " << i;
    }
    for (std::size_t i = 0; i < 64; ++i) ASSERT_EQ(neighbour[i], static_cast<unsigned char>(i + 100));
    std::free(neighbour);
    release_table_memory(block);
}

}  // namespace
