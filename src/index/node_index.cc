// Node index writer: fills one 2048-byte block at a time.
#include "index/node_index.h"

#include "platform/console.h"

#include <cstdint>
#include <cstring>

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

// The place for the next record, after writing out a full block. Null when
// that write fell short.
unsigned char* next_record(output_file* file, index_block* block)
{
    if (block->records == index_block_records) {
        if (!write_output(file, block->bytes, sizeof block->bytes)) return nullptr;
        block->records = 0;
    }
    return block->bytes + index_record_size * block->records++;
}

} // namespace

bool write_node_index(output_file* file, const domain_registry* domains, const node_table* table)
{
    index_block block;
    unsigned char* record = next_record(file, &block);
    put16(record, index_format_word);
    put16(record + 2, index_reserved_word);
    put16(record + 4, table->count);
    put16(record + 6, domains->count);

    for (std::uint16_t i = 0; i < domains->count; ++i) {
        record = next_record(file, &block);
        if (record == nullptr) return fail_with("\nError writing output data file.\n");
        const char* name = domains->records[i]->name;
        const std::size_t length = std::strlen(name);
        std::memset(record, ' ', index_record_size);
        std::memcpy(record, name, length < index_record_size ? length : index_record_size);
    }
    const bool rows_placed = for_each_node_row(table, [&](const node_row& row) {
        unsigned char* at = next_record(file, &block);
        if (at == nullptr) return false;
        put16(at, static_cast<std::uint16_t>(row.net));
        put16(at + 2, static_cast<std::uint16_t>(row.node));
        put16(at + 4, static_cast<std::uint16_t>(row.zone));
        put16(at + 6, static_cast<std::uint16_t>(row.domain));
        return true;
    });
    if (!rows_placed || !write_output(file, block.bytes, index_record_size * block.records)) {
        return fail_with("\nError writing output data file.\n");
    }
    return true;
}
