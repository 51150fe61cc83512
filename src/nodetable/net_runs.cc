// Net runs: each net's rows side by side as they came, while no other
// net's rows come into them.
#include "nodetable/net_runs.h"

#include "platform/table_memory.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr unsigned bitmap_words = run_nets / 64;
constexpr unsigned group_count = run_nets / nets_per_group;

// Slots are made ready as many at a time as are in use already, from 2048
// (16 KiB) to 8192 (64 KiB), so that a small table makes few slots ready
// that it does not use, and a large one few calls.
constexpr unsigned fewest_slots_prepared = 2048;
constexpr unsigned most_slots_prepared = 8192;

// The free slots that open after a key placed out of order: the rest of a
// hub's nodes, as lists name them.
constexpr unsigned gap_slots = 64;

void set_bit(std::uint64_t* bits, unsigned at) { bits[at / 64] |= std::uint64_t{1} << (at % 64); }
void clear_bit(std::uint64_t* bits, unsigned at) { bits[at / 64] &= ~(std::uint64_t{1} << (at % 64)); }

// The keys that go at the open run's gap, or at its end, without a search.
void narrow_open_run(net_runs* runs)
{
    runs->from = 1;
    runs->to = 0;
    if (!runs->open) return;
    const std::uint64_t* keys = runs->keys;
    if (runs->upper < runs->used) {
        // between the key before the gap and the one after it, while free
        // slots are left
        const std::uint64_t above = keys[runs->upper];
        if (runs->gap == runs->upper || (above & ~lower_half) == 0) return;
        runs->from = (keys[runs->gap - 1] | lower_half) + 1;
        runs->to = (above & ~lower_half) - 1;
    } else if (runs->descending) {
        // above the head and below the last key's net and node
        const std::uint64_t last = keys[runs->used - 1];
        if (last <= lower_half) return;
        runs->from = (runs->head | lower_half) + 1;
        runs->to = (last & ~lower_half) - 1;
    } else {
        // above the last key's net and node, below the bound
        const std::uint64_t last = keys[runs->used - 1];
        runs->from = (last | lower_half) + 1;
        runs->to = runs->bound_net == net_count ? ~std::uint64_t{0} : (std::uint64_t{runs->bound_net} << 48) - 1;
        if (runs->from == 0) runs->to = 0;  // the highest net and node
    }
    if (runs->from > runs->to || (runs->upper == runs->used && runs->used == runs->prepared)) {
        runs->from = 1;
        runs->to = 0;
    }
}

// The first bit from `at` on that is set in `bits` (or in `also`, where
// given), within the words up to `last_word`; the bit just past them where
// none is.
unsigned first_bit_from(const std::uint64_t* bits, const std::uint64_t* also, unsigned at, unsigned last_word)
{
    auto word_bits = [bits, also](unsigned word) { return bits[word] | (also != nullptr ? also[word] : 0); };
    unsigned word = at / 64;
    std::uint64_t found = word_bits(word) & (~std::uint64_t{0} << (at % 64));
    while (found == 0) {
        if (word == last_word) return (last_word + 1) * 64;
        found = word_bits(++word);
    }
    return word * 64 + static_cast<unsigned>(std::countr_zero(found));
}

// The bitmap words past a run's own that are sought for its bound.
constexpr unsigned bound_words_sought = 4;

// A bound for the run of `net`: the first net above it that has a run or is
// in the block store, or, where none is within the few words sought, the
// first net past them (a run that reaches it seeks again from there).
unsigned bound_above(const net_runs* runs, unsigned net)
{
    const unsigned at = run_index(net) + 1;
    if (at >= run_nets) return net_count;
    const unsigned last_word = std::min(at / 64 + bound_words_sought, bitmap_words - 1);
    return first_run_net + first_bit_from(runs->held, runs->elsewhere, at, last_word);
}

// Makes the net of the key in slot `slot` the open run's, beginning its
// run there with no rows counted yet; the run open before (if any) has
// ended and ascends.
void open_run_of_net(net_runs* runs, unsigned slot)
{
    const std::uint64_t key = runs->keys[slot];
    const unsigned net = net_of_key(key);
    set_bit(runs->held, run_index(net));
    runs->start[run_index(net)] = static_cast<std::uint16_t>(slot);
    runs->length[run_index(net)] = 0;
    runs->open = true;
    runs->descending = false;
    runs->open_net = net;
    runs->head = key;
}

// Counts `rows` new rows in the open run.
void count_open_rows(net_runs* runs, unsigned rows)
{
    runs->length[run_index(runs->open_net)] =
        static_cast<std::uint16_t>(runs->length[run_index(runs->open_net)] + rows);
    runs->group_rows[run_index(runs->open_net) / nets_per_group] += rows;
    ++runs->changes;
}

