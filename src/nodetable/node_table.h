// Node table: owns the sorted rows of addresses (domain, zone, net, node),
// kept ascending by net, then node, then zone, then domain number at every
// moment. Drops exact repeats, warns when a net/node pair is stored under a
// second zone or domain, and fails when its capacity is reached. Reads no
// files; filled by the node list reader, read by the index writer.
//
// The rows live in blocks of up to node_block_rows, each row one 64-bit key
// whose order is the rows' order, with a small index of the blocks' first
// keys, first ranks and fill; so an insertion moves the rows of one block
// only, and a run of rows that arrive at one place moves them once, since
// each block keeps its free slots where its last row went. The place of a new row is found through that index, and the
// power-of-two search that decides the warnings is then followed by rank:
// each probe's outcome depends only on where it lands against the new
// row's place, except on rows with the same net and node, which are read.
#pragma once

#include "config/domain_registry.h"
#include "talvern/shared.h"

#include <cstddef>
#include <cstdint>

constexpr unsigned node_block_rows = 128;

struct node_row {
    std::int16_t domain;
    std::int16_t zone;
    std::int16_t net;
    std::int16_t node;
};

struct node_table {
    std::uint16_t count = 0;
    std::uint16_t capacity = 0;
    unsigned blocks = 0;             // blocks in use, in row order
    unsigned block_limit = 0;        // blocks the storage has room for
    std::uint64_t* keys = nullptr;   // block_limit blocks of node_block_rows keys
    std::uint16_t* block_of = nullptr;   // the k-th block in row order is keys block block_of[k]
    std::uint64_t* first_key = nullptr;  // the k-th block's first key
    std::uint16_t* first_rank = nullptr; // the rank of the k-th block's first row, kept up to
                                         // date for the first ranks_valid blocks only
    std::uint16_t* fill = nullptr;       // rows in the k-th block
    std::uint16_t* gap_at = nullptr;     // the k-th block's free slots stand before its row gap_at[k]
    unsigned ranks_valid = 0;
    unsigned last_block = 0;             // where the last row went, so that a run of rows
    unsigned last_offset = 0;            // that go one beside the other needs no search
    void* storage = nullptr;
};

// Walks the rows in table order.
struct node_row_cursor {
    unsigned block = 0;
    unsigned offset = 0;
};

// Obtains the storage for at most `wanted` rows (the run asks for
// largest_table_capacity; tests ask for less) and sets the capacity, which
// is even or 65535. False when no storage can be had; prints nothing (the
// run driver reports it).
bool size_node_table(node_table* table, std::uint16_t wanted);

// Releases the storage; the table is empty afterwards.
void release_node_table(node_table* table);

// Stores `address` in its place unless the same four values are stored
// already. A new row counts once in `*file_unique_count` and once in the node
// count of the domain numbered address.domain. Prints a "Non-unique net/node"
// line for every probe of the search that meets the same net and node under
// another zone or domain. False, after "\nMaximum nodes (%u) exceeded.\n" and
// "Try using more memory.\n", when the new row has filled the table (it stays
// stored and counted).
bool insert_node(node_table* table, domain_registry* domains, const address_state& address,
                 std::uint16_t* file_unique_count);

// Orders row a against row b by value: negative when a sorts before b,
// positive when after, 0 when all four values are equal. Warns through
// report_non_unique when only zone or domain differ.
int compare_entries(const domain_registry* domains, const node_row& a, const node_row& b);

// Prints "Non-unique net/node:  %-27s  %s\n" with rows a and b as
// zone:net/node@domain.
void report_non_unique(const domain_registry* domains, const node_row& a, const node_row& b);

// The row at `rank` (0 to count - 1).
node_row node_row_at(node_table* table, unsigned rank);

// The slot in its block's keys that holds the block's i-th row: the rows
// stand in order, with the block's free slots between rows gap_at - 1 and
// gap_at.
inline unsigned node_row_slot(const node_table* table, unsigned block, unsigned i)
{
    return i < table->gap_at[block] ? i : i + node_block_rows - table->fill[block];
}

// The row that a key stands for.
inline node_row row_of_key(std::uint64_t key)
{
    auto part = [key](int shift) {
        return static_cast<std::int16_t>(static_cast<std::uint16_t>((key >> shift) & 0xFFFF) ^ 0x8000u);
    };
    return node_row{part(0), part(16), part(48), part(32)};
}

// Hands every row to `each` in table order until `each` returns false;
// false then, true after the last row.
template <typename Each>
bool for_each_node_row(const node_table* table, Each each)
{
    for (unsigned block = 0; block < table->blocks; ++block) {
        const std::uint64_t* keys = table->keys + static_cast<std::size_t>(table->block_of[block]) * node_block_rows;
        const unsigned gap = table->gap_at[block];
        for (unsigned i = 0; i < gap; ++i) {
            if (!each(row_of_key(keys[i]))) return false;
        }
        for (unsigned i = gap + node_block_rows - table->fill[block]; i < node_block_rows; ++i) {
            if (!each(row_of_key(keys[i]))) return false;
        }
    }
    return true;
}

// The next row in table order; false after the last.
inline bool next_node_row(const node_table* table, node_row_cursor* cursor, node_row* row)
{
    while (cursor->block < table->blocks && cursor->offset == table->fill[cursor->block]) {
        ++cursor->block;
        cursor->offset = 0;
    }
    if (cursor->block >= table->blocks) return false;
    const std::size_t at = static_cast<std::size_t>(table->block_of[cursor->block]) * node_block_rows;
    *row = row_of_key(table->keys[at + node_row_slot(table, cursor->block, cursor->offset++)]);
    return true;
}
