// Node table: rows in blocks, a power-of-two search followed by rank.
#include "nodetable/node_table.h"

#include "platform/console.h"
#include "platform/table_memory.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr unsigned half_block = node_block_rows / 2;

// A row as one number whose order is the rows' order: net, node, zone and
// domain, each with its sign bit flipped so that unsigned order is signed
// order.
std::uint64_t key_of(std::int16_t net, std::int16_t node, std::int16_t zone, std::int16_t domain)
{
    auto part = [](std::int16_t value) { return static_cast<std::uint64_t>(static_cast<std::uint16_t>(value) ^ 0x8000u); };
    return part(net) << 48 | part(node) << 32 | part(zone) << 16 | part(domain);
}

// Net and node alone.
std::uint32_t pair_of(std::uint64_t key) { return static_cast<std::uint32_t>(key >> 32); }

std::uint64_t* block_keys(const node_table* table, unsigned block)
{
    return table->keys + static_cast<std::size_t>(table->block_of[block]) * node_block_rows;
}

// The key of the block's i-th row, wherever the block's gap stands.
std::uint64_t key_in(const node_table* table, unsigned block, unsigned i)
{
    return block_keys(table, block)[node_row_slot(table, block, i)];
}

// The block's last row.
std::uint64_t last_key_in(const node_table* table, unsigned block)
{
    return key_in(table, block, table->fill[block] - 1u);
}

// Where `key` goes: the block and the offset of the first row in it that
// is not below `key`.
struct place {
    unsigned block;
    unsigned offset;
};

place place_of(const node_table* table, std::uint64_t key)
{
    const std::uint64_t* firsts = table->first_key;
    unsigned block = static_cast<unsigned>(std::upper_bound(firsts, firsts + table->blocks, key) - firsts);
    if (block > 0) --block;
    // the rows before the gap, then the rows after it
    const std::uint64_t* rows = block_keys(table, block);
    const unsigned gap = table->gap_at[block];
    if (gap > 0 && key <= rows[gap - 1]) {
        return place{block, static_cast<unsigned>(std::lower_bound(rows, rows + gap, key) - rows)};
    }
    const std::uint64_t* after = rows + gap + (node_block_rows - table->fill[block]);
    const std::uint64_t* end = rows + node_block_rows;
    return place{block, gap + static_cast<unsigned>(std::lower_bound(after, end, key) - after)};
}

// Where `key` goes when that is right beside the row stored last, as for
// the rows of one host that arrive in order; otherwise a search.
place place_near_last(const node_table* table, std::uint64_t key)
{
    const unsigned block = table->last_block;
    const unsigned offset = table->last_offset;
    const unsigned fill = table->fill[block];
    if (key > key_in(table, block, offset)) {
        const bool next_above = offset + 1 < fill           ? key_in(table, block, offset + 1) >= key
                                : block + 1 < table->blocks ? table->first_key[block + 1] >= key
                                                            : true;
        if (next_above) return place{block, offset + 1};
    } else {
        const bool previous_below = offset > 0 ? key_in(table, block, offset - 1) < key
                                    : block > 0 ? last_key_in(table, block - 1) < key
                                                : true;
        if (previous_below) return place{block, offset};
    }
    return place_of(table, key);
}

// Brings the first ranks up to date through block `last`. Only the searches
// that read rows by rank need them, so an insertion merely marks the ranks
// after its block as out of date.
void refresh_ranks(node_table* table, unsigned last)
{
    for (unsigned block = table->ranks_valid; block <= last; ++block) {
        table->first_rank[block] = static_cast<std::uint16_t>(table->first_rank[block - 1] + table->fill[block - 1]);
    }
    if (last + 1 > table->ranks_valid) table->ranks_valid = last + 1;
}

unsigned rank_of(node_table* table, place where)
{
    refresh_ranks(table, where.block);
    return table->first_rank[where.block] + where.offset;
}

std::uint64_t key_at(node_table* table, unsigned rank)
{
    refresh_ranks(table, table->blocks - 1);
    const std::uint16_t* ranks = table->first_rank;
    const unsigned block =
        static_cast<unsigned>(std::upper_bound(ranks, ranks + table->blocks, rank) - ranks) - 1;
    return key_in(table, block, rank - ranks[block]);
}

