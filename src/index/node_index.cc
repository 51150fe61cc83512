// Node index writer: fills one block of records at a time, the rows
// straight from the table's keys.
#include "index/node_index.h"

#include "platform/console.h"

#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

struct index_block {
    unsigned char bytes[index_block_records * index_record_size];
    std::size_t records = 0;
};

void put16(unsigned char* at, std::uint16_t value)
{
    at[0] = static_cast<unsigned char>(value & 0xFF);
    at[1] = static_cast<unsigned char>(value >> 8);
}

void put64(unsigned char* at, std::uint64_t value)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(at, &value, sizeof value);
    } else {
        for (int i = 0; i < 8; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

// The records of `count` keys, one after the other from `at`.
void put_records(unsigned char* at, const std::uint64_t* keys, unsigned count)
{
    unsigned i = 0;
#if defined(__SSE2__)
    if constexpr (std::endian::native == std::endian::little) {
        // two keys at a time: each key's four values in reverse order, with
        // their sign bits flipped back, is its record
        const __m128i signs = _mm_set1_epi16(static_cast<short>(0x8000));
        for (; i + 2 <= count; i += 2) {
            __m128i pair = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keys + i));
            pair = _mm_xor_si128(pair, signs);
            pair = _mm_shufflehi_epi16(_mm_shufflelo_epi16(pair, 0x1B), 0x1B);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at + index_record_size * i), pair);
        }
    }
#endif
    for (; i < count; ++i) put64(at + index_record_size * i, record_of_key(keys[i]));
}

// Writes out the block if it is full; false when that write fell short.
bool make_room(output_file* file, index_block* block)
{
    if (block->records < index_block_records) return true;
    if (!write_output(file, block->bytes, sizeof block->bytes)) return false;
    block->records = 0;
    return true;
}

} // namespace

bool write_node_index(output_file* file, const domain_registry* domains, const node_table* table)
{
    index_block block;
    unsigned char* record = block.bytes;
    put16(record, index_format_word);
    put16(record + 2, index_reserved_word);
    put16(record + 4, table->count);
    put16(record + 6, domains->count);
    block.records = 1;

    for (std::uint16_t i = 0; i < domains->count; ++i) {
        if (!make_room(file, &block)) return fail_with("\nError writing output data file.\n");
        record = block.bytes + index_record_size * block.records++;
        const char* name = domains->records[i]->name;
        const std::size_t length = std::strlen(name);
        std::memset(record, ' ', index_record_size);
        std::memcpy(record, name, length < index_record_size ? length : index_record_size);
    }
    const bool rows_placed = for_each_key_run(table, [&](const std::uint64_t* keys, unsigned length) {
        while (length > 0) {
            if (!make_room(file, &block)) return false;
            const std::size_t room = index_block_records - block.records;
            const unsigned now = length < room ? length : static_cast<unsigned>(room);
            put_records(block.bytes + index_record_size * block.records, keys, now);
            block.records += now;
            keys += now;
            length -= now;
        }
        return true;
    });
    if (!rows_placed || !write_output(file, block.bytes, index_record_size * block.records)) {
        return fail_with("\nError writing output data file.\n");
    }
    return true;
}
