// Node table: order, exact repeats, the non-unique warnings in the order the
// search meets them, the counters, and the capacity.
#include "nodetable/node_table.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

namespace {

// A table with the domains "fidonet" (1) and "othernet" (2).
struct table_fixture {
    domain_registry domains;
    node_table table;
    // Stands for the count that a caller keeps for one list; insert_node raises it for added rows,
    // next to the table's and the domain's own counts.
    std::uint16_t file_count = 0;

    explicit table_fixture(std::uint16_t capacity = 64)
    {
        find_or_add_domain(&domains, "fidonet");
        find_or_add_domain(&domains, "othernet");
        // An EXPECT, since gtest's ASSERT macros return a value expression and do not compile in a
        // constructor.
        EXPECT_TRUE(size_node_table(&table, capacity));
    }
    ~table_fixture()
    {
        release_node_table(&table);
        release_domains(&domains);
    }

    // domain, zone, net, node
    bool insert(int domain, int zone, int net, int node)
    {
        const address_state address{static_cast<std::int16_t>(domain), static_cast<std::int16_t>(zone),
                                    static_cast<std::int16_t>(net), static_cast<std::int16_t>(node)};
        return insert_node(&table, &domains, address, &file_count);
    }

    // The rows as "zone:net/node@domain-number", in table order.
    std::vector<std::string> rows() const { return table_row_texts(table); }
};

std::string warning(const std::string& stored, const std::string& added)
{
    std::string padded = stored;
    // The stored address fills a column of 27. Taking the larger size keeps resize from cutting a
    // longer text: "1:100/5@fidonet" gets 12 blanks, "-32768:-32768/-32768@othernet" has 29
    // characters and gets none.
    padded.resize(std::max<std::size_t>(27, stored.size()), ' ');
    return "Non-unique net/node:  " + padded + "  " + added + "\n";
}

// The fields stand in the order of the insert arguments, not in the sort order, which is net,
// node, zone, domain.
struct row {
    int domain, zone, net, node;
};

} // namespace