// Makes room for an empty block at position `at` in row order.
void open_block(node_table* table, unsigned at)
{
    const unsigned after = table->blocks - at;
    for (std::uint16_t* column : {table->block_of, table->first_rank, table->fill, table->gap_at}) {
        std::memmove(column + at + 1, column + at, after * sizeof *column);
    }
    std::memmove(table->first_key + at + 1, table->first_key + at, after * sizeof *table->first_key);
    table->block_of[at] = static_cast<std::uint16_t>(table->blocks);  // blocks are never freed
    table->fill[at] = 0;
    table->gap_at[at] = 0;
    // ranks from the new block on are worked out again when needed; the first
    // block always starts at rank 0
    table->first_rank[0] = 0;
    table->ranks_valid = std::max(1u, std::min(table->ranks_valid, at));
    ++table->blocks;
}

// Moves the block's gap to just before its row `offset`, so that a row can
// go there. Rows that arrive one after another at the same place move the
// gap once and then not at all.
void move_gap(node_table* table, unsigned block, unsigned offset)
{
    std::uint64_t* rows = block_keys(table, block);
    const unsigned gap = table->gap_at[block];
    const unsigned width = node_block_rows - table->fill[block];
    if (offset < gap) {
        std::memmove(rows + offset + width, rows + offset, (gap - offset) * sizeof *rows);
    } else if (offset > gap) {
        std::memmove(rows + gap, rows + gap + width, (offset - gap) * sizeof *rows);
    }
    table->gap_at[block] = static_cast<std::uint16_t>(offset);
}

// Stores `key` at `where`; a full block first makes room: past the very end
// a new block starts, elsewhere the block splits in half.
void store_key(node_table* table, place where, std::uint64_t key)
{
    unsigned block = where.block;
    unsigned offset = where.offset;
    if (table->blocks == 0) {
        open_block(table, 0);
    } else if (table->fill[block] == node_block_rows) {
        // a full block has no gap: its rows stand in order
        if (block + 1 == table->blocks && offset == node_block_rows) {
            open_block(table, block + 1);
            ++block;
            offset = 0;
        } else {
            open_block(table, block + 1);
            std::memcpy(block_keys(table, block + 1), block_keys(table, block) + half_block,
                        half_block * sizeof(std::uint64_t));
            table->fill[block] = half_block;
            table->fill[block + 1] = half_block;
            table->gap_at[block] = half_block;
            table->gap_at[block + 1] = half_block;
            table->first_key[block + 1] = block_keys(table, block + 1)[0];
            if (offset > half_block) {
                ++block;
                offset -= half_block;
            }
        }
    }
    move_gap(table, block, offset);
    block_keys(table, block)[offset] = key;
    ++table->gap_at[block];
    ++table->fill[block];
    table->last_block = block;
    table->last_offset = offset;
    if (offset == 0) table->first_key[block] = key;
    if (block + 1 < table->ranks_valid) table->ranks_valid = block + 1;
}

// The rank of the first row whose net and node are not below `pair`.
unsigned first_rank_of_pair(node_table* table, std::uint64_t pair)
{
    if (pair > 0xFFFFFFFFu) return table->count;
    return rank_of(table, place_of(table, pair << 32));
}

void format_row(const domain_registry* domains, const node_row& row, char* text, std::size_t size)
{
    const domain_record* record = find_domain_by_number(domains, static_cast<std::uint16_t>(row.domain));
    format_address(text, size, row.zone, row.net, row.node, record != nullptr ? record->name : "");
}

int order_of(std::int16_t a, std::int16_t b) { return (a > b) - (a < b); }

// Follows the power-of-two search probe by probe for a new row. Only the
// rows with its net and node are read, and each that differs in zone or
// domain warns; a probe below them sorts before the new row, one above them
// or past the rows in use after it. False when the search meets the row
// itself, stored already.
bool follow_search(node_table* table, const domain_registry* domains, std::uint64_t key)
{
    const unsigned n = table->count;
    const std::uint64_t pair = pair_of(key);
    const unsigned same_from = first_rank_of_pair(table, pair);
    const unsigned same_to = first_rank_of_pair(table, pair + 1);
    const node_row added = row_of_key(key);
    auto outcome = [&](unsigned probe) {
        if (probe >= n) return 1;
        if (probe < same_from) return -1;
        if (probe >= same_to) return 1;
        return compare_entries(domains, row_of_key(key_at(table, probe)), added);
    };
    unsigned step = 1;
    while (step * 2 <= n && step < 32768) step *= 2;
    unsigned probe = step - 1;
    int r = outcome(probe);
    for (;;) {
        step /= 2;
        if (step == 0 || r == 0) break;
        probe = (r > 0) ? probe - step : probe + step;
        r = outcome(probe);
    }
    return r != 0;
}

} // namespace

