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

    // Places `key` as the node table does: beside the last one where it
    // fits, elsewhere where find_place says; a key stored already is left.
    void place(std::uint64_t key)
    {
        if (keys.size() == rows_limit || !keys.insert(key).second) return;
        if (key_goes_near(&store, key)) {
            store_key_near(&store, key);
        } else {
            store_key(&store, find_place(&store, key), key);
        }
    }

    std::vector<std::uint64_t> walked() const
    {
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

} // namespace

TEST(BlockStore, KeepsOrderAndItsInvariantsForRunsOfEveryKind)
{
    struct lcg {
        unsigned state;
        unsigned next(unsigned range)
        {
            state = state * 1103515245u + 12345u;
            return (state >> 8) % range;
        }
    };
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
        {"runs up and down at random places",
         [](store_fixture& f) {
             lcg g{2};
             for (int run = 0; run < 400; ++run) {
                 std::uint64_t at = std::uint64_t{g.next(1u << 20)} << 20;
                 const bool up = g.next(2) == 0;
                 for (unsigned n = 1 + g.next(200); n > 0; --n) f.place(up ? at++ : at--);
             }
         }},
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        store_fixture f(65535);
        c.fill(f);
        expect_invariants(f);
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