TEST(NodeTable, KeepsRowsOrderedAndWarnsAsTheSearchMeetsThem)
{
    // The expected messages follow a search whose step halves. Among five rows, counted from 1,
    // zone 0 meets rows 4, 2 and 1; zone 6 meets row 4, then place 6 past the end, then row 5; a
    // repeat of zone 2 meets row 4 and stops at row 2. A change to the probe order changes these
    // texts even where the table stays the same.
    struct {
        const char* id;
        std::vector<row> inserts;
        std::vector<std::string> rows;   // table order
        std::string messages;            // warnings printed by the last insertion
    } const cases[] = {
        {"the first address is stored as it is", {{1, 1, 100, 5}}, {"1:100/5@1"}, ""},
        {"an exact repeat is dropped silently", {{1, 1, 100, 5}, {1, 1, 100, 5}}, {"1:100/5@1"}, ""},
        {"a second zone for a net/node is stored and reported",
         {{1, 1, 100, 5}, {1, 2, 100, 5}},
         {"1:100/5@1", "2:100/5@1"},
         warning("1:100/5@fidonet", "2:100/5@fidonet")},
        {"a second domain sorts after the first, and is reported",
         {{2, 1, 100, 5}, {1, 1, 100, 5}},
         {"1:100/5@1", "1:100/5@2"},
         warning("1:100/5@othernet", "1:100/5@fidonet")},
        {"rows go by net first", {{1, 1, 200, 1}, {1, 2, 100, 1}}, {"2:100/1@1", "1:200/1@1"}, ""},
        {"node before zone", {{1, 1, 100, 7}, {1, 2, 100, 6}}, {"2:100/6@1", "1:100/7@1"}, ""},
        {"two host lines for one net in two zones",
         {{1, 1, 100, 0}, {1, 2, 100, 0}},
         {"1:100/0@1", "2:100/0@1"},
         warning("1:100/0@fidonet", "2:100/0@fidonet")},
        {"zone 4 after zones 1 to 3 meets the two rows the search probes",
         {{1, 1, 100, 5}, {1, 2, 100, 5}, {1, 3, 100, 5}, {1, 4, 100, 5}},
         {"1:100/5@1", "2:100/5@1", "3:100/5@1", "4:100/5@1"},
         warning("2:100/5@fidonet", "4:100/5@fidonet") + warning("3:100/5@fidonet", "4:100/5@fidonet")},
        {"zone 6 after zones 1 to 5: a probe past the last row warns nothing",
         {{1, 1, 9, 9}, {1, 2, 9, 9}, {1, 3, 9, 9}, {1, 4, 9, 9}, {1, 5, 9, 9}, {1, 6, 9, 9}},
         {"1:9/9@1", "2:9/9@1", "3:9/9@1", "4:9/9@1", "5:9/9@1", "6:9/9@1"},
         warning("4:9/9@fidonet", "6:9/9@fidonet") + warning("5:9/9@fidonet", "6:9/9@fidonet")},
        {"zone 0 in front of zones 1 to 5 warns in probe order",
         {{1, 1, 9, 9}, {1, 2, 9, 9}, {1, 3, 9, 9}, {1, 4, 9, 9}, {1, 5, 9, 9}, {1, 0, 9, 9}},
         {"0:9/9@1", "1:9/9@1", "2:9/9@1", "3:9/9@1", "4:9/9@1", "5:9/9@1"},
         warning("4:9/9@fidonet", "0:9/9@fidonet") + warning("2:9/9@fidonet", "0:9/9@fidonet") +
             warning("1:9/9@fidonet", "0:9/9@fidonet")},
        {"an exact repeat warns for rows probed before it is met, then is dropped",
         {{1, 1, 9, 9}, {1, 2, 9, 9}, {1, 3, 9, 9}, {1, 4, 9, 9}, {1, 5, 9, 9}, {1, 2, 9, 9}},
         {"1:9/9@1", "2:9/9@1", "3:9/9@1", "4:9/9@1", "5:9/9@1"},
         warning("4:9/9@fidonet", "2:9/9@fidonet")},
        {"negative values sort below zero by value",
         {{1, 5, 0, 1}, {1, -25536, -25536, 3}, {1, 5, 32767, 1}, {1, 5, -1, 2}},
         {"-25536:-25536/3@1", "5:-1/2@1", "5:0/1@1", "5:32767/1@1"},
         ""},
        {"a warning shows signs, the smallest value and a text wider than its column",
         {{2, -32768, -32768, -32768}, {1, -32768, -32768, -32768}},
         {"-32768:-32768/-32768@1", "-32768:-32768/-32768@2"},
         warning("-32768:-32768/-32768@othernet", "-32768:-32768/-32768@fidonet")},
        {"a text of exactly its column, and a domain number without a domain",
         {{2, -20000, 10000, 10000}, {3, -20000, 10000, 10000}},
         {"-20000:10000/10000@2", "-20000:10000/10000@3"},
         warning("-20000:10000/10000@othernet", "-20000:10000/10000@")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        table_fixture t;
        std::string last;
        for (const row& r : c.inserts) {
            // A new console for each insertion leaves in last just what the final one printed; the
            // warnings of the earlier insertions are not checked here.
            caught_console console;
            EXPECT_TRUE(t.insert(r.domain, r.zone, r.net, r.node));
            last = console.text;
        }
        EXPECT_EQ(t.rows(), c.rows);
        EXPECT_EQ(last, c.messages);
        // Exact repeats return true but add nothing, so the counter has to equal the number of
        // rows and not of insertions.
        EXPECT_EQ(t.file_count, c.rows.size());
    }
}

TEST(NodeTable, CountsOnlyRowsThatAreAdded)
{
    table_fixture t;
    caught_console console;
    // Five insertions, of which the third and fourth repeat the first two: three rows remain, one
    // for fidonet and two for othernet.
    t.insert(1, 1, 100, 5);
    t.insert(2, 1, 100, 5);
    t.insert(1, 1, 100, 5);
    t.insert(2, 1, 100, 5);
    t.insert(2, 1, 100, 6);
    EXPECT_EQ(t.table.count, 3);
    EXPECT_EQ(t.file_count, 3);
    EXPECT_EQ(t.domains.records[0]->node_count, 1);
    EXPECT_EQ(t.domains.records[1]->node_count, 2);
}

TEST(NodeTable, TheInsertionThatFillsTheTableFailsAfterStoringTheRow)
{
    table_fixture t(4);
    caught_console console;
    EXPECT_TRUE(t.insert(1, 1, 1, 1));
    EXPECT_TRUE(t.insert(1, 1, 1, 2));
    EXPECT_TRUE(t.insert(1, 1, 1, 1)) << "a repeat needs no room";
    EXPECT_TRUE(t.insert(1, 1, 1, 3));
    EXPECT_EQ(console.text, "");
    // The fourth different row takes the last place, and false here means that the table is now
    // full, not that the row was refused: 1:1/0 is in the rows and in both counters below.
    EXPECT_FALSE(t.insert(1, 1, 1, 0));
    EXPECT_EQ(console.text, "\nMaximum nodes (4) exceeded.\nTry using more memory.\n");
    EXPECT_EQ(t.rows(), (std::vector<std::string>{"1:1/0@1", "1:1/1@1", "1:1/2@1", "1:1/3@1"}));
    EXPECT_EQ(t.file_count, 4);
    EXPECT_EQ(t.domains.records[0]->node_count, 4);
}

TEST(NodeTable, SizingFollowsTheCapacityRule)
{
    struct {
        std::uint16_t wanted;
        bool sized;
        std::uint16_t capacity;
    } const cases[] = {{65535, true, 65535}, {4, true, 4}, {7, true, 6}, {2, true, 2}, {1, false, 0}, {0, false, 0}};
    // An accepted size may come out smaller, as 7 becomes 6, so callers must read the capacity
    // back. Sizes 1 and 0 are refused and leave a capacity of 0, and release_node_table is called
    // on those tables too.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wanted);
        node_table table;
        EXPECT_EQ(size_node_table(&table, c.wanted), c.sized);
        EXPECT_EQ(table.capacity, c.capacity);
        release_node_table(&table);
    }
}

