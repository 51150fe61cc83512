// The node table against the straightforward one: the same addresses in,
// the same warnings, results and counters out, insertion by insertion, and
// the same rows at the end.
#include "nodetable/node_table.h"
#include "platform/console.h"
#include "reference_node_table.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Pseudo-random numbers that depend on the starting state alone, so within one build a failing
// insertion comes back at the same index on the next run. Builds may differ, because C++ leaves
// open the order in which the several next() calls inside one at() are evaluated.
struct lcg {
    unsigned state;
    unsigned next(unsigned range)
    {
        // Unsigned arithmetic wraps, which serves as the modulus here. From state 1 the new state
        // is 1103527590.
        state = state * 1103515245u + 12345u;
        // The low eight bits are dropped because they repeat after short periods. 24 bits remain
        // on a 32-bit unsigned, enough for the largest range used, 65536; range must not be 0.
        // State 1103527590 gives 4310654, so next(3) returns 2.
        return (state >> 8) % range;
    }
};

using address_source = std::function<bool(unsigned i, address_state* address)>;

// Lets the cases compute in int. The casts are needed because brace initialisation refuses to
// narrow a non-constant int, and the values must fit 16 bits to arrive unchanged.
address_state at(int domain, int zone, int net, int node)
{
    return address_state{static_cast<std::int16_t>(domain), static_cast<std::int16_t>(zone),
                         static_cast<std::int16_t>(net), static_cast<std::int16_t>(node)};
}

// How rows reach the node table: one call of insert_node a row, or the
// list reader's way, through the run beside the last placement, held
// between rows, and given back before any search.
enum class feeding { row_by_row, through_run };

// Holds one run of rows outside the table at a time. While open is true the rows placed in the run
// are missing from the table's counts, so close() has to come before anything reads them.
struct run_feeder {
    node_table* table;
    domain_registry* domains;
    std::uint16_t* count;
    bool open = false;
    near_run run{};
    std::int16_t domain = 0;

    bool insert(const address_state& address)
    {
        // The domain is compared separately from the key, as a run belongs to the one domain it
        // was opened with.
        const std::uint64_t key = key_of_row(address);
        if (open && address.domain == domain && place_in_near_run(&run, key)) return true;
        // The run did not take the row, so it goes back first and the search sees a complete
        // table. A new run is then taken beside the row just placed.
        close();
        const bool inserted = insert_node_by_search(table, domains, address, count);
        run = take_near_rows(table);
        domain = address.domain;
        // The run is opened even when the insertion failed, so the caller still has to call
        // close() after a false result.
        open = true;
        return inserted;
    }

    void close()
    {
        // Does nothing when no run is open, so it may be called at any point and twice in a row.
        if (open) give_back_near_rows(table, domains, run, domain, count);
        open = false;
    }
};

// The table's rows, in its order, are the straightforward table's.
void expect_same_rows(const node_table* fast, const reference_table& plain)
{
    // The size is checked before the loop because plain's count bounds the index into rows. A
    // failing ASSERT leaves only this function, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    const std::vector<node_row> rows = table_rows(fast);
    ASSERT_EQ(rows.size(), plain.count);
    for (unsigned i = 0; i < plain.count; ++i) {
        const node_row& row = rows[i];
        ASSERT_EQ(row.net, plain.net[i]) << "row " << i;
        ASSERT_EQ(row.node, plain.node[i]) << "row " << i;
        ASSERT_EQ(row.zone, plain.zone[i]) << "row " << i;
        ASSERT_EQ(row.domain, plain.domain[i]) << "row " << i;
    }
}

