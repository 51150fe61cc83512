// Block store: the node table's rows as sorted 64-bit keys in blocks, so
// that placing a key moves the keys of one block only. Knows nothing of
// nets, warnings or capacity: it places keys, finds where a key goes,
// counts ranks, and walks the keys in order. Used by the node table alone;
// the memory it lays itself out in is handed to it, and it asks the
// platform's table memory to fill pages in ahead of the keys.
//
// One block: block_rows slots of keys. Its rows stand in order, the first
// gap_at of them at the front, the rest at the back; the free slots stand
// between them, just past row gap_at - 1:
//
//     slot 0                                                  block_rows - 1
//     +-------------------------+ - - - - - - - - - +-----------------------+
//     | rows 0 .. gap_at - 1    |    free slots      | rows gap_at .. fill-1 |
//     +-------------------------+ - - - - - - - - - +-----------------------+
//                               ^ the gap: block_rows - fill slots wide
//
// A row is placed at the gap after moving it there (one memmove of the rows
// between the old and the new place); rows that arrive one beside the other
// move nothing, ascending ones fill the gap from its left, descending ones
// from its right. A full block has no gap.
//
// The block index, one entry per block in use, in row order (k = 0 ..
// blocks - 1); the keys themselves are in the slot block_of[k], so that a
// new block comes in by moving the small index only:
//
//     k           0        1        2              blocks - 1
//     block_of    5        0        3       ...    1
//     first_key   first row of each block (its row 0)
//     fill        rows in the block
//     gap_at      where its gap stands
//     first_rank  rank of its row 0 in the whole table (valid for k < ranks_valid)
//
// Invariants, between calls:
// - the keys, block by block in index order and row by row in each block,
//   strictly ascend; first_key[k] is block k's row 0; no block is empty;
// - fill[k] <= block_rows, gap_at[k] <= fill[k];
// - no two neighbouring blocks both hold fewer than a quarter of
//   block_rows rows, so the blocks in use never exceed 2 * rows / quarter
//   + 1: a full block that a key must enter hands the rows on the longer
//   side of the key to a neighbour with room for them, or splits where the
//   key goes, and either leaves a part below a quarter only beside a block
//   of at least a quarter; a block that starts small starts beside full ones;
// - first_rank[k] is the rank of block k's row 0 for k < ranks_valid only:
//   a placement marks the ranks after its block as stale, and they are
//   worked out again when a rank is asked for;
// - near_*: the last placement's gap, while it has room: the keys from
//   near_from to near_to fall between the rows on either side of it, with
//   upper halves (key >> 32) that differ from both of theirs, and go there
//   without a search (none when near_from > near_to). The node table keeps
//   a row's net and node in a key's upper half, so a key that goes there
//   has no row of its net and node beside it.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr unsigned block_rows = 128;

struct block_store {
    unsigned blocks = 0;           // blocks in use
    unsigned block_limit = 0;      // blocks the memory has room for
    unsigned blocks_prepared = 0;  // block slots made ready ahead of their keys
    std::uint64_t* keys = nullptr;  // block_limit slots of block_rows keys
    std::uint16_t* block_of = nullptr;
    std::uint64_t* first_key = nullptr;
    std::uint16_t* first_rank = nullptr;
    std::uint16_t* fill = nullptr;
    std::uint16_t* gap_at = nullptr;
    unsigned ranks_valid = 0;

    std::uint64_t near_from = 1;
    std::uint64_t near_to = 0;
    std::uint64_t* near_slot = nullptr;  // the free slot that the next key takes
    unsigned near_block = 0;
    bool near_descending = false;  // the gap fills from its right
    bool placed = false;           // a key has been placed
    std::uint64_t last_key = 0;    // the key placed last
};

// The lower half of a key: the bits that keys with one upper half differ in.
constexpr std::uint64_t lower_half = 0xFFFFFFFFu;

// Where a key goes: block k (in index order) and the offset in it of the
// first row that is not below the key (fill[k] when every row is below).
struct block_place {
    unsigned block;
    unsigned offset;
};

