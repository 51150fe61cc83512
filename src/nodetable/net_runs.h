// Net runs: the node table's rows of every net that so far no other
// net's rows came into, kept side by side as they came, one run per net. A
// list names its nets one after the other, each with its nodes, but its
// nets in no order of the table's (a zone's nets fall between another
// zone's): a row that starts a net nobody has named yet, or that follows
// the row before it in its net's run, is placed with one store and no
// search, where the block store would seek the net's place among the
// others and often split a block for it.
//
// Each net's rows stand in one place only: in a run here, or in the block
// store. A net is handed to the block store whole (the node table moves
// its run there) as soon as a row of it comes that its run does not take:
// a row of a net whose run has ended, or one with the net and node of a
// row of the run under another zone or domain. So a row taken here has no
// row of its net and node anywhere else, and needs neither the warnings'
// search nor a test for a repeat beyond its own run.
//
// Every run ascends, but the open one (the last begun, the only one that
// may still grow) while it descends after its first key: a list that names
// its nodes from the highest down after the host gives them so, and the
// run is turned round when it ends or takes a key out of that order. An
// ascending open run takes a key at its end, above its last one; a key
// out of order (a hub's nodes named after a higher hub's) goes to its
// place in the run, and a gap of free slots opens just after it, so that
// the keys that follow it in order go there too:
//
//     start[net]                                                   used
//     | keys below the gap ... | free slots | keys above the gap ... |
//                              ^ gap        ^ upper
//
// The gap closes (the keys above it move down) before the run is used any
// other way. An ascending open run's end also takes the keys of the nets
// above its own that nobody has named, up to a bound (the next net with a
// run or in the block store, or a net past the few bitmap words sought for
// it): such a key begins its net's run there, so that a list whose nets
// come in order goes on from net to net without a search.
//
// Nets are numbered by the top 16 bits of their keys, 0 to 65535, which is
// their order in the table (net 0 is number 0x8000). The nets with runs are
// kept in a bitmap, and their rows counted by groups of 256 nets, so that
// the rows of the runs below a net are counted without going through every
// net.
#pragma once

#include "nodetable/block_store.h"

#include <cstddef>
#include <cstdint>

constexpr unsigned net_count = 65536;
constexpr unsigned nets_per_group = 256;

// The rows that the open run's gap may move past either way without a
// search.
constexpr unsigned gap_moves = 64;

// Only nets from 0 up have runs (a list's nets are 1 to 32767): the rows
// of a net below 0, which only a caller of the table itself can give, go
// to the block store. Their per-net numbers are kept from net 0 on.
constexpr unsigned first_run_net = 0x8000;  // net 0's number
constexpr unsigned run_nets = net_count - first_run_net;
inline unsigned run_index(unsigned net) { return net - first_run_net; }

struct net_runs {
    std::uint64_t* keys = nullptr;  // one slot for every row the table may take
    unsigned slots = 0;
    unsigned used = 0;                    // slots taken by runs (ended ones, the open one's gap)
    unsigned prepared = 0;                // slots made ready ahead of their keys
    std::uint64_t* held = nullptr;        // a bit for each net with a run here
    std::uint64_t* elsewhere = nullptr;   // a bit for each net in the block store
    std::uint32_t* group_rows = nullptr;  // rows of the runs of each group of nets
    std::uint16_t* start = nullptr;       // by net with a run: its first slot
    std::uint16_t* length = nullptr;      // by net with a run: its rows

    // the open run: its net, the first net above it that is named, its
    // first key, and its gap (gap == upper == used where it has none)
    bool open = false;
    bool descending = false;
    unsigned open_net = 0;
    unsigned bound_net = net_count;  // no net from the open one's to it is named
    std::uint64_t head = 0;
    unsigned gap = 0;
    unsigned upper = 0;
    // the keys that go at the gap, or at the open run's end where it has
    // no gap, without a search (none when from > to)
    std::uint64_t from = 1;
    std::uint64_t to = 0;

