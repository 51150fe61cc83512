// Node list reader: one line at a time against the address state, then
// whole files with their progress and error messages.
#include "nodelist/node_list_reader.h"

#include "platform/dos_text_file.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A compile with the domain "fidonet" (1) current and the address state at
// the start of its node list for zone 1.
struct reader_fixture {
    compile_state state;
    explicit reader_fixture(std::uint16_t capacity = 1000)
    {
        // The domain goes in first: the address below refers to it as number 1, and the file tests
        // pass it to the reader as records[0].
        find_or_add_domain(&state.domains, "fidonet");
        EXPECT_TRUE(size_node_table(&state.table, capacity));
        // Domain 1, zone 1, net 1, node 0. The net equals the zone, just as it does after a Zone
        // line.
        state.address = address_state{1, 1, 1, 0};
    }
    ~reader_fixture()
    {
        release_node_table(&state.table);
        release_domains(&state.domains);
    }
    // Searches the table for the current address instead of taking the row at its end, so the
    // result does not depend on where the row was placed. The domain is not compared, and "none"
    // means that no row matches.
    std::string last_row() const
    {
        for (const node_row& row : table_rows(&state.table)) {
            if (row.zone == state.address.zone && row.net == state.address.net && row.node == state.address.node)
                return std::to_string(row.zone) + ":" + std::to_string(row.net) + "/" + std::to_string(row.node);
        }
        return "none";
    }
};

std::string address_text(const address_state& a)
{
    return std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node);
}

} // namespace