// Closes the open run's gap: the keys above it move down.
void close_gap(net_runs* runs)
{
    if (runs->gap != runs->upper) {
        std::memmove(runs->keys + runs->gap, runs->keys + runs->upper,
                     (runs->used - runs->upper) * sizeof(std::uint64_t));
        runs->used -= runs->upper - runs->gap;
    }
    runs->gap = runs->upper = runs->used;
}

// Turns a descending open run round, so that it ascends.
void turn_round(net_runs* runs)
{
    std::uint64_t* keys = runs->keys + runs->start[run_index(runs->open_net)];
    std::reverse(keys + 1, keys + runs->length[run_index(runs->open_net)]);
    runs->descending = false;
}

// Ends the open run: its gap closes, a descending one is turned round.
// Harmless with none.
void end_open_run(net_runs* runs)
{
    if (!runs->open) return;
    close_gap(runs);
    if (runs->descending) turn_round(runs);
    runs->open = false;
    narrow_open_run(runs);
}

// Makes at least one more slot ready where the slots made ready are all
// taken. There is always one: each row takes at most one slot (a gap is
// closed first), and the rows do not pass the slots.
void ready_a_slot(net_runs* runs)
{
    if (runs->used < runs->prepared || runs->prepared == runs->slots) return;
    const unsigned wanted = std::clamp(runs->prepared, fewest_slots_prepared, most_slots_prepared);
    const unsigned slots = std::min(wanted, runs->slots - runs->prepared);
    prepare_table_memory(runs->keys + runs->prepared, static_cast<std::size_t>(slots) * sizeof(std::uint64_t));
    runs->prepared += slots;
}

// Ends the open run and begins one for the net of `key` (which has none,
// and is not in the block store) with `key` as its first key.
void begin_net_run(net_runs* runs, std::uint64_t key)
{
    end_open_run(runs);
    ready_a_slot(runs);
    const unsigned slot = runs->used++;
    runs->keys[slot] = key;
    open_run_of_net(runs, slot);
    count_open_rows(runs, 1);
    runs->gap = runs->upper = runs->used;
    runs->bound_net = bound_above(runs, runs->open_net);
}

// Would the open run, with no gap, take `key` at its end?
bool end_takes(const net_runs* runs, std::uint64_t key)
{
    const unsigned net = net_of_key(key);
    const std::uint64_t last = runs->keys[runs->used - 1];
    const std::uint64_t pair = key >> 32;
    const bool between = net == runs->open_net && pair > (runs->head >> 32) && pair < (last >> 32);
    if (runs->descending) return between;
    // a key between the head and the one key after it turns the run round
    if (between && runs->length[run_index(runs->open_net)] == 2) return true;
    return pair > (last >> 32) && net < runs->bound_net;
}

}  // namespace

std::size_t net_runs_bytes(unsigned rows)
{
    return static_cast<std::size_t>(rows) * sizeof(std::uint64_t) + 2 * bitmap_words * sizeof(std::uint64_t) +
           group_count * sizeof(std::uint32_t) + 2 * run_nets * sizeof(std::uint16_t);
}

void lay_out_net_runs(net_runs* runs, void* memory, unsigned rows)
{
    *runs = net_runs{};
    auto* bytes = static_cast<unsigned char*>(memory);
    runs->keys = reinterpret_cast<std::uint64_t*>(bytes);
    runs->slots = rows;
    bytes += static_cast<std::size_t>(rows) * sizeof(std::uint64_t);
    runs->held = reinterpret_cast<std::uint64_t*>(bytes);
    runs->elsewhere = runs->held + bitmap_words;
    runs->group_rows = reinterpret_cast<std::uint32_t*>(runs->elsewhere + bitmap_words);
    runs->start = reinterpret_cast<std::uint16_t*>(runs->group_rows + group_count);
    runs->length = runs->start + run_nets;
}

void clear_net_runs(net_runs* runs)
{
    // the per-net numbers are read only for nets whose bit is set, so only
    // the bitmaps and the group counts are cleared
    std::memset(runs->held, 0, 2 * bitmap_words * sizeof(std::uint64_t) + group_count * sizeof(std::uint32_t));
}

void mark_net_elsewhere(net_runs* runs, std::uint64_t key)
{
    const unsigned net = net_of_key(key);
    if (net >= first_run_net) set_bit(runs->elsewhere, run_index(net));
}

void add_to_open_run(net_runs* runs, std::uint64_t key)
{
    if (runs->upper < runs->used) {
        runs->keys[runs->gap++] = key;
    } else {
        const unsigned slot = runs->used++;
        runs->keys[slot] = key;
        runs->gap = runs->upper = runs->used;
        if (net_of_key(key) != runs->open_net) {
            open_run_of_net(runs, slot);
        } else if (!runs->descending && key < runs->keys[slot - 1]) {
            runs->descending = true;
        }
    }
    count_open_rows(runs, 1);
    narrow_open_run(runs);
}