// The bytes that a store for at most `rows` rows takes.
std::size_t block_store_bytes(unsigned rows);

// Lays an empty store for at most `rows` rows out in `memory`, which holds
// block_store_bytes(rows) bytes (none of them need be touched yet).
void lay_out_block_store(block_store* store, void* memory, unsigned rows);

// Is `key` to go into the gap of the last placement, because that gap has
// room and `key` falls strictly between the rows on either side of it,
// with an upper half unlike theirs? A cheap check, made before any search.
inline bool key_goes_near(const block_store* store, std::uint64_t key)
{
    return key >= store->near_from && key <= store->near_to;
}

// Makes `*from` to `*to` a range that holds no key (1 to 0): what a gap or
// a run that takes no more keys holds.
inline void empty_key_range(std::uint64_t* from, std::uint64_t* to)
{
    *from = 1;
    *to = 0;
}

// The range of keys that fit beside a gap, `*from` to `*to`, once `key` is
// placed at the gap's side that fills first (its right for a descending
// gap, its left otherwise): the keys past the upper half of `key` on the
// gap's side of it. Empty (1 to 0) where no upper half is left there.
inline void narrow_near_range(std::uint64_t key, bool descending, std::uint64_t* from, std::uint64_t* to)
{
    if (descending) {
        *to = (key & ~lower_half) - 1;
        if (key <= lower_half) {  // the lowest upper half: nothing is below
            empty_key_range(from, to);
        }
    } else {
        *from = (key | lower_half) + 1;
        if (*from == 0) {  // the highest upper half: nothing is above
            empty_key_range(from, to);
        }
    }
}

// Places `key` into the gap of the last placement; key_goes_near must hold.
inline void store_key_near(block_store* store, std::uint64_t key)
{
    const unsigned k = store->near_block;
    const unsigned gap = store->gap_at[k];
    *store->near_slot = key;
    if (store->near_descending) {
        --store->near_slot;
        narrow_near_range(key, true, &store->near_from, &store->near_to);
        if (gap == 0) store->first_key[k] = key;  // the new row is the block's row 0
    } else {
        // the row before the gap is stored already, so the new row is not
        // the block's row 0
        ++store->near_slot;
        store->gap_at[k] = static_cast<std::uint16_t>(gap + 1);
        narrow_near_range(key, false, &store->near_from, &store->near_to);
    }
    if (++store->fill[k] == block_rows) {
        empty_key_range(&store->near_from, &store->near_to);  // no room left
    }
    store->last_key = key;
    if (store->ranks_valid > k + 1) store->ranks_valid = k + 1;
}

// The gap of the last placement, taken out of the store into a caller's
// local variables while a run of keys goes there without a search: the
// keys from `from` to `to` fit (as near_from to near_to do), while `room`
// keys are still allowed. Taken with take_near_run, given back with
// give_back_near_run before the store is used any other way.
//
// An ascending run may also move its gap past rows of its block to the
// place of a key (store_moving_gap_in_near_run): a list often names the
// nodes of one net out of order, a hub's nodes after another's, so a key
// lands a few rows before or after the gap. `first` is then the block's
// row 0 (nullptr where the gap may not move), `after` the row just after
// the gap, `rows_after` how many rows follow the gap in its block, `moved`
// how far the gap moved (up is positive). The gap moves only while the run
// has room.
struct near_run {
    std::uint64_t from;
    std::uint64_t to;
    std::uint64_t* slot;
    std::uint64_t last_key;
    unsigned room;
    unsigned allowed;  // `room` when the run was taken
    bool descending;
    const std::uint64_t* first;
    std::uint64_t* after;
    unsigned rows_after;
    int moved;
};

