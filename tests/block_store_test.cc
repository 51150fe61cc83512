// Block store: the order of the keys and the invariants of the blocks
// after runs of keys of every kind, and the walk.
#include "nodetable/block_store.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

namespace {

struct store_fixture {
    std::vector<unsigned char> memory;
    block_store store;
    std::set<std::uint64_t> keys;
    unsigned rows_limit;

    explicit store_fixture(unsigned rows) : memory(block_store_bytes(rows)), rows_limit(rows)
    {
        lay_out_block_store(&store, memory.data(), rows);
    }

    // with a run open, keys that go beside the last one go through it, as
    // the node list reader places them
    bool through_run = false;
    bool run_open = false;
    near_run run{};

    // Places `key` as the node table does: beside the last one where it
    // fits, elsewhere where find_place says; a key stored already is left.
    void place(std::uint64_t key)
    {
        if (keys.size() == rows_limit || !keys.insert(key).second) return;
        if (through_run) {
            if (!run_open) {
                run = take_near_run(&store, rows_limit - static_cast<unsigned>(keys.size()) + 1);
                run_open = true;
            }
            if (place_in_near_run(&run, key)) return;
            close_run();
        }
        if (key_goes_near(&store, key)) {
            store_key_near(&store, key);
        } else {
            store_key(&store, find_place(&store, key), key);
        }
    }

    void close_run()
    {
        if (run_open) give_back_near_run(&store, run);
        run_open = false;
    }

    std::vector<std::uint64_t> walked()
    {
        close_run();
        std::vector<std::uint64_t> out;
        walk_keys(&store, [&out](const std::uint64_t* run, unsigned length) {
            out.insert(out.end(), run, run + length);
            return true;
        });
        return out;
    }
};

void expect_invariants(store_fixture& f)
{
    f.close_run();
    const block_store& s = f.store;
    const unsigned quarter = block_rows / 4;
    ASSERT_LE(s.blocks, 2 * (static_cast<unsigned>(f.keys.size()) / quarter) + 1);
    for (unsigned k = 0; k < s.blocks; ++k) {
        SCOPED_TRACE(k);
        ASSERT_GE(s.fill[k], 1u) << "no block is empty";
        ASSERT_LE(s.fill[k], block_rows);
        ASSERT_LE(s.gap_at[k], s.fill[k]);
        EXPECT_EQ(s.first_key[k], key_in_block(&s, k, 0)) << "first_key is the block's row 0";
        if (k > 0) {
            EXPECT_FALSE(s.fill[k] < quarter && s.fill[k - 1] < quarter) << "two neighbouring small blocks";
        }
    }
    const std::vector<std::uint64_t> expected(f.keys.begin(), f.keys.end());
    ASSERT_EQ(f.walked(), expected);
    // ranks and places agree with the order
    for (unsigned rank = 0; rank < expected.size(); rank += 97) {
        ASSERT_EQ(key_at_rank(&f.store, rank), expected[rank]);
        ASSERT_EQ(rank_of_place(&f.store, find_place(&f.store, expected[rank])), rank);
    }
}

struct lcg {
    unsigned state;
    unsigned next(unsigned range)
    {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % range;
    }
};

// Places 400 runs of 1 to 200 keys, each up or down from a random start
// below `starts` shifted by `start_shift`: each step's value shifted by
// `value_shift`, with a random lower part below `lower_range`.
void place_runs(store_fixture& f, lcg g, unsigned starts, unsigned start_shift, unsigned value_shift,
                unsigned lower_range)
{
    for (int run = 0; run < 400; ++run) {
        std::uint64_t at = std::uint64_t{g.next(starts)} << start_shift;
        const bool up = g.next(2) == 0;
        for (unsigned n = 1 + g.next(200); n > 0; --n) {
            f.place(at << value_shift | (lower_range > 1 ? g.next(lower_range) : 0));
            at = up ? at + 1 : at - 1;
        }
    }
}

// Places `nets` nets of `groups` groups of `per_group` keys each, as a list
// names a net's nodes hub by hub: group g holds the upper halves first + g,
// first + g + groups, first + g + 2 * groups, ..., so that each group
// ascends between the keys of the groups before it. Nets stand `net_step`
// upper halves apart; with `low` each key gets a random lower half below
// `lower_range`.
void place_groups(store_fixture& f, unsigned nets, std::uint64_t net_step, std::uint64_t first, unsigned groups,
                  unsigned per_group, lcg* low = nullptr, unsigned lower_range = 1)
{
    for (std::uint64_t net = 0; net < nets; ++net) {
        for (std::uint64_t group = 0; group < groups; ++group) {
            for (std::uint64_t i = 0; i < per_group; ++i) {
                const std::uint64_t upper = net * net_step + first + group + groups * i;
                f.place(upper << 32 | (low != nullptr ? low->next(lower_range) : 0));
            }
        }
    }
}

} // namespace

