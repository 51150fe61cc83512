// Node index writer: the bytes of TALVERN.NOD for tables built by hand, and
// the reader's view of every file the writer makes.
#include "index/node_index.h"

#include "index/node_index_reader.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs hand-made tables through the index writer and checks the resulting file from three sides:
// against bytes spelled out in full, against index_bytes, and through decode_node_index.
// written_index registers a case's domain names before it inserts the rows, then writes and
// commits the file in a scratch directory and returns its bytes. Rows must be given in table
// order, since they are compared with the file position by position.
struct index_case {
    const char* id;
    std::vector<std::string> domains;
    std::vector<index_row> rows;  // already in table order
    std::size_t length;
};

std::string written_index(const index_case& c)
{
    compile_fixture compile(65535);
    domain_registry& domains = compile.state.domains;
    node_table& table = compile.state.table;
    for (const std::string& name : c.domains) find_or_add_domain(&domains, name.c_str());
    std::uint16_t file_count = 0;
    for (const index_row& row : c.rows) {
        EXPECT_TRUE(insert_node(&table, &domains, address_state{row.domain, row.zone, row.net, row.node}, &file_count));
    }
    // A row taken for a repeat would leave the count short even where insert_node returned true.
    EXPECT_EQ(table.count, c.rows.size());
    scratch_dir dir;
    const std::string path = dir.at(index_file_name);
    {
        output_file file;
        caught_console console;
        EXPECT_TRUE(open_output_file(&file, path.c_str()));
        EXPECT_TRUE(write_node_index(&file, &domains, &table));
        EXPECT_TRUE(commit_output_file(&file));
        EXPECT_EQ(console.text, "");
    }
    // The index is the one entry left after the commit, so no work file stays beside it.
    EXPECT_EQ(directory_names(dir.path), std::vector<std::string>{index_file_name});
    return read_file(path);
}

std::vector<index_row> many_rows(int count)
{
    std::vector<index_row> rows;
    // The first field rises from 1 while the others stay fixed, which keeps the rows distinct and
    // in order. The cast holds for counts up to 32767.
    for (int i = 1; i <= count; ++i) rows.push_back({static_cast<std::int16_t>(i), 0, 1, 1});
    return rows;
}

} // namespace

TEST(NodeIndex, TheTwoRowExampleIsExactlyTheseBytes)
{
    const index_case c{"fidonet", {"fidonet"}, {{1, 0, 1, 1}, {100, 5, 1, 1}}, 32};
    // The length is passed because the text holds NULs; without it the string would end after its
    // first byte. 32 is 8 for the header, 8 for the blank-padded name and 2 * 8 for the rows.
    const std::string expected("\x02\x00\x00\x00\x02\x00\x01\x00"
                               "fidonet "
                               "\x01\x00\x00\x00\x01\x00\x01\x00"
                               "\x64\x00\x05\x00\x01\x00\x01\x00",
                               32);
    EXPECT_EQ(written_index(c), expected);
}

namespace {

// Tables of every shape the writer has to handle.
std::vector<index_case> writer_cases()
{
    // A length is 8 * (1 + names + rows). With blocks of 2048 bytes, 250 names and 10 rows give
    // 2088, one block and 40 bytes.
    return {
        {"nothing at all", {}, {}, 8},
        {"a name of eight characters fills its record", {"eightchr", "x"}, {{5, 6, 7, 2}}, 32},
        {"an empty name is eight blanks", {""}, {}, 16},
        {"bytes that a text mode would change",
         {"d"},
         {{-32768, 32767, -25536, 1}, {-1, 255, 256, 1}, {10, 13, 26, 1}, {13, 10, 26, 1}, {26, 26, 10, 1}},
         56},
        {"a full block then 40 bytes", many_names(250), many_rows(10), 8 * 261},
        {"one block of names and 360 bytes", many_names(300), {}, 8 * 301},
        {"exactly two blocks", many_names(1), many_rows(510), 4096},
    };
}

} // namespace

TEST(NodeIndex, HeaderNamesAndRowsForEveryShape)
{
    for (const index_case& c : writer_cases()) {
        SCOPED_TRACE(c.id);
        const std::string bytes = written_index(c);
        EXPECT_EQ(bytes.size(), c.length);
        EXPECT_EQ(bytes, index_bytes(c.domains, c.rows));
    }
}

TEST(NodeIndex, TheReaderGetsBackWhatWasWritten)
{
    for (const index_case& c : writer_cases()) {
        SCOPED_TRACE(c.id);
        node_index_image image;
        std::string fault;
        ASSERT_TRUE(decode_node_index(written_index(c), &image, &fault)) << fault;
        EXPECT_EQ(image.header[2], c.rows.size());
        EXPECT_EQ(image.header[3], c.domains.size());
        EXPECT_EQ(image.names, c.domains);
        // A mismatch stops the test here, as the loop indexes both lists by the size of c.rows.
        ASSERT_EQ(image.rows.size(), c.rows.size());
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            EXPECT_EQ(image.rows[i], c.rows[i]) << "row " << i + 1;
        }
    }
}