// Feeds both tables until the source ends or both fail, comparing as it goes.
void expect_same(std::uint16_t capacity, const address_source& source, feeding way)
{
    domain_registry fast_domains;
    domain_registry plain_domains;
    for (const char* name : {"fidonet", "othernet", "thirdnet"}) {
        // Both registries get the names in the same order, so that a domain number means the same
        // domain in both.
        find_or_add_domain(&fast_domains, name);
        find_or_add_domain(&plain_domains, name);
    }
    node_table fast;
    ASSERT_TRUE(size_node_table(&fast, capacity));
    // Built from the capacity that the node table reports, not from the one asked for, so both
    // have the same limit and should refuse the same insertion.
    reference_table plain(fast.capacity);
    std::uint16_t fast_count = 0;
    std::uint16_t plain_count = 0;
    run_feeder feeder{&fast, &fast_domains, &fast_count};
    address_state address{};
    for (unsigned i = 0; source(i, &address); ++i) {
        std::string fast_text;
        std::string plain_text;
        // Each insertion prints into its own string. Capture ends before the assertions.
        capture_console(&fast_text, nullptr);
        const bool fast_ok = way == feeding::through_run ? feeder.insert(address)
                                                          : insert_node(&fast, &fast_domains, address, &fast_count);
        capture_console(&plain_text, nullptr);
        const bool plain_ok = reference_insert(&plain, &plain_domains, address, &plain_count);
        capture_console(nullptr, nullptr);
        ASSERT_EQ(fast_text, plain_text) << "insertion " << i;
        ASSERT_EQ(fast_ok, plain_ok) << "insertion " << i;
        // Both tables refused the row, with the same text. A full table is an expected end of a
        // case, and the checks after the loop still run.
        if (!fast_ok) break;
        // Closing after each row would leave no run longer than one row to test, so the run is
        // closed for the counts at every 97th insertion only. Row by row the feeder is never
        // opened and close() does nothing.
        if (way == feeding::row_by_row || i % 97 == 0) {
            // a run's rows are counted when it is given back
            feeder.close();
            ASSERT_EQ(fast.count, plain.count) << "insertion " << i;
            ASSERT_EQ(fast_count, plain_count) << "insertion " << i;
        }
        if (i % 997 == 0) {
            // the walk as it stands between rows, a gap still open
            feeder.close();
            ASSERT_NO_FATAL_FAILURE(expect_same_rows(&fast, plain)) << "insertion " << i;
        }
    }
    // Rows placed since the last check may still be in the run, and the final comparisons need
    // them in the table.
    feeder.close();
    ASSERT_EQ(fast.count, plain.count);
    ASSERT_EQ(fast_count, plain_count);
    for (unsigned d = 0; d < 3; ++d) {
        EXPECT_EQ(fast_domains.records[d]->node_count, plain_domains.records[d]->node_count);
    }
    ASSERT_NO_FATAL_FAILURE(expect_same_rows(&fast, plain));
    release_node_table(&fast);
    release_domains(&fast_domains);
    release_domains(&plain_domains);
}

} // namespace