net_run_outcome place_in_runs(net_runs* runs, std::uint64_t key)
{
    const unsigned net = net_of_key(key);
    const bool named = net_has_run(runs, key);
    if (named && (!runs->open || net != runs->open_net)) return net_run_outcome::refused;
    if (runs->open) close_gap(runs);
    // a key of a descending run out of its order turns it round first
    if (named && runs->descending && !end_takes(runs, key)) turn_round(runs);
    if (runs->open && end_takes(runs, key)) {
        ready_a_slot(runs);
        add_to_open_run(runs, key);
        return net_run_outcome::placed;
    }
    if (!named) {
        begin_net_run(runs, key);
        narrow_open_run(runs);
        return net_run_outcome::placed;
    }

    // a key of the open run below its last one: to its place in the run
    narrow_open_run(runs);
    std::uint64_t* first = runs->keys + runs->start[run_index(net)];
    std::uint64_t* end = runs->keys + runs->used;
    std::uint64_t* at = std::lower_bound(first, end, key);
    if (at != end && *at == key) return net_run_outcome::repeated;
    const std::uint64_t pair = key >> 32;
    if ((at != end && (*at >> 32) == pair) || (at != first && (at[-1] >> 32) == pair)) return net_run_outcome::refused;
    // the key at its place, and a gap after it for the keys that follow it
    ready_a_slot(runs);
    const auto place = static_cast<unsigned>(at - runs->keys);
    const unsigned width = std::min(gap_slots, runs->prepared - runs->used);
    std::memmove(at + width, at, static_cast<std::size_t>(end - at) * sizeof(std::uint64_t));
    *at = key;
    runs->gap = place + 1;
    runs->upper = place + width;
    runs->used += width;
    count_open_rows(runs, 1);
    narrow_open_run(runs);
    return net_run_outcome::placed;
}

void take_net_run_out(net_runs* runs, std::uint64_t key, const std::uint64_t** keys, unsigned* count)
{
    const unsigned net = net_of_key(key);
    if (runs->open && runs->open_net == net) end_open_run(runs);
    clear_bit(runs->held, run_index(net));
    set_bit(runs->elsewhere, run_index(net));
    *keys = runs->keys + runs->start[run_index(net)];
    *count = runs->length[run_index(net)];
    runs->group_rows[run_index(net) / nets_per_group] -= runs->length[run_index(net)];
    ++runs->changes;
}

unsigned rows_of_runs_below(const net_runs* runs, unsigned net)
{
    if (net <= first_run_net) return 0;
    if (net == runs->below_net && runs->changes == runs->below_changes) return runs->below_rows;
    unsigned rows = 0;
    const unsigned group = run_index(net) / nets_per_group;
    for (unsigned g = 0; g < group; ++g) rows += runs->group_rows[g];
    for (unsigned n = next_net_with_run(runs, first_run_net + group * nets_per_group); n < net;
         n = next_net_with_run(runs, n + 1)) {
        rows += runs->length[run_index(n)];
    }
    runs->below_net = net;
    runs->below_changes = runs->changes;
    runs->below_rows = rows;
    return rows;
}

unsigned next_net_with_run(const net_runs* runs, unsigned net)
{
    if (net < first_run_net) net = first_run_net;
    const unsigned at = run_index(net);
    if (at >= run_nets) return net_count;
    return first_run_net + first_bit_from(runs->held, nullptr, at, bitmap_words - 1);
}

void give_back_to_open_run(net_runs* runs, unsigned stored, const std::uint64_t* slot, const std::uint64_t* after)
{
    if (runs->upper < runs->used) {
        // where the gap went, and what it took
        runs->gap = static_cast<unsigned>(slot - runs->keys);
        runs->upper = static_cast<unsigned>(after - runs->keys);
        if (stored > 0) count_open_rows(runs, stored);
        narrow_open_run(runs);
        return;
    }
    if (stored == 0) return;
    unsigned at = runs->used;
    const unsigned end = at + stored;
    runs->used = end;
    runs->gap = runs->upper = end;
    // an ascending run may have gone on into nets above: each begins its run
    // where its keys begin
    while (at < end) {
        unsigned net_end = end;
        if (!runs->descending) {
            const std::uint64_t highest = highest_key_of_net(runs->keys[at]);
            if (runs->keys[end - 1] > highest) {
                net_end =
                    static_cast<unsigned>(std::upper_bound(runs->keys + at, runs->keys + end, highest) - runs->keys);
            }
            if (net_of_key(runs->keys[at]) != runs->open_net) open_run_of_net(runs, at);
        }
        count_open_rows(runs, net_end - at);
        at = net_end;
    }
    narrow_open_run(runs);
}