TEST(BlockStore, KeepsOrderAndItsInvariantsForRunsOfEveryKind)
{
    struct {
        const char* id;
        std::function<void(store_fixture&)> fill;
    } const cases[] = {
        {"ascending", [](store_fixture& f) { for (std::uint64_t k = 0; k < 20000; ++k) f.place(k * 3); }},
        {"descending", [](store_fixture& f) { for (std::uint64_t k = 20000; k > 0; --k) f.place(k * 3); }},
        {"random keys",
         [](store_fixture& f) {
             lcg g{1};
             for (int i = 0; i < 20000; ++i) f.place(g.next(1u << 30));
         }},
        {"runs up and down at random places", [](store_fixture& f) { place_runs(f, lcg{2}, 1u << 20, 20, 0, 1); }},
        {"single keys between every two of a full table, front to back and back to front",
         [](store_fixture& f) {
             for (std::uint64_t k = 0; k < 6000; ++k) f.place(k * 4);
             for (std::uint64_t k = 0; k < 6000; k += 2) f.place(k * 4 + 1);
             for (std::uint64_t k = 6000; k > 0; k -= 2) f.place(k * 4 - 1);
         }},
        {"the smallest and the largest keys",
         [](store_fixture& f) {
             for (std::uint64_t k = 0; k < 300; ++k) {
                 f.place(k);
                 f.place(~std::uint64_t{0} - k);
             }
         }},
        // keys whose upper halves differ go beside the last one placed
        {"ascending across upper halves",
         [](store_fixture& f) {
             for (std::uint64_t k = 0; k < 20000; ++k) f.place(k << 32 | (k % 7));
         }},
        {"descending across upper halves",
         [](store_fixture& f) {
             for (std::uint64_t k = 20000; k > 0; --k) f.place(k << 32 | (k % 5));
         }},
        {"runs up and down across upper halves, with keys of one upper half between",
         [](store_fixture& f) { place_runs(f, lcg{3}, 1u << 24, 8, 32, 4); }},
        {"the highest upper half, then keys far below it",
         [](store_fixture& f) {
             f.place(std::uint64_t{0xFFFFFFFE} << 32);
             f.place(std::uint64_t{0xFFFFFFFF} << 32 | 1);
             f.place(0);
             for (std::uint64_t k = 40; k > 0; --k) f.place(k);
         }},
        {"the lowest upper half reached going down, then a key above all",
         [](store_fixture& f) {
             f.place(std::uint64_t{3} << 32);
             f.place(std::uint64_t{2} << 32);
             f.place(5);
             f.place(std::uint64_t{7} << 32);
             f.place(4);
         }},
        // rows below a key past the gap: the gap moves up past them
        {"groups that ascend between the rows of the groups before",
         [](store_fixture& f) { place_groups(f, 50, 1000, 0, 10, 40); }},
        {"groups that ascend between the rows of the groups before, some of one upper half",
         [](store_fixture& f) {
             lcg g{4};
             place_groups(f, 60, 1000, 0, 8, 30, &g, 3);
         }},
        {"small groups that go back within a block and ascend between the rows before",
         [](store_fixture& f) { place_groups(f, 300, 100, 2, 6, 10); }},
        {"the lowest upper half, then keys far above it",
         [](store_fixture& f) {
             f.place(std::uint64_t{1} << 32);
             f.place(5);
             for (std::uint64_t k = 1; k < 40; ++k) f.place(~std::uint64_t{0} - k);
         }},
    };
    for (const bool through_run : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.id);
            SCOPED_TRACE(through_run ? "through a run" : "one key at a time");
            store_fixture f(65535);
            f.through_run = through_run;
            c.fill(f);
            expect_invariants(f);
        }
    }
}

TEST(BlockStore, AKeyThatEntersAFullBlockGetsAtLeastHalfABlockOfRoom)
{
    // a full block between neighbours, one of which has room for some of
    // its rows: wherever the key lands in it, the block the key goes to
    // keeps room for the run of keys that follows it
    struct {
        const char* id;
        bool room_before;  // the neighbour with room is the block before
        unsigned neighbour_rows;
    } const shapes[] = {
        {"the next block has room for 88 rows", false, 40},
        {"the next block has room for 28 rows", false, 100},
        {"the block before has room for 88 rows", true, 40},
        {"the block before has room for 28 rows", true, 100},
    };
    for (const auto& shape : shapes) {
        for (unsigned offset = 1; offset < block_rows; ++offset) {
            SCOPED_TRACE(offset);
            SCOPED_TRACE(shape.id);
            store_fixture f(4000);
            // the full block holds 1000, 1010, ...; a key at `offset` lands
            // between two of its rows
            const std::uint64_t full_first = 1000000;
            auto full_key = [&](unsigned row) { return full_first + 10 * std::uint64_t{row}; };
            if (shape.room_before) {
                for (unsigned row = 0; row < block_rows; ++row) f.place(full_key(row));
                for (unsigned row = 0; row < block_rows; ++row) f.place(full_key(block_rows) + 10 * row);
                for (unsigned row = shape.neighbour_rows; row > 0; --row) f.place(row);
            } else {
                for (unsigned row = 0; row < block_rows; ++row) f.place(row + 1);
                for (unsigned row = 0; row < block_rows; ++row) f.place(full_key(row));
                for (unsigned row = 0; row < shape.neighbour_rows; ++row) f.place(full_key(block_rows) + 10 * row);
            }
            f.close_run();
            const block_place before = find_place(&f.store, full_key(0));
            ASSERT_EQ(f.store.fill[before.block], block_rows) << "the block is full";
            const std::uint64_t key = full_key(offset) - 5;
            f.place(key);
            const block_place place = find_place(&f.store, key);
            EXPECT_GE(block_rows - f.store.fill[place.block], block_rows / 2 - 1);
            expect_invariants(f);
        }
    }
}

TEST(BlockStore, TheWalkStopsWhenAsked)
{
    store_fixture f(1000);
    for (std::uint64_t k = 0; k < 500; ++k) f.place(k);
    unsigned seen = 0;
    EXPECT_FALSE(walk_keys(&f.store, [&seen](const std::uint64_t*, unsigned length) {
        seen += length;
        return false;
    }));
    EXPECT_GT(seen, 0u);
    EXPECT_LT(seen, 500u);
    EXPECT_TRUE(walk_keys(&f.store, [](const std::uint64_t*, unsigned) { return true; }));
}