bool size_node_table(node_table* table, std::uint16_t wanted)
{
    release_node_table(table);
    // every block but the last holds at least half a block of rows
    auto bytes_for = [](unsigned capacity) {
        const unsigned limit = capacity / half_block + 3;
        return static_cast<std::size_t>(limit) *
               (node_block_rows * sizeof(std::uint64_t) + sizeof(std::uint64_t) + 4 * sizeof(std::uint16_t));
    };
    std::uint16_t capacity = 0;
    void* storage = obtain_table_memory(wanted, bytes_for, &capacity);
    if (storage == nullptr) return false;
    const unsigned limit = capacity / half_block + 3;
    auto* bytes = static_cast<unsigned char*>(storage);
    table->storage = storage;
    table->capacity = capacity;
    table->block_limit = limit;
    table->keys = reinterpret_cast<std::uint64_t*>(bytes);
    bytes += static_cast<std::size_t>(limit) * node_block_rows * sizeof(std::uint64_t);
    table->first_key = reinterpret_cast<std::uint64_t*>(bytes);
    bytes += limit * sizeof(std::uint64_t);
    table->block_of = reinterpret_cast<std::uint16_t*>(bytes);
    table->first_rank = table->block_of + limit;
    table->fill = table->first_rank + limit;
    table->gap_at = table->fill + limit;
    return true;
}

void release_node_table(node_table* table)
{
    release_table_memory(table->storage);
    *table = node_table{};
}

int compare_entries(const domain_registry* domains, const node_row& a, const node_row& b)
{
    int r = order_of(a.net, b.net);
    if (r != 0) return r;
    r = order_of(a.node, b.node);
    if (r != 0) return r;
    r = order_of(a.zone, b.zone);
    if (r == 0) r = order_of(a.domain, b.domain);
    if (r != 0) report_non_unique(domains, a, b);
    return r;
}

void report_non_unique(const domain_registry* domains, const node_row& a, const node_row& b)
{
    char first[64];
    char second[64];
    format_row(domains, a, first, sizeof first);
    format_row(domains, b, second, sizeof second);
    say("Non-unique net/node:  %-27s  %s\n", first, second);
}

bool insert_node(node_table* table, domain_registry* domains, const address_state& address,
                 std::uint16_t* file_unique_count)
{
    const unsigned n = table->count;
    const std::uint64_t key = key_of(address.net, address.node, address.zone, address.domain);
    place where{0, 0};

    if (n != 0) {
        where = place_near_last(table, key);
        const unsigned fill = table->fill[where.block];
        const bool stored = where.offset < fill && key_in(table, where.block, where.offset) == key;

        // the rows with the same net and node stand together around the new
        // row's place; where none stands beside it, the search can meet no
        // row that warns, and a repeat is dropped without a word
        const std::uint32_t pair = pair_of(key);
        const unsigned next = where.offset + (stored ? 1 : 0);
        const bool before = where.offset > 0 ? pair_of(key_in(table, where.block, where.offset - 1)) == pair
                            : where.block > 0 ? pair_of(last_key_in(table, where.block - 1)) == pair
                                              : false;
        const bool after = next < fill                       ? pair_of(key_in(table, where.block, next)) == pair
                           : where.block + 1 < table->blocks ? pair_of(table->first_key[where.block + 1]) == pair
                                                             : false;
        if (before || after) {
            if (!follow_search(table, domains, key)) return true; // stored already
        } else if (stored) {
            return true;
        }
    }

    store_key(table, where, key);
    ++table->count;
    ++*file_unique_count;
    if (domain_record* current = find_domain_by_number(domains, static_cast<std::uint16_t>(address.domain))) {
        ++current->node_count;
    }

    if (n != 0 && table->count >= table->capacity) {
        complain("\nMaximum nodes (%u) exceeded.\n", static_cast<unsigned>(table->capacity));
        return fail_with("Try using more memory.\n");
    }
    return true;
}

node_row node_row_at(node_table* table, unsigned rank) { return row_of_key(key_at(table, rank)); }