// A fresh fixture serves each case, so the address starts at 1:1/0 and the table is empty. A
// refused line must leave both as they were. Zone sets the zone and the net to its number and the
// node to 0; Region and Host set the net and clear the node; other keywords set the node alone.
// Numbers from 1 to 32767 are accepted. A tab does not end a keyword, so "Zone\t2" is one unknown
// word and the 5 after it becomes a node number.
TEST(NodeListLine, MovesTheAddressAndAddsARow)
{
    struct {
        const char* id;
        std::string line;
        bool accepted;
        const char* address;  // the address state afterwards
        unsigned rows;        // rows in the table afterwards
    } const cases[] = {
        {"plain node with empty keyword", ",12,Some_System,Place,Sysop,1-555,300,CM\n", true, "1:1/12", 1},
        {"plain node without the leading comma", "12,Some_System\n", true, "1:1/12", 1},
        {"zone line", "Zone,2,Europe,Here\n", true, "2:2/0", 1},
        {"region line", "Region,24,x\n", true, "1:24/0", 1},
        {"host line", "Host,250,x\n", true, "1:250/0", 1},
        {"keywords in any case", "zONe,3\n", true, "3:3/0", 1},
        {"hub, pvt, hold and down are nodes", "Hub,7,x\n", true, "1:1/7", 1},
        {"pvt", "Pvt,8\n", true, "1:1/8", 1},
        {"an unknown word is a node keyword", "ZONES,9\n", true, "1:1/9", 1},
        {"a tab after the keyword makes another word", "Zone\t2,5,x\n", true, "1:1/5", 1},
        {"a tab before the number is skipped", "Zone,\t5\n", true, "5:5/0", 1},
        {"repeated delimiters count as one", "Zone,,3\n", true, "3:3/0", 1},
        {"blanks separate fields too", "  Host 77 x\n", true, "1:77/0", 1},
        {"plus sign", "Hub,+5\n", true, "1:1/5", 1},
        {"trailing letters", ",12abc\n", true, "1:1/12", 1},
        {"largest valid number", "Host,32767\n", true, "1:32767/0", 1},
        {"a line without newline", "Host,4", true, "1:4/0", 1},
        {"empty line", "\n", true, "1:1/0", 0},
        {"nothing at all", "", true, "1:1/0", 0},
        {"blank line", "   \n", true, "1:1/0", 0},
        {"comment", ";S this is a comment\n", true, "1:1/0", 0},
        {"comment after blanks", "   ;A comment\n", true, "1:1/0", 0},
        {"comment after a comma", ",;x\n", true, "1:1/0", 0},
        {"a keyword without its number", "Zone\n", false, "1:1/0", 0},
        {"a keyword and a comma", "Host,\n", false, "1:1/0", 0},
        {"node number 0", ",0,x\n", false, "1:1/0", 0},
        {"host abc", "Host,abc\n", false, "1:1/0", 0},
        {"minus five", "Pvt,-5\n", false, "1:1/0", 0},
        {"32768 is too large", "Host,32768\n", false, "1:1/0", 0},
        {"65535 is too large", ",65535\n", false, "1:1/0", 0},
        {"the largest node number", ",32767,x\n", true, "1:1/32767", 1},
        {"a node number one too large", ",32768,x\n", false, "1:1/0", 0},
        {"a six-digit node number", ",100000,x\n", false, "1:1/0", 0},
        {"4294967297 does not wrap round to node 1", ",4294967297,x\n", false, "1:1/0", 0},
        {"leading zeros do not count as digits", ",0000012,x\n", true, "1:1/12", 1},
        {"a node number that ends the text", ",9", true, "1:1/9", 1},
        {"down and hold are nodes", "DOWN,31,x\n", true, "1:1/31", 1},
        {"hold", "hold,32767\n", true, "1:1/32767", 1},
        {"a keyword node number too large", "Hub,32768\n", false, "1:1/0", 0},
        {"a keyword node number of six digits", "Pvt,123456\n", false, "1:1/0", 0},
        {"a keyword and two commas", "Pvt,,5\n", true, "1:1/5", 1},
        {"a keyword and a blank", "Hub 5\n", true, "1:1/5", 1},
        {"a keyword that only begins like one", "Pvtx,5\n", true, "1:1/5", 1},
        {"a form feed is not a comma", "Hub\f5\n", false, "1:1/0", 0},
        {"a keyword cut short", "Ho", false, "1:1/0", 0},
        {"hosts are nets", "HOST,7,x\n", true, "1:7/0", 1},
        {"65537 does not wrap round to node 1", ",65537\n", false, "1:1/0", 0},
        {"70000 does not wrap round to node 4464", "Hub,70000\n", false, "1:1/0", 0},
        {"-65535 does not wrap round to node 1", "Hub,-65535\n", false, "1:1/0", 0},
        {"a nul byte ends the line", std::string("Zone\0,5\n", 8), false, "1:1/0", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        reader_fixture f;
        char line[line_buffer_size];
        // Copied by length, since one case holds a NUL in the middle that a string copy would stop
        // at. The terminator is added by hand, so a case must be shorter than line_buffer_size.
        std::memcpy(line, c.line.data(), c.line.size());
        line[c.line.size()] = '\0';
        std::uint16_t file_count = 0;
        caught_console console;
        EXPECT_EQ(parse_node_list_line(&f.state, line, &file_count), c.accepted);
        EXPECT_EQ(address_text(f.state.address), c.address);
        EXPECT_EQ(f.state.table.count, c.rows);
        // The count starts at 0 and the table starts empty, so the two agree here; in a longer run
        // the table would also hold rows from before the file.
        EXPECT_EQ(file_count, c.rows);
        if (c.rows == 1) {
            EXPECT_EQ(f.last_row(), c.address) << "the row is the address state";
        }
        EXPECT_EQ(console.text, "");
    }
}

// One fixture serves all the lines, so each result depends on those before it. Region,24 keeps
// zone 2 and gives 2:24/0, Host,250 replaces the net, and Hub,2 changes the node alone. Zone,3
// then drops net 250 and gives 3:3/0, from which ",4" makes 3:3/4.
TEST(NodeListLine, KeywordLinesCarryTheStateForward)
{
    reader_fixture f;
    std::uint16_t file_count = 0;
    const char* lines[] = {",3\n", "Zone,2,x\n", "Region,24\n", "Host,250\n", ",1\n", "Hub,2\n", "Zone,3\n", ",4\n"};
    std::vector<std::string> seen;
    for (const char* text : lines) {
        char line[line_buffer_size];
        std::snprintf(line, sizeof line, "%s", text);
        ASSERT_TRUE(parse_node_list_line(&f.state, line, &file_count));
        seen.push_back(address_text(f.state.address));
    }
    // a node before any keyword line goes into the net that starts equal to the zone
    EXPECT_EQ(seen, (std::vector<std::string>{"1:1/3", "2:2/0", "2:24/0", "2:250/0", "2:250/1", "2:250/2", "3:3/0",
                                              "3:3/4"}));
    // Keyword lines add rows too, with node 0 for Zone, Region and Host, so eight lines with eight
    // different addresses count as 8.
    EXPECT_EQ(file_count, 8);
}

// The whole console text is compared, so an extra or missing message fails a case. In the first
// list the second ",1" repeats 2:2/1 and adds nothing, leaving 2:2/0, 2:2/1, 2:5/0 and 2:5/1. A
// failure names the last address that was accepted, not the refused line. In the long line,
// "Zone,2," and 248 letters make 255 characters, so "Host,9,y" starts a new line and the rows are
// 2:2/0, 2:9/0 and 2:9/1.
TEST(NodeListFile, ReportsProgressCountsAndTheLineThatFails)
{
    struct {
        const char* id;
        std::string content;
        bool read;
        std::string messages_after_name;  // what follows the "Processing" line
    } const cases[] = {
        {"a small list in dos form", "Zone,2,x\r\n,1\r\n;S c\r\n,1\r\nHost,5\r\n,1\r\n\x1a", true,
         "\n{name} contained 4 unique nodes.\n"},
        {"an empty list", "", true, "\n{name} contained 0 unique nodes.\n"},
        {"the failing line names the last address", "Zone,2\n,7\nHost,abc\n,8\n", false,
         "\nError in nodelist following 2:2/7@fidonet\n"},
        {"a keyword with nothing after it fails", "Zone,3\nRegion\n", false,
         "\nError in nodelist following 3:3/0@fidonet\n"},
        {"a long line's continuation is a line of its own",
         "Zone,2," + std::string(248, 'x') + "Host,9,y\n,1\n", true, "\n{name} contained 3 unique nodes.\n"},
        {"nothing after a ctrl-z is read", "Zone,2\n\x1aHost,abc\n", true, "\n{name} contained 1 unique nodes.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        scratch_dir dir;
        const std::string name = dir.at("NODELIST.001");
        write_file(name, c.content);
        reader_fixture f;
        caught_console console;
        EXPECT_EQ(read_node_list(&f.state, f.state.domains.records[0], name.c_str()), c.read);
        std::string expected = "\nProcessing domain:  fidonet     Node list:  " + name + "\n" + c.messages_after_name;
        const std::size_t at = expected.find("{name}");
        // The failure messages hold no placeholder, and replacing at npos would throw. 6 is the
        // length of "{name}".
        if (at != std::string::npos) expected.replace(at, 6, name);
        EXPECT_EQ(console.text, expected);
    }
}

// The zone line takes a row as well, so with room for 4 the fourth address is 2:2/3. That is the
// one named, not 2:2/4 from the last line. The message about memory comes before the one that
// gives the position.
TEST(NodeListFile, TheCapacityFailureNamesTheAddressJustStored)
{
    scratch_dir dir;
    write_file(dir.at("NL"), "Zone,2\n,1\n,2\n,3\n,4\n");
    reader_fixture f(4);
    caught_console console;
    EXPECT_FALSE(read_node_list(&f.state, f.state.domains.records[0], dir.at("NL").c_str()));
    EXPECT_EQ(console.text, "\nProcessing domain:  fidonet     Node list:  " + dir.at("NL") +
                                "\n\nMaximum nodes (4) exceeded.\nTry using more memory.\n"
                                "\nError in nodelist following 2:2/3@fidonet\n");
}

TEST(NodeListFile, AListThatCannotBeOpenedIsAnInvalidName)
{
    scratch_dir dir;
    // A directory is tried beside an absent file because it exists and yet is no list. Both must
    // fail before the "Processing" line is printed.
    for (const std::string& name : {dir.at("absent"), dir.path}) {
        SCOPED_TRACE(name);
        reader_fixture f;
        caught_console console;
        EXPECT_FALSE(read_node_list(&f.state, f.state.domains.records[0], name.c_str()));
        EXPECT_EQ(console.text, "\nDomain fidonet: invalid node list name " + name + "\n");
    }
}

// A comma, 253 blanks and one digit make 255 characters, where the line is cut. In the first case
// the "2" that follows must become node 2 on a line of its own, not turn node 1 into 12. In the
// second case what follows is just CR LF, which adds no row. The NUL literal is written in two
// pieces because "\07" would be read as a single octal escape.
TEST(NodeListFile, ALineEndsWhereTheReaderCutsItEvenInsideANumber)
{
    // lines are handed out where they stand in the reader's buffer: the end
    // of each must hold, though the bytes after it are the next line's
    const std::string blanks(253, ' ');
    struct {
        const char* id;
        std::string content;
        std::vector<std::string> rows;
    } const cases[] = {
        {"a number cut at the 255th character", "," + blanks + "1" + "2\r\n,3\r\n", {"1:1/1", "1:1/2", "1:1/3"}},
        {"a cr lf just past the cut is an empty line", "," + blanks + "4\r\n,5\n", {"1:1/4", "1:1/5"}},
        {"a nul byte ends a number", std::string(",5\0" "7\n,6\n", 7), {"1:1/5", "1:1/6"}},
        {"the last line without its newline", ",8\n,9", {"1:1/8", "1:1/9"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        scratch_dir dir;
        write_file(dir.at("NL"), c.content);
        reader_fixture f;
        caught_console console;
        ASSERT_TRUE(read_node_list(&f.state, f.state.domains.records[0], dir.at("NL").c_str())) << console.text;
        std::vector<std::string> rows;
        // Rows come in table order, so a case must list its addresses in that order and not simply
        // as they stand in the file.
        for (const node_row& row : table_rows(&f.state.table)) {
            rows.push_back(std::to_string(row.zone) + ":" + std::to_string(row.net) + "/" + std::to_string(row.node));
        }
        EXPECT_EQ(rows, c.rows);
    }
}

namespace {

// A node list of `lines` random lines of every kind the reader and the
// parser tell apart: comma and keyword lines of small nets and nodes under
// a few zones (so that rows repeat and warn), numbers at the edges of the
// range, leading zeros, blanks and tabs, comments, empty lines, lines far
// past 255 characters, lone CRs, NULs, and CR LF or LF line ends.
std::string random_node_list(unsigned seed, unsigned lines, bool with_refusals)
{
    // The same seed gives the same text, so a failing seed can be run again. Unsigned arithmetic
    // wraps by definition, and the shift drops the low bits, which repeat after short periods in a
    // generator of this kind. The range must not be 0.
    unsigned state = seed;
    auto next = [&state](unsigned range) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % range;
    };
    // Four empty entries out of thirteen make plain comma lines more frequent than those of any
    // one keyword.
    const char* keywords[] = {"", "", "", "", "Hub", "Pvt", "Down", "Hold", "HUB", "pvt", "Host", "Zone", "Region"};
    std::string text;
    for (unsigned i = 0; i < lines; ++i) {
        std::string line;
        const unsigned shape = next(100);
        // About one number in ten lies from 32760 to 32767, the top of the accepted range; the
        // rest run from 1 to 60 so that addresses repeat.
        const unsigned number = next(10) == 0 ? 32760 + next(8) : 1 + next(60);
        if (shape < 4) {
            line = ";S a comment";
        } else if (shape < 6) {
            line = "";
        } else if (shape < 8) {
            // The line is 255 to 454 characters long, so it either just fits or leaves a rest of
            // up to 199. That rest is accepted as well: leading x's count as an unknown keyword,
            // and the 7 is then the node number.
            line = ",5," + std::string(250 + next(200), 'x') + ",7";  // cut, and the rest read as lines
        } else if (shape < 10) {
            line = std::string(next(2) == 0 ? " " : "\t") + "Hub," + std::to_string(number);
        } else if (shape < 12) {
            line = ",00" + std::to_string(number) + ",x";
        } else if (shape < 14) {
            line = "Pvt,," + std::to_string(number) + "\rx";  // two commas, a lone CR
        } else if (shape < 15) {
            // The 9 after the NUL must not join the number: 32760 would become 327609 and be
            // refused.
            line = std::string(",") + std::to_string(number) + std::string(1, '\0') + "9";
        } else if (shape < 16 && with_refusals) {
            // Both forms are refused, one for its size and one for its missing number. At about
            // one line in a hundred, a list of thousands of lines is practically certain to hold
            // one.
            line = next(2) == 0 ? ",100000" : "Host,";
        } else {
            const char* keyword = keywords[next(sizeof keywords / sizeof keywords[0])];
            const bool net = std::strcmp(keyword, "Host") == 0 || std::strcmp(keyword, "Region") == 0;
            const bool zone = std::strcmp(keyword, "Zone") == 0;
            // Zones stay within 1 to 4 and nets within 1 to 30, small enough for the same net to
            // come up again under different zones.
            const unsigned value = zone ? 1 + next(4) : net ? 1 + next(30) : number;
            line = std::string(keyword) + "," + std::to_string(value) + ",Some_System,Place,Sysop,1-555,9600,CM";
        }
        text += line + (next(3) == 0 ? "\n" : "\r\n");
    }
    // Even seeds end with a Ctrl-Z and a zone line after it. A reader that went past the mark
    // would add 9:9/0 and change the final address.
    if (seed % 2 == 0) text += "\x1a" "Zone,9\r\n";
    return text;
}

// The rows of a table as text, in order.
std::vector<std::string> rows_as_text(const node_table* table)
{
    std::vector<std::string> out;
    for (const node_row& r : table_rows(table)) {
        // The domain is part of the text here, unlike in address_text, so a row stored under the
        // wrong domain shows up as a difference.
        out.push_back(std::to_string(r.zone) + ":" + std::to_string(r.net) + "/" + std::to_string(r.node) + "@" +
                      std::to_string(r.domain));
    }
    return out;
}

} // namespace

namespace {

// Reads the list `name` whole, as the program does, and line by line with
// each line parsed and placed on its own, each into a table of `capacity`
// rows: every row, count, warning and failure must be the same. Whether the
// whole read succeeded.
bool expect_whole_file_as_one_by_one(const std::string& name, std::uint16_t capacity)
{
    reader_fixture whole(capacity);
    std::string whole_text;
    bool whole_read = false;
    {
        // The text is copied out before the block ends, because the second pass catches its own
        // console output and the two must not mix.
        caught_console console;
        whole_read = read_node_list(&whole.state, whole.state.domains.records[0], name.c_str());
        whole_text = console.text;
    }

    // A second fixture keeps the passes apart: rows left by the first would make the second find
    // repeats everywhere.
    reader_fixture one_by_one(capacity);
    std::string expected = "\nProcessing domain:  fidonet     Node list:  " + name + "\n";
    bool read = true;
    std::uint16_t count = 0;
    {
        // Warnings from the parser land in console.text as they occur. The closing messages, which
        // the parser does not print, are appended to the same text, so their order matches that of
        // the whole read.
        caught_console console;
        text_file file;
        EXPECT_TRUE(open_text_file(&file, name.c_str()));
        char line[line_buffer_size];
        while (read_text_line(&file, line, sizeof line)) {
            if (!parse_node_list_line(&one_by_one.state, line, &count)) {
                // Taken after the refusal, when the address state still holds the last accepted
                // line.
                const address_state& at = one_by_one.state.address;
                console.text += "\nError in nodelist following " + std::to_string(at.zone) + ":" +
                                std::to_string(at.net) + "/" + std::to_string(at.node) + "@fidonet\n";
                read = false;
                break;
            }
        }
        // The count of unique nodes is reported after a full read alone; a failed one ends with
        // the error message.
        if (read) console.text += "\n" + name + " contained " + std::to_string(count) + " unique nodes.\n";
        expected += console.text;
    }
    // These checks run after failures too, so a read that stops part way must leave the same rows,
    // domain count and address in both passes.
    EXPECT_EQ(whole_read, read);
    EXPECT_EQ(whole_text, expected);
    EXPECT_EQ(rows_as_text(&whole.state.table), rows_as_text(&one_by_one.state.table));
    EXPECT_EQ(whole.state.table.count, one_by_one.state.table.count);
    EXPECT_EQ(whole.state.domains.records[0]->node_count, one_by_one.state.domains.records[0]->node_count);
    EXPECT_EQ(address_text(whole.state.address), address_text(one_by_one.state.address));
    return read;
}

} // namespace

TEST(NodeListFile, TheWholeFileReadsAsItsLinesReadOneByOne)
{
    // the file loop keeps its reading state, the address and the rows
    // placed beside the last one in local variables; every row, count,
    // warning and failure must be what reading the same file line by line
    // and parsing each line gives
    struct {
        const char* id;
        bool with_refusals;
        std::uint16_t capacity;
    } const variants[] = {
        {"every line accepted", false, 20000},
        {"with refused lines", true, 20000},
        {"a table that fills up part way", false, 3000},
    };
    for (const auto& variant : variants) {
        // Six seeds give three lists with a Ctrl-Z tail and three without.
        for (unsigned seed = 1; seed <= 6; ++seed) {
            SCOPED_TRACE(seed);
            SCOPED_TRACE(variant.id);
            scratch_dir dir;
            const std::string name = dir.at("NODELIST.001");
            write_file(name, random_node_list(seed, 12000, variant.with_refusals));
            const bool read = expect_whole_file_as_one_by_one(name, variant.capacity);
            if (!variant.with_refusals) {
                // 12000 is the number of generated lines. A cut line can add a second row, but
                // these are about 2 in 100, so 20000 rows leave ample room, while 3000 are used up
                // before the end.
                EXPECT_EQ(read, variant.capacity > 12000) << "a list without refused lines reads to its end "
                                                             "where the table has room for it";
            } else {
                EXPECT_FALSE(read) << "the refused line is met";
            }
        }
    }
}

TEST(NodeListFile, RealListsReadWholeAsTheirLinesReadOneByOne)
{
    // real lists name a net's nodes hub by hub, go back and forth between
    // zones and repeat systems; skipped where the shared data is absent
    const std::string data_dir = TALVERN_SHARED_DATA;
    const std::string lists[] = {data_dir + "/fidonet-1996-nodediff/expected/NODELIST.003",
                                 data_dir + "/fidonet-1996-nodediff/NODELIST.362",
                                 data_dir + "/fidonet-2014-122/NODELIST.122"};
    unsigned found = 0;
    for (const std::string& name : lists) {
        // A missing list is passed over by itself, so those that are present still get compared.
        if (!file_exists(name)) continue;
        ++found;
        SCOPED_TRACE(name);
        // 65535 is the largest capacity a 16-bit count can give. The result must be true, so a
        // real list with even one refused line fails the test, although both passes might agree on
        // it.
        EXPECT_TRUE(expect_whole_file_as_one_by_one(name, 65535));
    }
    // The test is skipped if none of the lists was found; otherwise it would pass without having
    // compared anything.
    if (found == 0) GTEST_SKIP() << "no real node list at " << data_dir;
}