// The run at the last placement's gap, allowed at most `most` keys (and no
// more than the gap has slots for).
inline near_run take_near_run(const block_store* store, unsigned most)
{
    near_run run{store->near_from, store->near_to, store->near_slot, store->last_key, most, 0, store->near_descending,
                 nullptr, nullptr, 0, 0};
    if (store->placed) {
        const unsigned k = store->near_block;
        const unsigned free_slots = block_rows - store->fill[k];
        if (free_slots < run.room) run.room = free_slots;
        // an ascending gap with a row before it in its block may move: the
        // rows before it stand from the block's first slot, the rows after
        // it just past the free slots
        if (!store->near_descending && store->gap_at[k] > 0) {
            run.first = store->near_slot - store->gap_at[k];
            run.after = store->near_slot + free_slots;
            run.rows_after = store->fill[k] - store->gap_at[k];
        }
    }
    if (run.room == 0) {
        empty_key_range(&run.from, &run.to);
    }
    run.allowed = run.room;
    return run;
}

// Does `key` go into the run?
inline bool near_run_takes(const near_run& run, std::uint64_t key) { return key >= run.from && key <= run.to; }

// Counts `key`, just stored at the run's gap, as the run's last: a run
// with no room left takes no more keys.
inline void count_key_in_near_run(near_run* run, std::uint64_t key)
{
    run->last_key = key;
    if (--run->room == 0) {
        empty_key_range(&run->from, &run->to);  // no room left
    }
}

// Places `key` into the run's gap; near_run_takes must hold.
inline void store_in_near_run(near_run* run, std::uint64_t key)
{
    *run->slot = key;
    if (run->descending) {
        --run->slot;
        narrow_near_range(key, true, &run->from, &run->to);
    } else {
        ++run->slot;
        narrow_near_range(key, false, &run->from, &run->to);
    }
    count_key_in_near_run(run, key);
}

// For a key that falls between two rows of an ascending run's block away
// from its gap (above the row just after the gap, or below the row just
// before it, but above the block's row 0): moves the gap there, past the
// rows between, and places the key when neither row beside it has its
// upper half (so it is new, and no search could warn of it). True when the
// key was placed. Otherwise false, with the gap left where it is or where
// it moved to and no key taken near it, so that the search that follows
// finds the key's place (the rows stay in order either way).
inline bool store_moving_gap_in_near_run(near_run* run, std::uint64_t key)
{
    if (run->room == 0 || run->first == nullptr) return false;
    if (key > run->slot[-1]) {
        // up: the block's last row stops the move, so a row stays after the gap
        if (run->rows_after == 0 || key <= *run->after || key > run->after[run->rows_after - 1]) return false;
        do {
            *run->slot++ = *run->after++;
            ++run->moved;
            --run->rows_after;
        } while (*run->after < key);
    } else {
        // down: row 0 stops the move, so a row stays before the gap
        if (key <= *run->first) return false;
        do {
            *--run->after = *--run->slot;
            --run->moved;
            ++run->rows_after;
        } while (run->slot[-1] > key);
    }
    const std::uint64_t upper = key & ~lower_half;
    if ((run->slot[-1] & ~lower_half) == upper || (*run->after & ~lower_half) == upper) {
        // beside a row of its upper half (or the key itself): the gap takes
        // nothing more without a search
        empty_key_range(&run->from, &run->to);
        run->first = nullptr;
        return false;
    }
    *run->slot++ = key;
    // the row after the key has a higher upper half, so neither bound wraps
    run->from = (key | lower_half) + 1;
    run->to = (*run->after & ~lower_half) - 1;
    count_key_in_near_run(run, key);
    return true;
}

// Places `key` the way a run's user does between searches (the node list
// reader, and the tests that feed keys as it does): into the run's gap
// where it fits, else where the gap can move to it. False when neither
// could: the caller then gives the run back and has the key placed by a
// search.
[[gnu::always_inline]] inline bool place_in_near_run(near_run* run, std::uint64_t key)
{
    if (near_run_takes(*run, key)) {
        store_in_near_run(run, key);
        return true;
    }
    return store_moving_gap_in_near_run(run, key);
}

