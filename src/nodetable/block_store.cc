// Block store: sorted keys in blocks with a gap each, and their index.
#include "nodetable/block_store.h"

#include "platform/table_memory.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr unsigned quarter_block = block_rows / 4;

// Block slots are taken in order; their memory is made ready some at a
// time, rather than page by page as the keys first land there: as many as
// are in use already, from 16 (16 KiB) to 64 (64 KiB), so that a small
// table makes few slots ready that it does not use, and a large one few
// calls.
constexpr unsigned fewest_slots_prepared = 16;
constexpr unsigned most_slots_prepared = 64;

std::uint64_t* slots_of(const block_store* store, unsigned k)
{
    return store->keys + static_cast<std::size_t>(store->block_of[k]) * block_rows;
}

// Marks the ranks from block k + 1 on as stale.
void ranks_change_after(block_store* store, unsigned k)
{
    if (store->ranks_valid > k + 1) store->ranks_valid = k + 1;
}

// Brings the first ranks up to date through block `last`.
void refresh_ranks(block_store* store, unsigned last)
{
    for (unsigned k = store->ranks_valid; k <= last; ++k) {
        store->first_rank[k] = static_cast<std::uint16_t>(store->first_rank[k - 1] + store->fill[k - 1]);
    }
    if (last + 1 > store->ranks_valid) store->ranks_valid = last + 1;
}

// Makes room in the index for an empty block at position `at`; its keys
// take the next unused slot (blocks are never freed).
void open_block(block_store* store, unsigned at)
{
    const unsigned after = store->blocks - at;
    // the first ranks from `at` on are stale from here, so they stay put
    for (std::uint16_t* column : {store->block_of, store->fill, store->gap_at}) {
        std::memmove(column + at + 1, column + at, after * sizeof *column);
    }
    std::memmove(store->first_key + at + 1, store->first_key + at, after * sizeof *store->first_key);
    store->block_of[at] = static_cast<std::uint16_t>(store->blocks);
    if (store->blocks == store->blocks_prepared) {
        const unsigned wanted = std::clamp(store->blocks, fewest_slots_prepared, most_slots_prepared);
        const unsigned slots = std::min(wanted, store->block_limit - store->blocks);
        prepare_table_memory(store->keys + static_cast<std::size_t>(store->blocks) * block_rows,
                             static_cast<std::size_t>(slots) * block_rows * sizeof(std::uint64_t));
        store->blocks_prepared += slots;
    }
    store->fill[at] = 0;
    store->gap_at[at] = 0;
    // the first block always starts at rank 0; the ranks from the new block
    // on are worked out again when asked for
    store->first_rank[0] = 0;
    store->ranks_valid = std::max(1u, std::min(store->ranks_valid, at));
    ++store->blocks;
}

// Moves block k's gap to just before its row `offset`.
void move_gap(block_store* store, unsigned k, unsigned offset)
{
    std::uint64_t* slots = slots_of(store, k);
    const unsigned gap = store->gap_at[k];
    const unsigned width = block_rows - store->fill[k];
    if (offset < gap) {
        std::memmove(slots + offset + width, slots + offset, (gap - offset) * sizeof *slots);
    } else if (offset > gap) {
        std::memmove(slots + gap, slots + gap + width, (offset - gap) * sizeof *slots);
    }
    store->gap_at[k] = static_cast<std::uint16_t>(offset);
}

