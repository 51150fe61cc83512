// The real FidoNet node list of 2 May 2014, as distributed (CR LF) and as
// a text copy (LF): both must give the same sound index, and every system in
// it must be found by its address. Skips where the shared data is not present.
#include "expected_report.h"
#include "index/node_index_reader.h"
#include "platform/console.h"
#include "query/query.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include <unistd.h>

namespace {

const std::string data_dir = TALVERN_SHARED_DATA;

// Entries counted without the program: lines that are neither blank nor
// comments, in the text before its Ctrl-Z.
unsigned count_entries(const std::string& text)
{
    unsigned entries = 0;
    std::size_t start = 0;
    const std::string body = text.substr(0, text.find('\x1a'));
    while (start < body.size()) {
        std::size_t end = body.find('\n', start);
        if (end == std::string::npos) end = body.size();
        const std::string line = body.substr(start, end - start);
        const std::size_t first = line.find_first_not_of(" \r");
        if (first != std::string::npos && line[first] != ';') ++entries;
        start = end + 1;
    }
    return entries;
}

std::uint16_t word_at(const std::string& bytes, std::size_t offset)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[offset]) |
                                      (static_cast<unsigned char>(bytes[offset + 1]) << 8));
}

} // namespace

TEST(RealNodeList, BothFormsGiveTheSameOrderedIndex)
{
    const std::string lf = data_dir + "/fidonet-2014-122";
    const std::string crlf = data_dir + "/fidonet-2014-122-crlf";
    if (!file_exists(lf + "/NODELIST.122") || !file_exists(crlf + "/NODELIST.122")) {
        GTEST_SKIP() << "the real node list is not at " << data_dir;
    }
    const unsigned entries = count_entries(read_file(lf + "/NODELIST.122"));
    EXPECT_EQ(entries, count_entries(read_file(crlf + "/NODELIST.122")));

    std::string indexes[2];
    int which = 0;
    for (const std::string& list : {lf, crlf}) {
        SCOPED_TRACE(list);
        scratch_dir dir;
        // the base name picks NODELIST.122 from its directory, reached by a
        // link whose name has no '.' (a name with one is taken as written)
        ASSERT_EQ(::symlink(list.c_str(), dir.at("lists").c_str()), 0);
        write_file(dir.at("TALVERN.CFG"), "DOMAIN------>fidonet 1 lists/NODELIST\r\n");
        const run_outcome run = run_talvern(dir.path);
        EXPECT_EQ(run.exit_code, 0);
        // no warning: every net/node stands once
        EXPECT_EQ(run.output, opening_lines() + read_report("fidonet", "lists/NODELIST.122", entries) + ended_normally +
                                  summary_line("fidonet", entries));
        const std::string index = read_file(dir.at(index_file_name));
        ASSERT_EQ(index.size(), 8u * (1 + 1 + entries));
        EXPECT_EQ(word_at(index, 0), 2);
        EXPECT_EQ(word_at(index, 2), 0);
        EXPECT_EQ(word_at(index, 4), entries);
        EXPECT_EQ(word_at(index, 6), 1);
        EXPECT_EQ(index.substr(8, 8), "fidonet ");
        for (std::size_t at = 24; at < index.size(); at += 8) {
            auto key = [&](std::size_t offset) {
                return std::make_tuple(static_cast<std::int16_t>(word_at(index, offset)),
                                       static_cast<std::int16_t>(word_at(index, offset + 2)),
                                       static_cast<std::int16_t>(word_at(index, offset + 4)),
                                       static_cast<std::int16_t>(word_at(index, offset + 6)));
            };
            ASSERT_LT(key(at - 8), key(at)) << "rows out of order at byte " << at;
        }
        node_index_image image;
        std::string fault;
        EXPECT_TRUE(decode_node_index(index, &image, &fault)) << fault;
        EXPECT_EQ(image.rows.size(), entries);
        indexes[which++] = index;
    }
    EXPECT_EQ(indexes[0], indexes[1]);
    EXPECT_EQ(entries, 2687u);
}

TEST(RealNodeList, EverySystemIsFoundByItsAddress)
{
    const std::string list = data_dir + "/fidonet-2014-122";
    if (!file_exists(list + "/NODELIST.122")) GTEST_SKIP() << "the real node list is not at " << data_dir;
    scratch_dir dir;
    write_file(dir.at("TALVERN.CFG"), "DOMAIN------>fidonet 1 " + list + "/NODELIST.122\r\n");
    ASSERT_EQ(run_talvern(dir.path).exit_code, 0);
    node_index_image image;
    std::string fault;
    ASSERT_TRUE(load_node_index(dir.at(index_file_name).c_str(), &image, &fault)) << fault;
    for (const index_row& row : image.rows) {
        const std::string address = format_entry(image, row);
        SCOPED_TRACE(address);
        query_address wanted;
        std::string reason;
        ASSERT_TRUE(parse_address(address, &wanted, &reason)) << reason;
        const console_capture console;
        EXPECT_TRUE(look_up_address(image, wanted));
        EXPECT_EQ(console.output, address + "\n");
        EXPECT_EQ(console.errors, "");
    }
}
