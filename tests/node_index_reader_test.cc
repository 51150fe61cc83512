// Node index reader: sound files decode to their header, names and rows;
// every fault is named exactly, first in file order; the binary search finds
// the first row of a net/node; files that cannot be read say why.
#include "index/node_index_reader.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

// Two domains and four rows, 56 bytes: rows at offsets 24, 32, 40 and 48.
const std::vector<std::string> base_names = {"fidonet", "othernet"};
// A row is net, node, zone, domain number, so {100, 0, 2, 2} is 2:100/0@othernet. Domain numbers
// count from 1 in the order of the names. The rows must stay sorted, as the tests below change
// single words and expect exactly one order fault.
const std::vector<index_row> base_rows = {{1, 0, 1, 1}, {100, 0, 1, 1}, {100, 0, 2, 2}, {100, 5, 1, 1}};
// Must stay below the names and rows: globals in one file are built in the order of their
// definitions, and this one reads both.
const std::string base = index_bytes(base_names, base_rows);

// The base file with `bytes` written over it at `offset`.
std::string patched(std::size_t offset, const std::string& bytes) { return overwritten(base, offset, bytes); }

// The base file with these rows in place of its own.
std::string with_rows(const std::vector<index_row>& rows) { return index_bytes(base_names, rows); }

} // namespace