// A place in a block with room for the key that was to go at `place` in
// the full block place.block.
block_place make_room(block_store* store, block_place place)
{
    const unsigned k = place.block;
    const unsigned offset = place.offset;
    if (offset == block_rows) {
        // past the block's last row: the front of the next block, or a new one
        if (k + 1 < store->blocks && store->fill[k + 1] < block_rows) return block_place{k + 1, 0};
        open_block(store, k + 1);
        return block_place{k + 1, 0};
    }
    if (offset == 0) {
        if (k > 0 && store->fill[k - 1] < block_rows) return block_place{k - 1, store->fill[k - 1]};
        open_block(store, k);
        return block_place{k, 0};
    }
    // the rows from the place on fit into the next block: they move there,
    // and the key's run finds room where the key goes (so too with the
    // rows before the place and the block before); a block left with fewer
    // than a quarter of the rows only beside one of at least a quarter.
    // Either move frees as many slots as it moves rows, and a split frees
    // the larger side, so a move is taken only where it frees the larger
    // side too: a move of the smaller side would leave the key's run a few
    // slots, and the run's next rows would soon need room again.
    const unsigned above = block_rows - offset;
    if (above >= offset && k + 1 < store->blocks && block_rows - store->fill[k + 1] >= above &&
        (offset >= quarter_block || k == 0 || store->fill[k - 1] >= quarter_block)) {
        move_gap(store, k + 1, 0);
        std::uint64_t* to = slots_of(store, k + 1);
        const unsigned width = block_rows - store->fill[k + 1];
        std::memcpy(to + width - above, slots_of(store, k) + offset, above * sizeof *to);
        store->fill[k + 1] = static_cast<std::uint16_t>(store->fill[k + 1] + above);
        store->first_key[k + 1] = to[width - above];
        store->fill[k] = static_cast<std::uint16_t>(offset);
        store->gap_at[k] = static_cast<std::uint16_t>(offset);
        ranks_change_after(store, k);
        return place;
    }
    if (offset >= above && k > 0 && block_rows - store->fill[k - 1] >= offset &&
        (above >= quarter_block || k + 1 == store->blocks || store->fill[k + 1] >= quarter_block)) {
        move_gap(store, k - 1, store->fill[k - 1]);
        std::uint64_t* to = slots_of(store, k - 1);
        std::memcpy(to + store->fill[k - 1], slots_of(store, k), offset * sizeof *to);
        store->fill[k - 1] = static_cast<std::uint16_t>(store->fill[k - 1] + offset);
        store->gap_at[k - 1] = store->fill[k - 1];
        store->fill[k] = static_cast<std::uint16_t>(above);
        store->gap_at[k] = 0;
        store->first_key[k] = slots_of(store, k)[offset];
        ranks_change_after(store, k - 1);
        return block_place{k, 0};
    }
    // split where the key goes, so that a run of keys there finds room on
    // the side it grows to; a part of fewer than a quarter of the rows
    // only beside a neighbour of at least a quarter
    unsigned split = offset;
    if (split < quarter_block && k > 0 && store->fill[k - 1] < quarter_block) split = quarter_block;
    if (block_rows - split < quarter_block && k + 1 < store->blocks && store->fill[k + 1] < quarter_block) {
        split = block_rows - quarter_block;
    }
    open_block(store, k + 1);
    std::uint64_t* from = slots_of(store, k);
    std::uint64_t* to = slots_of(store, k + 1);
    // a full block's rows stand in order; the upper part keeps its slots,
    // at the back of the new block, whose gap then stands at its front
    std::memcpy(to + split, from + split, (block_rows - split) * sizeof *to);
    store->fill[k] = static_cast<std::uint16_t>(split);
    store->gap_at[k] = static_cast<std::uint16_t>(split);
    store->fill[k + 1] = static_cast<std::uint16_t>(block_rows - split);
    store->gap_at[k + 1] = 0;
    store->first_key[k + 1] = to[split];
    ranks_change_after(store, k);
    // a key at the split may end the lower part or start the upper one:
    // it goes where more room is left
    if (offset < split || (offset == split && split <= block_rows / 2)) return block_place{k, offset};
    return block_place{k + 1, offset - split};
}