// The keys that the run placed.
inline unsigned near_run_stored(const near_run& run) { return run.allowed - run.room; }

// Puts the keys that the run placed into the store's counts, and its gap
// back as the last placement's.
inline void give_back_near_run(block_store* store, const near_run& run)
{
    const unsigned stored = near_run_stored(run);
    if (stored == 0 && run.moved == 0) return;
    const unsigned k = store->near_block;
    if (run.descending) {
        if (store->gap_at[k] == 0) store->first_key[k] = run.last_key;  // the block's row 0
    } else {
        store->gap_at[k] = static_cast<std::uint16_t>(static_cast<int>(store->gap_at[k] + stored) + run.moved);
    }
    store->fill[k] = static_cast<std::uint16_t>(store->fill[k] + stored);
    store->near_slot = run.slot;
    store->last_key = run.last_key;
    store->near_from = run.from;
    store->near_to = run.to;
    if (store->fill[k] == block_rows) {
        empty_key_range(&store->near_from, &store->near_to);
    }
    if (store->ranks_valid > k + 1) store->ranks_valid = k + 1;
}

// Where `key` goes: the last block whose first key is not above it (block 0
// when there is none), and the offset in it.
block_place find_place(const block_store* store, std::uint64_t key);

// The key of block k's row i (i < fill[k]).
inline std::uint64_t key_in_block(const block_store* store, unsigned k, unsigned i)
{
    const std::uint64_t* slots = store->keys + static_cast<std::size_t>(store->block_of[k]) * block_rows;
    return slots[i < store->gap_at[k] ? i : i + block_rows - store->fill[k]];
}

// The rows on either side of a place: the row just before it and the row
// at it (or, past the block's last row, the next block's first). False
// where no row stands there.
bool key_before_place(const block_store* store, block_place place, std::uint64_t* key);
bool key_at_place(const block_store* store, block_place place, std::uint64_t* key);

// Where `key` goes and the rows around that place: the row just before it
// and the row at it, each where it stands, and where the row at it is the
// key itself (stored already) the row after that one.
struct key_surroundings {
    block_place place;
    bool has_before;
    bool has_at;
    bool has_after;
    std::uint64_t before;
    std::uint64_t at;
    std::uint64_t after;
};

// find_place and the rows around the place, read together.
key_surroundings locate_key(const block_store* store, std::uint64_t key);

// Stores `key` at `place` (from find_place, nothing stored since). A full
// block first makes room: at its very end or front a neighbour with room
// takes the key, or a new block starts between; elsewhere the rows on one
// side of the place move to a neighbour with room for them, or the block
// splits at the place (see the invariants). A key below the one placed
// last goes to the right of the gap, so that a descending run fills it
// without moves. The caller sees to it that the store has room for one
// row more.
void store_key(block_store* store, block_place place, std::uint64_t key);

// The same, with the place and the rows around it from locate_key (nothing
// stored since), so that none of them is read again.
void store_located_key(block_store* store, const key_surroundings& located, std::uint64_t key);

// The rank (0 to rows - 1) of the row at `place`, or the rank that a key
// placed there would get.
unsigned rank_of_place(block_store* store, block_place place);

// The key of rank `rank` (below the number of rows stored).
std::uint64_t key_at_rank(block_store* store, unsigned rank);

// Hands the keys in order to `each` as runs of consecutive keys
// (`each(const std::uint64_t* run, unsigned length)`), until it returns
// false; false then, true after the last run. The one walk over the rows.
template <typename Each>
bool walk_keys(const block_store* store, Each each)
{
    for (unsigned k = 0; k < store->blocks; ++k) {
        const std::uint64_t* slots = store->keys + static_cast<std::size_t>(store->block_of[k]) * block_rows;
        const unsigned gap = store->gap_at[k];
        const unsigned after = store->fill[k] - gap;
        if (gap > 0 && !each(slots, gap)) return false;
        if (after > 0 && !each(slots + block_rows - after, after)) return false;
    }
    return true;
}