TEST(NodeTable, MatchesAPlainSortedSetOnManyRowsIncludingFrontInsertions)
{
    // descending nets put every row at the front of a table of more than
    // 16000 rows; the mixed part lands rows everywhere, repeats included
    table_fixture t(65535);
    // The tuples hold net, node, zone, domain, so that their built-in comparison is the table's
    // order.
    std::vector<std::tuple<int, int, int, int>> expected;
    caught_console console;
    for (int net = 30000; net > 0; --net) {
        // At most 60000 rows go into a table sized for 65535, so no insertion here may report a
        // full table.
        ASSERT_TRUE(t.insert(1, 1, net, 1));
        expected.emplace_back(net, 1, 1, 1);
    }
    unsigned seed = 7;
    for (int i = 0; i < 30000; ++i) {
        seed = seed * 1103515245u + 12345u;
        // Nets run from -200 to 32567, so some are negative and many meet the nets stored above.
        // The lowest bit of this generator flips at each step, which makes the domains alternate.
        const int net = static_cast<int>((seed >> 8) % 32768) - 200;
        const int node = static_cast<int>((seed >> 4) % 3);
        const int zone = static_cast<int>((seed >> 2) % 2) + 1;
        const int domain = static_cast<int>(seed % 2) + 1;
        ASSERT_TRUE(t.insert(domain, zone, net, node));
        expected.emplace_back(net, node, zone, domain);
    }
    std::sort(expected.begin(), expected.end());
    // unique drops neighbouring equals only, so it has to come after the sort. What it drops are
    // the exact repeats that the table must have ignored.
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    ASSERT_EQ(t.table.count, expected.size());
    const std::vector<node_row> rows = table_rows(&t.table);
    ASSERT_EQ(rows.size(), expected.size());
    for (unsigned i = 0; i < t.table.count; ++i) {
        const node_row& row = rows[i];
        ASSERT_EQ(std::make_tuple(static_cast<int>(row.net), static_cast<int>(row.node), static_cast<int>(row.zone),
                                  static_cast<int>(row.domain)),
                  expected[i])
            << "row " << i;
    }
    EXPECT_EQ(t.domains.records[0]->node_count + t.domains.records[1]->node_count, t.table.count);
}