TEST(NodeIndexReader, SoundFilesDecodeToTheirHeaderNamesAndRows)
{
    // 40000 doesn't fit in 16 signed bits; the same bits read as -25536. That is why the last case
    // below puts this domain before 1 and 30000.
    const std::int16_t far_domain = static_cast<std::int16_t>(40000);
    // The rows go in already sorted, by net, node, zone and then domain number, all signed. In the
    // ties case zone 1 with domain 3 comes before zone 2 with domain 2, because zone is compared
    // first. "eightchr" fills its 8-byte record with no blank left over.
    struct {
        const char* id;
        std::vector<std::string> names;
        std::vector<index_row> rows;
        std::vector<std::string> decoded_names;
    } const cases[] = {
        {"nothing at all", {}, {}, {}},
        {"the base file", base_names, base_rows, base_names},
        {"an empty name and one of eight characters", {"", "eightchr", "a"}, {{3, 3, 3, 3}}, {"", "eightchr", "a"}},
        {"names may hold any byte but a blank, a terminator or a capital", {"f\xe9\x01-9@.z"}, {}, {"f\xe9\x01-9@.z"}},
        {"values that a text mode would change", {"d"}, {{10, 13, 26, 1}, {13, 10, 26, 1}, {26, 26, 10, 1}},
         {"d"}},
        {"signed order: a negative net comes first",
         {"d"},
         {{-32768, 5, 1, 1}, {-1, 32767, -25536, 1}, {0, 0, 0, 1}, {32767, -1, 1, 1}},
         {"d"}},
        {"ties on net, node and zone go by domain number", {"a", "b", "c"}, {{5, 5, 1, 1}, {5, 5, 1, 3}, {5, 5, 2, 2}},
         {"a", "b", "c"}},
        {"a domain number above 32767 sorts as a negative one", many_names(40000),
         {{5, 5, 1, far_domain}, {5, 5, 1, 1}, {5, 5, 1, 30000}}, many_names(40000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        node_index_image image;
        // Text put there beforehand shows that a successful decode empties the fault.
        std::string fault = "left over";
        EXPECT_TRUE(decode_node_index(index_bytes(c.names, c.rows), &image, &fault));
        EXPECT_EQ(fault, "");
        // The header is four 16-bit words: 2, 0, the number of rows and the number of names. Rows
        // come before names in the header, though the name records come first in the file.
        EXPECT_EQ(image.header[0], 2);
        EXPECT_EQ(image.header[1], 0);
        EXPECT_EQ(image.header[2], c.rows.size());
        EXPECT_EQ(image.header[3], c.names.size());
        EXPECT_EQ(image.names, c.decoded_names);
        EXPECT_EQ(image.rows, c.rows);
    }
}

TEST(NodeIndexReader, EveryFaultIsNamedExactly)
{
    // A file takes 8 + 8D + 8N bytes, for D names and N rows: 8 + 16 + 32 = 56 here, and 8 +
    // 524280 + 32 = 524320 with 65535 domains. Name record k starts at 8k, and row i at 24 + 8(i -
    // 1). A row's domain number is its last word, so offsets 30, 38, 46 and 54 are those of rows 1
    // to 4. Bytes within a name count from 0, and for a blank inside a name the fault gives the
    // byte after the blank. The range check reads the domain number unsigned, so -1 is reported as
    // 65535, although sorting takes it as signed.
    struct {
        const char* id;
        std::string bytes;
        const char* fault;
    } const cases[] = {
        {"an empty file", "", "too short for a header: 0 bytes"},
        {"one byte", base.substr(0, 1), "too short for a header: 1 byte"},
        {"seven bytes", base.substr(0, 7), "too short for a header: 7 bytes"},
        {"a format word of 3", patched(0, word_bytes(3)), "not a node index: the header begins 3 0, not 2 0"},
        {"a reserved word of 257", patched(2, word_bytes(257)), "not a node index: the header begins 2 257, not 2 0"},
        {"a byte short", base.substr(0, 55),
         "too short for its header's counts: 55 bytes, where D = 2 and N = 4 take 56"},
        {"a header that counts a fifth row", patched(4, word_bytes(5)),
         "too short for its header's counts: 56 bytes, where D = 2 and N = 5 take 64"},
        {"a header that counts 65535 domains", patched(6, word_bytes(65535)),
         "too short for its header's counts: 56 bytes, where D = 65535 and N = 4 take 524320"},
        {"a terminated name", patched(15, std::string(1, '\0')),
         "name record 1 (offset 8) is not blank-padded: byte 7 is 0x00"},
        {"a name padded with terminators", patched(8, std::string("abc\0\0\0\0\0", 8)),
         "name record 1 (offset 8) is not blank-padded: byte 3 is 0x00"},
        {"a blank inside a name", patched(16, "other et"),
         "name record 2 (offset 16) is not blank-padded: byte 6 is 0x65"},
        {"a name after a leading blank", patched(8, " fidonet"),
         "name record 1 (offset 8) is not blank-padded: byte 1 is 0x66"},
        {"a capital letter", patched(16, "otherNet"), "name record 2 (offset 16) is not lower case: byte 5 is 'N'"},
        {"a name twice", patched(16, "fidonet "), "name record 2 (offset 16) repeats name record 1: fidonet"},
        {"domain number 0", patched(30, word_bytes(0)),
         "row 1 (offset 24) has domain number 0, which has no name record (D = 2)"},
        {"domain number 3", patched(54, word_bytes(3)),
         "row 4 (offset 48) has domain number 3, which has no name record (D = 2)"},
        {"domain number -1", patched(38, word_bytes(-1)),
         "row 2 (offset 32) has domain number 65535, which has no name record (D = 2)"},
        {"a repeated row", with_rows({{1, 0, 1, 1}, {100, 0, 1, 1}, {100, 0, 1, 1}, {100, 5, 1, 1}}),
         "row 3 (offset 40) repeats the row before it: 1:100/0@fidonet"},
        {"a net out of order", with_rows({{200, 0, 1, 1}, {100, 0, 1, 1}, {100, 0, 2, 2}, {100, 5, 1, 1}}),
         "row 2 (offset 32) is out of order: 1:100/0@fidonet after 1:200/0@fidonet"},
        {"a node out of order", with_rows({{1, 0, 1, 1}, {100, 6, 1, 1}, {100, 5, 1, 1}, {101, 5, 1, 1}}),
         "row 3 (offset 40) is out of order: 1:100/5@fidonet after 1:100/6@fidonet"},
        {"a zone out of order", with_rows({{1, 0, 1, 1}, {100, 0, 2, 1}, {100, 0, 1, 2}, {100, 5, 1, 1}}),
         "row 3 (offset 40) is out of order: 1:100/0@othernet after 2:100/0@fidonet"},
        {"a domain out of order", with_rows({{1, 0, 1, 1}, {100, 0, 1, 2}, {100, 0, 1, 1}, {100, 5, 1, 1}}),
         "row 3 (offset 40) is out of order: 1:100/0@fidonet after 1:100/0@othernet"},
        {"nets compare signed: 65535 is -1", with_rows({{1, 0, 1, 1}, {-1, 0, 1, 1}, {100, 0, 2, 2}, {100, 5, 1, 1}}),
         "row 2 (offset 32) is out of order: 1:-1/0@fidonet after 1:1/0@fidonet"},
        {"one trailing byte", base + "x", "1 trailing byte after the 56 bytes that its header counts"},
        {"a trailing record", base + base.substr(48), "8 trailing bytes after the 56 bytes that its header counts"},
        {"the header's counts cut by two rows", patched(4, word_bytes(2)),
         "16 trailing bytes after the 40 bytes that its header counts"},
        // two faults: the one nearer the start is named
        {"a bad name before a bad row", patched(8, "FIDONET ").replace(54, 2, word_bytes(9)),
         "name record 1 (offset 8) is not lower case: byte 0 is 'F'"},
        {"a bad domain number before a bad order", patched(24, word_bytes(500)).replace(30, 2, word_bytes(7)),
         "row 1 (offset 24) has domain number 7, which has no name record (D = 2)"},
        {"a bad row before trailing bytes", patched(46, word_bytes(0)) + "zz",
         "row 3 (offset 40) has domain number 0, which has no name record (D = 2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        node_index_image image;
        std::string fault;
        EXPECT_FALSE(decode_node_index(c.bytes, &image, &fault));
        // The whole message is compared, so a change of wording, offset or plural in the decoder
        // has to be made in this table as well.
        EXPECT_EQ(fault, c.fault);
    }
}

TEST(NodeIndexReader, AFileCutAtEveryLengthIsTooShortUntilItIsWhole)
{
    // Lengths 0 to 7 lack a full header. From 8 to 55 the header is whole and its counts ask for
    // 56 bytes, so the second message takes over.
    for (std::size_t length = 0; length < base.size(); ++length) {
        SCOPED_TRACE(length);
        node_index_image image;
        std::string fault;
        EXPECT_FALSE(decode_node_index(base.substr(0, length), &image, &fault));
        const std::string expected = length < 8 ? "too short for a header: " : "too short for its header's counts: ";
        // Just the opening words are compared, because the rest of the message changes with the
        // length.
        EXPECT_EQ(fault.substr(0, expected.size()), expected);
    }
    node_index_image image;
    std::string fault;
    EXPECT_TRUE(decode_node_index(base, &image, &fault));
    EXPECT_EQ(image.rows, base_rows);
}

TEST(NodeIndexReader, AFaultKeepsWhatCameBeforeIt)
{
    node_index_image image;
    std::string fault;
    // Net 50 after net 100 is the fault. The two rows before it stay in the image and the bad one
    // is not added, so a caller has to look at the result and not at whether the image holds rows.
    EXPECT_FALSE(decode_node_index(with_rows({{1, 0, 1, 1}, {100, 0, 1, 1}, {50, 0, 1, 1}}), &image, &fault));
    EXPECT_EQ(image.names, base_names);
    EXPECT_EQ(image.rows, (std::vector<index_row>{{1, 0, 1, 1}, {100, 0, 1, 1}}));
}

TEST(NodeIndexReader, FindsTheFirstRowOfANetNode)
{
    node_index_image image;
    std::string fault;
    ASSERT_TRUE(decode_node_index(index_bytes({"a", "b"}, {{-5, 3, 1, 1},
                                                          {1, 0, 1, 1},
                                                          {100, 0, 1, 1},
                                                          {100, 0, 2, 2},
                                                          {100, 5, 1, 1},
                                                          {100, 5, 2, 1},
                                                          {100, 5, 2, 2},
                                                          {200, 1, 1, 1}}),
                                  &image, &fault))
        << fault;
    // The position is that of the first row not below net/node, whether or not it matches. 100/5
    // has rows 4, 5 and 6 and gives 4; 100/6 has none and gives 7, the row of 200/1. Past the last
    // row the position is 8, the row count, and row_has must answer false for it without reading a
    // row there.
    struct {
        std::int16_t net, node;
        std::size_t position;
        bool found;
    } const cases[] = {
        {-6, 0, 0, false}, {-5, 3, 0, true},    {-5, 4, 1, false},  {1, 0, 1, true},   {1, 1, 2, false},
        {100, 0, 2, true}, {100, 5, 4, true},   {100, 6, 7, false}, {200, 0, 7, false}, {200, 1, 7, true},
        {300, 0, 8, false}, {32767, 32767, 8, false}, {-32768, -32768, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.net) + "/" + std::to_string(c.node));
        EXPECT_EQ(find_first_row(image, c.net, c.node), c.position);
        EXPECT_EQ(row_has(image, c.position, c.net, c.node), c.found);
    }
    // With no rows the position is 0, which is also the row count.
    EXPECT_EQ(find_first_row(node_index_image{}, 1, 1), 0u);
}

TEST(NodeIndexReader, TheSearchAgreesWithAScanOnAThousandRows)
{
    // nets 0 to 39 and nodes 0 to 4, each pair stored 0 to 3 times
    std::vector<index_row> rows;
    for (std::int16_t net = 0; net < 40; ++net) {
        for (std::int16_t node = 0; node < 5; ++node) {
            // The innermost loop raises the zone, so the rows come out sorted, as the decoder
            // demands. Net 0, node 0 gets no row; net 1, node 0 gets 7 % 4 = 3 of them, zones 1 to
            // 3.
            for (std::int16_t zone = 1; zone <= (net * 7 + node * 3) % 4; ++zone) rows.push_back({net, node, zone, 1});
        }
    }
    // A run of 800 rows with the same net and node: a search that stops at any match, and not at
    // the first, would land inside it. With the 300 rows from the loops above this makes 1100.
    for (std::int16_t i = 0; i < 800; ++i) rows.push_back({100, 7, i, 1});
    node_index_image image;
    std::string fault;
    ASSERT_TRUE(decode_node_index(index_bytes({"d"}, rows), &image, &fault)) << fault;
    ASSERT_GT(image.rows.size(), 1000u);
    // The ranges go one step beyond the stored nets on both sides and also cover the gap from 40
    // to 99, so keys before, between and after the rows are all tried.
    for (std::int16_t net = -1; net <= 101; ++net) {
        for (std::int16_t node = -1; node <= 8; ++node) {
            SCOPED_TRACE(std::to_string(net) + "/" + std::to_string(node));
            // The scan is the plain form of the rule: pass over each row that is below net/node,
            // and stop at the first that isn't or at the end.
            std::size_t scan = 0;
            while (scan < rows.size() && (rows[scan].net < net || (rows[scan].net == net && rows[scan].node < node))) {
                ++scan;
            }
            EXPECT_EQ(find_first_row(image, net, node), scan);
        }
    }
}

TEST(NodeIndexReader, FormatsRowsAsTalvernsWarningsDo)
{
    // Filled by hand, as formatting needs the names and the given row but no decoded file.
    node_index_image image;
    image.names = {"fidonet", ""};
    // The text is zone:net/node@domain, while the row lists net and node first.
    EXPECT_EQ(format_entry(image, {100, 5, 1, 1}), "1:100/5@fidonet");
    EXPECT_EQ(format_entry(image, {-32768, 32767, -25536, 1}), "-25536:-32768/32767@fidonet");
    EXPECT_EQ(format_entry(image, {2, 0, 2, 2}), "2:2/0@");
    // There are two names, so domain number 3 has none. It must give the same empty ending as
    // domain 2, whose name is empty, and not read past the names.
    EXPECT_EQ(format_entry(image, {2, 0, 2, 3}), "2:2/0@");
}

TEST(NodeIndexReader, ReadsFilesAndSaysWhyOneCannotBeRead)
{
    scratch_dir dir;
    write_file(dir.at("good.nod"), base);
    // The largest size is 8 + 8 * 65535 + 8 * 65535 = 1048568 bytes, as each count in the header
    // is a 16-bit word. Zeros will do for contents here, since read_index_file looks at the size
    // and the kind of file, not at the header.
    write_file(dir.at("largest.nod"), std::string(largest_index_size, '\0'));
    write_file(dir.at("too-long.nod"), std::string(largest_index_size + 1, '\0'));
    ASSERT_EQ(::mkdir(dir.at("folder").c_str(), 0755), 0);
    // a pipe without a writer would hold an open that waits for one for ever
    ASSERT_EQ(::mkfifo(dir.at("pipe").c_str(), 0644), 0);
    // A read of /dev/zero never comes to an end. The link also shows that the kind is taken from
    // what the name leads to, not from the link itself.
    ASSERT_EQ(::symlink("/dev/zero", dir.at("device").c_str()), 0);
    // The words after "cannot read: " for a missing file and a folder are the system's own error
    // texts, so those rows depend on the platform's wording. The other faults are the reader's.
    struct {
        const char* name;
        bool read;
        const char* fault;
        std::size_t size;
    } const cases[] = {
        {"good.nod", true, "", base.size()},
        {"largest.nod", true, "", largest_index_size},
        {"too-long.nod", false, "longer than any index (more than 1048568 bytes)", 0},
        {"missing.nod", false, "cannot read: No such file or directory", 0},
        {"folder", false, "cannot read: Is a directory", 0},
        {"pipe", false, "cannot read: not a regular file", 0},
        {"device", false, "cannot read: not a regular file", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes;
        std::string fault;
        EXPECT_EQ(read_index_file(dir.at(c.name).c_str(), &bytes, &fault), c.read);
        EXPECT_EQ(fault, c.fault);
        if (c.read) {
            EXPECT_EQ(bytes.size(), c.size);
        }
    }

    // The image and the fault are used again by all three loads below, so each failure must
    // replace the fault left by the one before.
    node_index_image image;
    std::string fault;
    EXPECT_TRUE(load_node_index(dir.at("good.nod").c_str(), &image, &fault));
    EXPECT_EQ(image.rows, base_rows);
    // This file passes the size limit and fails one step later, in the decoder, at its first two
    // words. Loading passes on the fault of whichever step failed, and a missing file gives the
    // reader's message unchanged.
    EXPECT_FALSE(load_node_index(dir.at("largest.nod").c_str(), &image, &fault));
    EXPECT_EQ(fault, "not a node index: the header begins 0 0, not 2 0");
    EXPECT_FALSE(load_node_index(dir.at("missing.nod").c_str(), &image, &fault));
    EXPECT_EQ(fault, "cannot read: No such file or directory");
}