TEST(NodeTableSameness, PrintsCountsAndOrdersAsTheStraightforwardTable)
{
    // A source writes the next address and returns false when the case is over; the address of
    // that last call is not inserted. A source that returns true without end relies on a full
    // table to stop the loop.
    struct {
        const char* id;
        std::uint16_t capacity;
        address_source source;
    } const cases[] = {
        {"crowded: few nets, many zones and domains, many repeats", 20000,
         [g = lcg{1}](unsigned i, address_state* a) mutable {
             *a = at(1 + static_cast<int>(g.next(3)), 1 + static_cast<int>(g.next(4)),
                     static_cast<int>(g.next(21)), static_cast<int>(g.next(6)));
             // 3 domains, 4 zones, 21 nets and 6 nodes make 1512 distinct addresses, so at least
             // 28488 of the insertions are repeats.
             return i < 30000;
         }},
        {"wide random values, negative ones too", 20000,
         [g = lcg{2}](unsigned i, address_state* a) mutable {
             *a = at(1 + static_cast<int>(g.next(3)), static_cast<int>(g.next(65536)) - 32768,
                     static_cast<int>(g.next(65536)) - 32768, static_cast<int>(g.next(65536)) - 32768);
             return i < 20000;
         }},
        {"ascending until the table is full", 20000,
         [](unsigned i, address_state* a) {
             *a = at(1, 1, 2 + static_cast<int>(i / 200), static_cast<int>(i % 200));
             return true;
         }},
        {"descending until the table is full", 20000,
         [](unsigned i, address_state* a) {
             *a = at(1, 1, 30000 - static_cast<int>(i / 200), 200 - static_cast<int>(i % 200));
             return true;
         }},
        {"zones interleaving in net order", 24000,
         [](unsigned i, address_state* a) {
             // Zone 1 brings nets 101, 108, 115 and so on, zone 2 brings 102, 109, 116: each later
             // zone's nets fall between those already there.
             const int zone = 1 + static_cast<int>(i / 4000);
             const int within = static_cast<int>(i % 4000);
             *a = at(1, zone, 100 + (within / 40) * 7 + zone, within % 40);
             return true;
         }},
        {"one net/node under two thousand zones", 4000,
         [g = lcg{3}](unsigned i, address_state* a) mutable {
             *a = at(1 + static_cast<int>(g.next(2)), static_cast<int>(g.next(2000)), 5, 5);
             // Two domains and 2000 zones allow at most 4000 distinct addresses, all with the same
             // net and node, so only zone and domain can order them.
             return i < 6000;
         }},
        {"a group beside many other rows", 10000,
         [g = lcg{4}](unsigned i, address_state* a) mutable {
             if (i % 3 == 0) {
                 *a = at(1, static_cast<int>(g.next(300)), 500, 7);
             } else {
                 *a = at(1, 1, static_cast<int>(g.next(1000)), static_cast<int>(g.next(10)));
             }
             return i < 12000;
         }},
        {"runs up and down at random places, some under a second zone", 30000,
         [g = lcg{7}, net = 0, node = 0, step = 1, left = 0](unsigned i, address_state* a) mutable {
             // The lambda keeps the current run between calls. The step comes before the row is
             // made, so a run down from node 0 begins with -1 and negative nodes do occur.
             if (left == 0) {
                 net = static_cast<int>(g.next(400));
                 node = static_cast<int>(g.next(200));
                 step = g.next(2) == 0 ? 1 : -1;
                 left = 1 + static_cast<int>(g.next(150));
             }
             --left;
             node += step;
             *a = at(1, g.next(8) == 0 ? 2 : 1, net, node);
             return i < 40000;
         }},
        {"hosts of six zones interleaving, nodes descending", 30000,
         [](unsigned i, address_state* a) {
             const int zone = 1 + static_cast<int>(i / 5000);
             const int within = static_cast<int>(i % 5000);
             *a = at(1, zone, 100 + (within / 50) * 9 + zone, 50 - within % 50);
             return i < 30000;
         }},
        {"small table fills", 6,
         [g = lcg{5}](unsigned, address_state* a) mutable {
             *a = at(1, 1 + static_cast<int>(g.next(2)), static_cast<int>(g.next(3)), 1);
             // Only six distinct addresses exist and the source never ends, so an insertion has to
             // fail for the loop to stop. A larger capacity could leave nothing to stop it.
             return true;
         }},
        // a net's nodes listed hub by hub: each hub's nodes ascend and fall
        // between the rows of the hubs before, as in a real list
        {"a net's nodes hub by hub, between the rows of the hubs before", 30000,
         [](unsigned i, address_state* a) {
             const int net = 100 + static_cast<int>(i / 600);
             const int hub = static_cast<int>(i % 600) / 60;
             // In net 100 the first hub gives nodes 2, 12, 22 and the second 3, 13, 23, so each
             // later hub threads through the rows before it.
             const int node = 1 + hub + 10 * (static_cast<int>(i % 60)) + (net % 3);
             *a = at(1, 1, net, node);
             return i < 30000;
         }},
        {"hub by hub, a second zone's rows of the same nets and nodes between", 30000,
         [g = lcg{8}](unsigned i, address_state* a) mutable {
             const int net = 200 + static_cast<int>(i / 400);
             const int hub = static_cast<int>(i % 400) / 40;
             *a = at(1, g.next(5) == 0 ? 2 : 1, net, 1 + hub + 10 * static_cast<int>(i % 40));
             return i < 32000;
         }},
        {"small hubs: each goes back within the block to ascend between the rows before", 30000,
         [](unsigned i, address_state* a) {
             // Six hubs of ten nodes fill one net: 2, 8, 14 up to 56, then 3, 9, 15 up to 57.
             // Zones 2 and 3 bring the same nets and nodes again.
             const int hub = static_cast<int>(i % 60) / 10;
             *a = at(1, 1 + static_cast<int>(i / 9000), 400 + static_cast<int>(i % 9000) / 60,
                     2 + hub + 6 * static_cast<int>(i % 10));
             return i < 27000;
         }},
        {"hub by hub with repeats and other domains", 20000,
         [g = lcg{9}](unsigned i, address_state* a) mutable {
             const int hub = static_cast<int>(i % 300) / 30;
             const int node = 1 + hub + 10 * static_cast<int>(g.next(30));
             *a = at(1 + static_cast<int>(g.next(7) == 0), 1, 300 + static_cast<int>(i / 300), node);
             return i < 24000;
         }},
        // nets that each come once, in no order, as a list names them: the
        // host, its nodes from the highest down, then one above them all,
        // one between them and one repeated
        {"nets once each in no order, nodes descending, then out of order and repeated", 30000,
         [g = lcg{10}, net = 0, node = 0, left = 0](unsigned, address_state* a) mutable {
             if (left == 0) {
                 net = 1 + static_cast<int>(g.next(32000));
                 left = 60;
                 node = 0;
                 *a = at(1, 1, net, 0);
                 return true;
             }
             --left;
             // After the host, left runs from 59 to 0: nodes 59 down to 4, then 90, 28, 33 and 33,
             // which makes 61 rows a net.
             node = left > 3 ? left : left == 3 ? 90 : left == 2 ? 28 : 33;
             *a = at(1, 1, net, node);
             return true;
         }},
        // a net's nodes shuffled, some named twice, some under a second zone
        // or domain, and nets that come back after others have
        {"shuffled nodes, repeats, a second zone or domain, nets that come back", 30000,
         [g = lcg{11}](unsigned i, address_state* a) mutable {
             // The first 60 rows of each 120 draw a net each, the other 60 share one: rows 60 to
             // 119 are all net 1000. The generator is called in both halves.
             const int net = 1000 + static_cast<int>(g.next(i < 15000 ? 9000 : 400)) * (i % 120 < 60 ? 1 : 0) +
                             static_cast<int>(i / 120);
             const int zone = g.next(40) == 0 ? 2 : 1;
             *a = at(1 + static_cast<int>(g.next(50) == 0), zone, net, static_cast<int>(g.next(90)));
             return i < 40000;
         }},
        // nets in order with a few nodes each, up to a net named before and
        // past it
        {"nets in order, a few nodes each, past nets named before", 30000,
         [g = lcg{12}](unsigned i, address_state* a) mutable {
             if (i < 300) {
                 *a = at(1, 1, 50 + 40 * static_cast<int>(i / 3), static_cast<int>(i % 3));
             } else {
                 // The first 300 rows gave nets 50, 90 and on to 4010. This walk starts at net 40,
                 // meets net 50 at k = 40 and ends beyond 4010.
                 const unsigned k = i - 300;
                 *a = at(1, 1, 40 + static_cast<int>(k / 4), static_cast<int>(k % 4) + static_cast<int>(g.next(2)));
             }
             return i < 20000;
         }},
        // the same nets list after list, one domain each
        {"the same nets under three domains, list after list", 30000,
         [](unsigned i, address_state* a) {
             const int domain = 1 + static_cast<int>(i / 6000);
             // Nodes mostly go up by two, but each seventh k is not doubled: k = 13, 14, 15 give
             // 26, 14, 30, so 14 goes back between 12 and 16.
             const unsigned k = i % 6000;
             *a = at(domain, 1, 7 + static_cast<int>(k / 30) * 3, static_cast<int>(k % 30) * (k % 7 == 0 ? 1 : 2));
             return i < 18000;
         }},
        {"a small table filled by new nets and by a gap", 40,
         [g = lcg{13}](unsigned i, address_state* a) mutable {
             *a = at(1, 1, 10 + static_cast<int>(i / 7) * 5, static_cast<int>(g.next(12)));
             return true;
         }},
        {"values at both ends of 16 bits", 2000,
         [g = lcg{6}](unsigned i, address_state* a) mutable {
             static const int edges[] = {-32768, -32767, -1, 0, 1, 32766, 32767};
             *a = at(1 + static_cast<int>(g.next(3)), edges[g.next(7)], edges[g.next(7)], edges[g.next(7)]);
             return i < 3000;
         }},
    };
    // The random sources keep their state inside the std::function, so the second way continues
    // their sequences rather than repeating them. Within one call of expect_same both tables still
    // get the same addresses.
    for (const feeding way : {feeding::row_by_row, feeding::through_run}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.id);
            SCOPED_TRACE(way == feeding::through_run ? "through the run" : "row by row");
            expect_same(c.capacity, c.source, way);
        }
    }
}