    // rows of the runs below a net, as last counted: the warnings ask it of
    // one net row after row, while the runs stay as they are; `changes`
    // counts what changed the runs' rows
    unsigned changes = 0;
    mutable unsigned below_net = net_count + 1;
    mutable unsigned below_changes = 0;
    mutable unsigned below_rows = 0;
};

// The net of a key.
inline unsigned net_of_key(std::uint64_t key) { return static_cast<unsigned>(key >> 48); }

// The keys of the net of `key`: from its lowest to its highest.
inline std::uint64_t lowest_key_of_net(std::uint64_t key) { return key & ~((std::uint64_t{1} << 48) - 1); }
inline std::uint64_t highest_key_of_net(std::uint64_t key) { return key | ((std::uint64_t{1} << 48) - 1); }

inline bool bit_is_set(const std::uint64_t* bits, unsigned at) { return (bits[at / 64] >> (at % 64) & 1u) != 0; }

// The bytes that runs for at most `rows` rows take.
std::size_t net_runs_bytes(unsigned rows);

// Lays runs for at most `rows` rows out in `memory`, which holds
// net_runs_bytes(rows) bytes, 8-byte aligned (none of them touched yet);
// clear_net_runs then makes them empty, before any other use.
void lay_out_net_runs(net_runs* runs, void* memory, unsigned rows);
void clear_net_runs(net_runs* runs);

// Marks the net of `key` as one whose rows are in the block store.
void mark_net_elsewhere(net_runs* runs, std::uint64_t key);

// Does the net of `key` have a run here? Is it in the block store?
inline bool net_has_run(const net_runs* runs, std::uint64_t key)
{
    const unsigned net = net_of_key(key);
    return net >= first_run_net && bit_is_set(runs->held, run_index(net));
}
inline bool net_is_elsewhere(const net_runs* runs, std::uint64_t key)
{
    const unsigned net = net_of_key(key);
    return net < first_run_net || bit_is_set(runs->elsewhere, run_index(net));
}

// Puts `key` at the open run's gap, or at its end where it has none; `key`
// must lie from `from` to `to`. At the end a key of a net above the open
// run's begins that net's run.
void add_to_open_run(net_runs* runs, std::uint64_t key);

// What became of a key offered to the runs.
enum class net_run_outcome {
    placed,    // stored, and a new row
    repeated,  // the same four values stand in the run already
    refused,   // its net's rows are in the block store, or are to go there
};

// Places `key`, of a net that is not in the block store, where a run takes
// it: a net nobody has named begins a run; the open run takes a key of its
// net, or at its end one of a net above within the bound. Any other key
// is refused: its net's run is then to go to the block store
// (take_net_run_out). There must be a free slot for a new row, which there
// is while the table has room.
net_run_outcome place_in_runs(net_runs* runs, std::uint64_t key);

// Takes the run of the net of `key` out: it is ended, its net marked as in
// the block store, its rows no longer counted here. `*keys` and `*count`
// then give its keys, ascending, which stay where they are until the
// caller has placed them.
void take_net_run_out(net_runs* runs, std::uint64_t key, const std::uint64_t** keys, unsigned* count);

// The rows of the runs of the nets below `net`.
unsigned rows_of_runs_below(const net_runs* runs, unsigned net);

// The first net from `net` on with a run here; net_count when none.
unsigned next_net_with_run(const net_runs* runs, unsigned net);