// Remembers the gap beside the key just placed at `place`: `low` is the
// row below the gap, `high` the row above it (where they stand).
void note_near(block_store* store, block_place place, std::uint64_t key, bool descending, bool has_low,
               std::uint64_t low, bool has_high, std::uint64_t high)
{
    const unsigned k = place.block;
    store->placed = true;
    store->near_block = k;
    store->near_descending = descending;
    store->last_key = key;
    // the keys past the upper half of the row below and before the upper
    // half of the row above
    store->near_from = has_low ? (low | lower_half) + 1 : 0;
    store->near_to = has_high ? (high & ~lower_half) - 1 : ~std::uint64_t{0};
    if ((has_low && (low | lower_half) == ~std::uint64_t{0}) || (has_high && high <= lower_half) ||
        store->fill[k] == block_rows) {
        empty_key_range(&store->near_from, &store->near_to);  // nothing fits
    }
    std::uint64_t* slots = slots_of(store, k);
    const unsigned gap = store->gap_at[k];
    store->near_slot = descending ? slots + gap + (block_rows - store->fill[k]) - 1 : slots + gap;
}

} // namespace

std::size_t block_store_bytes(unsigned rows)
{
    const std::size_t limit = 2 * (rows / quarter_block) + 3;
    return limit * (block_rows * sizeof(std::uint64_t) + sizeof(std::uint64_t) + 4 * sizeof(std::uint16_t));
}

void lay_out_block_store(block_store* store, void* memory, unsigned rows)
{
    *store = block_store{};
    const unsigned limit = 2 * (rows / quarter_block) + 3;
    auto* bytes = static_cast<unsigned char*>(memory);
    store->block_limit = limit;
    store->keys = reinterpret_cast<std::uint64_t*>(bytes);
    bytes += static_cast<std::size_t>(limit) * block_rows * sizeof(std::uint64_t);
    store->first_key = reinterpret_cast<std::uint64_t*>(bytes);
    bytes += limit * sizeof(std::uint64_t);
    store->block_of = reinterpret_cast<std::uint16_t*>(bytes);
    store->first_rank = store->block_of + limit;
    store->fill = store->first_rank + limit;
    store->gap_at = store->fill + limit;
}

namespace {

// Rows next to the last placement's gap that are read one by one before
// the search halves its way instead.
constexpr unsigned rows_sought_in_turn = 8;

// Blocks past the last placement's that are tried one by one before the
// search halves its way over the first keys.
constexpr unsigned blocks_sought_in_turn = 3;

// The first of the `count` ascending keys from `first` that is not below
// `key` (first + count when there is none), or with `above` the first that
// is above it. Each step halves the range by a choice of value, not by a
// branch, so that a search costs no mispredicted jumps.
template <bool above>
const std::uint64_t* first_not_before(const std::uint64_t* first, unsigned count, std::uint64_t key)
{
    if (count == 0) return first;
    while (count > 1) {
        const unsigned half = count / 2;
        const bool past = above ? first[half - 1] <= key : first[half - 1] < key;
        first += half & (0u - static_cast<unsigned>(past));
        count -= half;
    }
    return first + (above ? *first <= key : *first < key);
}

} // namespace

block_place find_place(const block_store* store, std::uint64_t key)
{
    if (store->blocks == 0) return block_place{0, 0};
    const std::uint64_t* firsts = store->first_key;
    const unsigned blocks = store->blocks;
    // keys tend to land near the last one placed: in its block, or a block
    // or two on, past the rows of other zones' nets between a zone's nets
    unsigned k = store->near_block;
    bool near = store->placed && k < blocks && key >= firsts[k];
    for (unsigned passed = 0; near && k + 1 < blocks && key >= firsts[k + 1];) {
        ++k;
        if (++passed == blocks_sought_in_turn) near = false;
    }
    if (!near) {
        k = static_cast<unsigned>(first_not_before<true>(firsts, blocks, key) - firsts);
        if (k > 0) --k;
    }
    // the rows before the gap, then the rows after it; in the last
    // placement's block a key a few rows from its gap is sought from there
    const std::uint64_t* slots = slots_of(store, k);
    const unsigned gap = store->gap_at[k];
    const unsigned after = store->fill[k] - gap;
    const std::uint64_t* rest = slots + block_rows - after;
    if (gap > 0 && key <= slots[gap - 1]) {
        if (k == store->near_block && gap > rows_sought_in_turn && key > slots[gap - rows_sought_in_turn]) {
            unsigned i = gap - 1;
            while (slots[i - 1] >= key) --i;
            return block_place{k, i};
        }
        return block_place{k, static_cast<unsigned>(first_not_before<false>(slots, gap, key) - slots)};
    }
    if (k == store->near_block && after > rows_sought_in_turn && key <= rest[rows_sought_in_turn - 1]) {
        unsigned i = 0;
        while (rest[i] < key) ++i;
        return block_place{k, gap + i};
    }
    return block_place{k, gap + static_cast<unsigned>(first_not_before<false>(rest, after, key) - rest)};
}