TEST(NodeTable, ValuesFarApartStillSortByValue)
{
    // a DOMAIN zone of 32768 or more is a negative 16-bit value; a wrapping
    // difference would put 30000 before -25536 and store repeats twice
    table_fixture t;
    // In 16 bits the difference 30000 - (-25536) = 55536 wraps to -10000, which would make the
    // larger net look smaller.
    const int nets[] = {-25536, 30000, 0, -32768, 32767, 1, -1, 100};
    // The second round inserts only repeats. A search that orders by value finds each of them, and
    // the eight rows stay as they are.
    for (int round = 0; round < 2; ++round) {
        for (int net : nets) EXPECT_TRUE(t.insert(1, 1, net, 0));
    }
    EXPECT_EQ(t.rows(), (std::vector<std::string>{"1:-32768/0@1", "1:-25536/0@1", "1:-1/0@1", "1:0/0@1", "1:1/0@1",
                                                  "1:100/0@1", "1:30000/0@1", "1:32767/0@1"}));
}

TEST(NodeTable, KeysOrderRowsByValueAndTakeANewNodeInPlace)
{
    // the key's order is the rows' order, net first, over values of every
    // sign; a key goes back to its row, and a node put into a key gives the
    // key of the row with that node
    const std::int16_t values[] = {-32768, -25536, -1, 0, 1, 255, 256, 32767};
    // 255 and 256 differ in both bytes, and -1 has all bits set, so a key that mixed up its bytes
    // or compared the raw bits of negative values would order some pair wrongly.
    std::vector<node_row> rows;
    for (std::int16_t domain : {values[0], values[3], values[4], values[7]}) {
        for (std::int16_t zone : {values[1], values[4], values[7]}) {
            for (std::int16_t net : values) {
                for (std::int16_t node : values) rows.push_back(node_row{domain, zone, net, node});
            }
        }
    }
    auto tuple_of = [](const node_row& r) { return std::make_tuple(r.net, r.node, r.zone, r.domain); };
    // Steps of 7 and 5 through the 768 rows keep the pairs to 110 * 154 = 16940 while still mixing
    // signs in each field.
    for (std::size_t i = 0; i < rows.size(); i += 7) {
        const node_row& a = rows[i];
        const node_row back = row_of_key(key_of_row(a));
        ASSERT_EQ(tuple_of(back), tuple_of(a));
        for (std::int16_t node : values) {
            node_row moved = a;
            moved.node = node;
            // The other three fields must come through unchanged, so the result is compared with a
            // key built afresh from the altered row.
            ASSERT_EQ(key_with_node(key_of_row(a), node), key_of_row(moved));
        }
        for (std::size_t j = 0; j < rows.size(); j += 5) {
            const node_row& b = rows[j];
            // The two orders must agree for each pair, equal rows included, where both sides are
            // false.
            ASSERT_EQ(key_of_row(a) < key_of_row(b), tuple_of(a) < tuple_of(b))
                << a.domain << " " << a.zone << " " << a.net << " " << a.node << " against " << b.domain << " "
                << b.zone << " " << b.net << " " << b.node;
        }
    }
}