// The open run's gap or end as a near run that a caller keeps in local
// variables, with room for at most `most` keys (fewer where fewer slots
// are free there), and the same run given back.
inline near_run take_open_run(const net_runs* runs, unsigned most)
{
    const bool in_gap = runs->upper < runs->used;
    near_run run{.from = runs->from,
                 .to = runs->to,
                 .slot = runs->keys + (in_gap ? runs->gap : runs->used),
                 .last_key = 0,
                 .room = most,
                 .allowed = 0,
                 .descending = runs->descending,
                 .step = 1,
                 .first = nullptr,
                 .after = nullptr,
                 .rows_after = 0,
                 .moved = 0,
                 .bound_from = 0,
                 .bound_to = ~std::uint64_t{0}};
    const unsigned free_slots = in_gap ? runs->upper - runs->gap : runs->prepared - runs->used;
    if (free_slots < run.room) run.room = free_slots;
    if (in_gap) {
        // the gap may move within the run, as a block's does, by a few rows
        // (further, the keys move by whole blocks of memory)
        const unsigned start = runs->start[run_index(runs->open_net)];
        const unsigned lowest = runs->gap > gap_moves ? runs->gap - gap_moves : 0u;
        const std::uint64_t* first = runs->keys + (start > lowest ? start : lowest);
        run.first = first;
        run.after = runs->keys + runs->upper;
        run.rows_after = runs->used - runs->upper < gap_moves ? runs->used - runs->upper : gap_moves;
        // every row from `first` to the last after the gap is of the run's
        // net, so the gap moves to no key of another net
    }
    if (run.room == 0 || !runs->open) {
        run.from = 1;
        run.to = 0;
    }
    run.allowed = run.room;
    return run;
}

// give_back_open_run's work where the run stored keys or moved its gap.
void give_back_to_open_run(net_runs* runs, unsigned stored, const std::uint64_t* slot, const std::uint64_t* after);

inline void give_back_open_run(net_runs* runs, const near_run& run)
{
    const unsigned stored = near_run_stored(run);
    if (stored > 0 || run.moved != 0) give_back_to_open_run(runs, stored, run.slot, run.after);
}

// Hands the keys of the run of `net` (which has one) to `each` in order,
// as walk_keys does; false when `each` did.
template <typename Each>
bool walk_net_run(const net_runs* runs, unsigned net, Each each)
{
    const std::uint64_t* keys = runs->keys + runs->start[run_index(net)];
    const unsigned length = runs->length[run_index(net)];
    if (!runs->open || net != runs->open_net) return each(keys, length);
    if (runs->descending) {
        // turned round only when it ends: its keys are handed out from its
        // end one by one
        if (!each(keys, 1u)) return false;
        for (unsigned i = length; i-- > 1;) {
            if (!each(keys + i, 1u)) return false;
        }
        return true;
    }
    const unsigned below = runs->gap - runs->start[run_index(net)];
    if (below > 0 && !each(keys, below)) return false;
    return below == length || each(runs->keys + runs->upper, length - below);
}

// Hands the runs of the nets with runs from `*net` (one such net, or
// net_count) to below `limit` to `each` in order, as walk_keys does: runs
// of neighbouring nets that stand side by side as one span. `*net` is then
// the first net with a run from `limit` on. False when `each` was.
template <typename Each>
bool walk_net_runs_below(const net_runs* runs, unsigned* net, unsigned limit, Each each)
{
    // the open run's keys stand in a row only while it ascends with no gap
    auto in_a_row = [runs](unsigned n) {
        return !(runs->open && n == runs->open_net && (runs->descending || runs->upper < runs->used));
    };
    unsigned n = *net;
    while (n < limit) {
        if (!in_a_row(n)) {
            if (!walk_net_run(runs, n, each)) return false;
            n = next_net_with_run(runs, n + 1);
            continue;
        }
        const unsigned first = runs->start[run_index(n)];
        unsigned end = first + runs->length[run_index(n)];
        n = next_net_with_run(runs, n + 1);
        while (n < limit && in_a_row(n) && runs->start[run_index(n)] == end) {
            end += runs->length[run_index(n)];
            n = next_net_with_run(runs, n + 1);
        }
        if (!each(runs->keys + first, end - first)) return false;
    }
    *net = n;
    return true;
}