bool key_before_place(const block_store* store, block_place place, std::uint64_t* key)
{
    if (place.offset > 0) {
        *key = key_in_block(store, place.block, place.offset - 1);
        return true;
    }
    if (place.block > 0) {
        *key = key_in_block(store, place.block - 1, store->fill[place.block - 1] - 1u);
        return true;
    }
    return false;
}

bool key_at_place(const block_store* store, block_place place, std::uint64_t* key)
{
    if (place.block >= store->blocks) return false;
    if (place.offset < store->fill[place.block]) {
        *key = key_in_block(store, place.block, place.offset);
        return true;
    }
    if (place.block + 1 < store->blocks) {
        *key = store->first_key[place.block + 1];
        return true;
    }
    return false;
}

void store_key(block_store* store, block_place place, std::uint64_t key)
{
    key_surroundings located{place, false, false, false, 0, 0, 0};
    located.has_before = key_before_place(store, place, &located.before);
    located.has_at = key_at_place(store, place, &located.at);
    store_located_key(store, located, key);
}

void store_located_key(block_store* store, const key_surroundings& located, std::uint64_t key)
{
    block_place place = located.place;
    // a key just below the one placed last goes on down from there; one
    // that lands further back starts a run of its own, which goes up (a
    // list goes back for the next hub's nodes, then up through them)
    const bool descending = store->placed && key < store->last_key && located.has_at && located.at == store->last_key;
    if (store->blocks == 0) {
        open_block(store, 0);
        place = block_place{0, 0};
    } else if (store->fill[place.block] == block_rows) {
        place = make_room(store, place);
    }
    const unsigned k = place.block;
    move_gap(store, k, place.offset);
    std::uint64_t* slots = slots_of(store, k);
    if (descending) {
        // the key stands just after the gap, which stays before it
        slots[place.offset + block_rows - store->fill[k] - 1] = key;
    } else {
        slots[place.offset] = key;
        ++store->gap_at[k];
    }
    ++store->fill[k];
    if (place.offset == 0) store->first_key[k] = key;
    ranks_change_after(store, k);
    // a descending key's gap lies between the row before it and the key, an
    // ascending one's between the key and the row that stood at its place
    if (descending) {
        note_near(store, place, key, true, located.has_before, located.before, true, key);
    } else {
        note_near(store, place, key, false, true, key, located.has_at, located.at);
    }
}

key_surroundings locate_key(const block_store* store, std::uint64_t key)
{
    key_surroundings located{find_place(store, key), false, false, false, 0, 0, 0};
    const block_place place = located.place;
    located.has_before = key_before_place(store, place, &located.before);
    located.has_at = key_at_place(store, place, &located.at);
    if (located.has_at && located.at == key) {
        // the row after the key: in the same block, or past its last row
        // the next block's second
        const block_place next = place.offset < store->fill[place.block] ? block_place{place.block, place.offset + 1}
                                                                         : block_place{place.block + 1, 1};
        located.has_after = key_at_place(store, next, &located.after);
    }
    return located;
}

unsigned rank_of_place(block_store* store, block_place place)
{
    if (store->blocks == 0) return 0;
    refresh_ranks(store, place.block);
    return store->first_rank[place.block] + place.offset;
}

std::uint64_t key_at_rank(block_store* store, unsigned rank)
{
    refresh_ranks(store, store->blocks - 1);
    const std::uint16_t* ranks = store->first_rank;
    const unsigned k = static_cast<unsigned>(std::upper_bound(ranks, ranks + store->blocks, rank) - ranks) - 1;
    return key_in_block(store, k, rank - ranks[k]);
}
