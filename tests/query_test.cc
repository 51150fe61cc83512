// talvern-query: look-ups, --list, --stats and --check on indexes that
// talvern built from small node lists, every complaint about the command
// line, every fault of a broken file, the built program's streams and exit
// codes, and a round trip through the example network.
#include "platform/console.h"
#include "query/query.h"

#include "expected_report.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

namespace {

// Must stay defined above ambiguous_100_0 and ambiguous_100_5: strings at namespace scope in one
// file are constructed in order of definition, and those two call ambiguous(), which reads this
// one.
const std::string prefix = "talvern-query: ";
// Follows a complaint about the command line. A file that cannot be read also ends the run with
// code 2, but without this line, so the expected text tells the two kinds of failure apart.
const std::string try_help = "Try 'talvern-query --help' for more information.\n";

// Four domains: fidonet and othernet share net 100 in zone 2, fidonet has
// net 100 in two zones, far's zone 40000 is stored as -25536, and empty's
// list holds no entry.
void lay_out_network(const scratch_dir& dir)
{
    // The order of these lines gives the domain numbers 1 to 4 that --stats prints. OtherNet.org
    // is stored as othernet, in lower case and cut at the dot, and the bare name NODELIST is met
    // by NODELIST.001.
    write_file(dir.at("TALVERN.CFG"), "DOMAIN------>fidonet 1 NODELIST\r\n"
                                      "DOMAIN------>OtherNet.org 2 OTHER.LST\r\n"
                                      "DOMAIN------>far 40000 FAR.LST\r\n"
                                      "DOMAIN------>empty 7 EMPTY.LST\r\n");
    // Nine rows. Under Zone,1 come 1:1/0, 1:100/0, 1:100/5 and 1:100/10; under Zone,2 come 2:2/0,
    // 2:100/0, 2:100/5, 2:13/0 and 2:13/26. The Ctrl-Z at the end makes no row.
    write_file(dir.at("NODELIST.001"), "Zone,1\r\nHost,100\r\n,5\r\n,10\r\n"
                                       "Zone,2\r\nHost,100\r\n,5\r\nHost,13\r\n,26\r\n\x1a");
    // The first line stands before any Zone or Host line, so it takes the configured number 2 as
    // both zone and net and becomes 2:2/5. The other three give 2:100/0, 2:100/5 and 2:100/7. The
    // lines end in a bare line feed, unlike those of NODELIST.001.
    write_file(dir.at("OTHER.LST"), ",5\nHost,100\n,5\n,7\n");
    // One line with no header above it: 40000 does not fit a signed 16-bit word and is kept as
    // 40000 - 65536 = -25536, which serves as zone and net alike, hence -25536:-25536/1.
    write_file(dir.at("FAR.LST"), ",1\n");
    // The domain still gets a name record, so the index counts four domains although rows carry
    // the numbers 1 to 3 only. The look-up of 7:100/0@empty rests on that.
    write_file(dir.at("EMPTY.LST"), ";nothing yet\n");
}

// The network laid out and compiled by the built talvern.
void build_network(const scratch_dir& dir)
{
    // The lists must be in place before talvern runs, since the index is built from them.
    // ASSERT_EQ returns from the function it stands in, so this helper has to return void, and a
    // failed compile ends the helper rather than the test that called it.
    lay_out_network(dir);
    const run_outcome run = run_talvern(dir.path);
    ASSERT_EQ(run.exit_code, 0) << run.output;
}

// The rows of the network, in index order: 4 name records, then 14 rows
// from offset 40.
const std::string network_list = "-25536:-25536/1@far\n"
                                 "1:1/0@fidonet\n"
                                 "2:2/0@fidonet\n"
                                 "2:2/5@othernet\n"
                                 "2:13/0@fidonet\n"
                                 "2:13/26@fidonet\n"
                                 "1:100/0@fidonet\n"
                                 "2:100/0@fidonet\n"
                                 "2:100/0@othernet\n"
                                 "1:100/5@fidonet\n"
                                 "2:100/5@fidonet\n"
                                 "2:100/5@othernet\n"
                                 "2:100/7@othernet\n"
                                 "1:100/10@fidonet\n";

// The header line gives the four header words: 2 0, then 14 rows and 4 domains. The domain counts
// add up to the rows, 9 + 4 + 1 + 0 = 14. Nets are counted by number whatever their zone: -25536,
// 1, 2, 13 and 100 make 5. A net/node stored more than once gets a line with its addresses in
// index order.
const std::string network_stats = "header 2 0 14 4\n"
                                  "rows 14\n"
                                  "domains 4\n"
                                  "domain 1 9 fidonet\n"
                                  "domain 2 4 othernet\n"
                                  "domain 3 1 far\n"
                                  "domain 4 0 empty\n"
                                  "nets 5\n"
                                  "ambiguous 100/0 1:100/0@fidonet 2:100/0@fidonet 2:100/0@othernet\n"
                                  "ambiguous 100/5 1:100/5@fidonet 2:100/5@fidonet 2:100/5@othernet\n";

// The note on a net/node that is stored `times` times.
std::string ambiguous(const std::string& net_node, int times)
{
    // The count covers the rows stored for the net/node, not the rows that the query printed:
    // 2:100/5 prints two rows and is still noted as stored 3 times.
    return prefix + net_node + " is ambiguous: stored " + std::to_string(times) +
           " times, under different zones or domains\n";
}

// Three, because net 100 stands in fidonet's zones 1 and 2 and in othernet's zone 2. Net/node
// 100/7 is in othernet alone and 100/10 in fidonet's zone 1 alone, so neither gets a note.
const std::string ambiguous_100_0 = ambiguous("100/0", 3);
const std::string ambiguous_100_5 = ambiguous("100/5", 3);

// One in-process run of talvern-query in `directory`.
run_outcome query_in(const std::string& directory, const std::vector<std::string>& arguments)
{
    // Hands run_query over to be called inside the test program, with its two streams caught
    // apart. The QueryProgram tests go through the built binary instead, which is where real
    // streams and exit codes are tested.
    return run_console_in(directory, arguments, run_query);
}

// One command line and what it must give. The tables fill this by position, so the order of the
// fields matters. The exit code is 0 when the request was answered, 1 when something asked for was
// not found, and 2 for bad usage, an unusable file or an output that cannot be written.
struct query_case {
    std::vector<std::string> arguments;
    std::string output;
    std::string errors;
    int exit_code;
};

// Runs the cases in order against one directory that was laid out beforehand. The checks are
// EXPECT, so a failing case does not hide the ones after it, and the trace names the command line
// that failed.
void expect_runs(const std::string& directory, const std::vector<query_case>& cases)
{
    for (const query_case& c : cases) {
        SCOPED_TRACE(joined(c.arguments));
        const run_outcome run = query_in(directory, c.arguments);
        EXPECT_EQ(run.output, c.output);
        EXPECT_EQ(run.errors, c.errors);
        EXPECT_EQ(run.exit_code, c.exit_code);
    }
}

} // namespace

// Pins how an address is split. A missing zone or node reads as 0, so has_zone is what tells 0:0/0
// from an address without a zone. The domain starts after the first '@', is cut at its first dot
// and to eight characters (averylongname becomes averylon), and keeps its case, which the look-up
// ignores later. Leading zeros do not mean octal: 007/010 is 7/10.
TEST(Query, ParsesEachAddressForm)
{
    // Where a row has a domain such as .org, nothing is left before the dot, yet has_domain stays
    // true: the domain was given, even if empty, and that differs from an address with no '@' at
    // all.
    struct {
        const char* text;
        bool has_zone;
        int zone, net, node;
        bool has_domain;
        const char* domain;
    } const cases[] = {
        {"100", false, 0, 100, 0, false, ""},
        {"100/5", false, 0, 100, 5, false, ""},
        {"2:100/5", true, 2, 100, 5, false, ""},
        {"2:100/5@fidonet", true, 2, 100, 5, true, "fidonet"},
        {"2:100/5@FidoNet.org", true, 2, 100, 5, true, "FidoNet"},
        {"2:100/5@averylongname", true, 2, 100, 5, true, "averylon"},
        {"2:100/5@.org", true, 2, 100, 5, true, ""},
        {"-25536:-32768/32767@a@b", true, -25536, -32768, 32767, true, "a@b"},
        {"0:0/0", true, 0, 0, 0, false, ""},
        {"007/010", false, 0, 7, 10, false, ""},
        {"100/5@fidonet", false, 0, 100, 5, true, "fidonet"},
        {"100/5@FidoNet.org", false, 0, 100, 5, true, "FidoNet"},
        {"2:100/5.7", true, 2, 100, 5, false, ""},
        {"100/5.65535@fido.net", false, 0, 100, 5, true, "fido"},
        {"2:100/5.0", true, 2, 100, 5, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        query_address address;
        std::string reason;
        ASSERT_TRUE(parse_address(c.text, &address, &reason)) << reason;
        // The text is kept as typed, with the point and the uncut domain, because the notes quote
        // the address in the user's own words.
        EXPECT_EQ(address.text, c.text);
        EXPECT_EQ(address.has_zone, c.has_zone);
        EXPECT_EQ(address.zone, c.zone);
        EXPECT_EQ(address.net, c.net);
        EXPECT_EQ(address.node, c.node);
        EXPECT_EQ(address.has_domain, c.has_domain);
        EXPECT_EQ(address.domain, c.domain);
    }
}

TEST(Query, ParsesAPointAsItsNode)
{
    struct {
        const char* text;
        bool has_point;
        unsigned point;
        const char* boss;
    } const cases[] = {
        {"2:100/5.7", true, 7, "2:100/5"},
        {"100/5.65535@fido.net", true, 65535, "100/5@fido.net"},
        {"2:100/5.007@FidoNet.org", true, 7, "2:100/5@FidoNet.org"},
        {"2:100/5.0", false, 0, ""},
        {"2:100/5", false, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        query_address address;
        std::string reason;
        ASSERT_TRUE(parse_address(c.text, &address, &reason)) << reason;
        EXPECT_EQ(address.has_point, c.has_point);
        EXPECT_EQ(address.point, c.point);
        // The boss is compared only for an address with a point; for the rest the table makes no
        // demand on it.
        if (c.has_point) {
            EXPECT_EQ(address.boss, c.boss);
        }
    }
}

// Follows each address form through to the rows it selects. A part left out matches anything, so
// 100/5@fidonet gives the rows of both zones, while a net alone means its node 0.
TEST(Query, LooksAddressesUpInEveryForm)
{
    scratch_dir dir;
    build_network(dir);
    // The domain is matched after the parser's cut and without regard to case, so othernetwork
    // becomes othernet and is found. A point is answered for its node with a note first; if the
    // node is missing too, as for 13/27.1@fidonet, the not-found note follows and quotes the
    // address with its point.
    expect_runs(dir.path, {
        {{"100/10"}, "1:100/10@fidonet\n", "", 0},
        {{"2"}, "2:2/0@fidonet\n", "", 0},
        {{"1"}, "1:1/0@fidonet\n", "", 0},
        {{"2:13/26"}, "2:13/26@fidonet\n", "", 0},
        {{"2:13/26@fidonet"}, "2:13/26@fidonet\n", "", 0},
        {{"2:13/26@FIDONET"}, "2:13/26@fidonet\n", "", 0},
        {{"0100/010"}, "1:100/10@fidonet\n", "", 0},
        {{"-25536:-25536/1@far"}, "-25536:-25536/1@far\n", "", 0},
        {{"--", "-25536/1"}, "-25536:-25536/1@far\n", "", 0},
        {{"2:2/5@OtherNet.org"}, "2:2/5@othernet\n", "", 0},
        {{"2:2/5@othernetwork"}, "2:2/5@othernet\n", "", 0},
        {{"100/5@othernet"}, "2:100/5@othernet\n", ambiguous_100_5, 0},
        {{"100/5@fidonet"}, "1:100/5@fidonet\n2:100/5@fidonet\n", ambiguous_100_5, 0},
        {{"100/7@fidonet"}, "",
         prefix + "100/7@fidonet: not found (100/7 is stored only under other zones or domains)\n", 1},
        {{"2:13/26.3"}, "2:13/26@fidonet\n",
         prefix + "2:13/26.3: points are not in the index; answering for its node 2:13/26\n", 0},
        {{"13/27.1@fidonet"}, "",
         prefix + "13/27.1@fidonet: points are not in the index; answering for its node 13/27@fidonet\n" + prefix +
             "13/27.1@fidonet: not found\n",
         1},
    });
}

// The note depends on the net/node alone. 1:100/5 and 2:100/5@othernet each select a single row
// and still bring it, since the same net/node exists elsewhere.
TEST(Query, SaysWhenANetNodeIsAmbiguous)
{
    scratch_dir dir;
    build_network(dir);
    // The three rows in index order, zone 1 first and then fidonet before othernet in zone 2.
    // Asking for 100/5 twice in one run prints them twice and notes the ambiguity twice: repeats
    // are not merged.
    const std::string all_100_5 = "1:100/5@fidonet\n2:100/5@fidonet\n2:100/5@othernet\n";
    expect_runs(dir.path, {
        {{"100/5"}, all_100_5, ambiguous_100_5, 0},
        {{"100"}, "1:100/0@fidonet\n2:100/0@fidonet\n2:100/0@othernet\n", ambiguous_100_0, 0},
        {{"2:100/5"}, "2:100/5@fidonet\n2:100/5@othernet\n", ambiguous_100_5, 0},
        {{"1:100/5"}, "1:100/5@fidonet\n", ambiguous_100_5, 0},
        {{"2:100/5@othernet"}, "2:100/5@othernet\n", ambiguous_100_5, 0},
        {{"100/5", "100/5"}, all_100_5 + all_100_5, ambiguous_100_5 + ambiguous_100_5, 0},
    });
}

// A miss is worded in one of three ways. If the domain has no name record, that is the reason
// given, even where the net/node exists, as for 2:100/7@nonet. Otherwise the note says whether the
// net/node is stored under another zone or domain, or is plainly not found.
TEST(Query, SaysWhichAddressesAreNotFound)
{
    scratch_dir dir;
    build_network(dir);
    // The domain empty has a name record but no rows, so 7:100/0@empty is told of other zones or
    // domains, not of an unknown domain. Where the net/node is stored more than once, the
    // ambiguity note still follows the miss.
    expect_runs(dir.path, {
        {{"5/5"}, "", prefix + "5/5: not found\n", 1},
        {{"100/6"}, "", prefix + "100/6: not found\n", 1},
        {{"-1/0"}, "", prefix + "-1/0: not found\n", 1},
        {{"32767/32767"}, "", prefix + "32767/32767: not found\n", 1},
        {{"1:13/26"}, "", prefix + "1:13/26: not found (13/26 is stored only under other zones or domains)\n", 1},
        {{"2:100/7@fidonet"}, "",
         prefix + "2:100/7@fidonet: not found (100/7 is stored only under other zones or domains)\n", 1},
        {{"2:100/7@nonet"}, "", prefix + "2:100/7@nonet: not found (the index names no domain nonet)\n", 1},
        {{"7:100/0@empty"}, "",
         prefix + "7:100/0@empty: not found (100/0 is stored only under other zones or domains)\n" + ambiguous_100_0,
         1},
        {{"1:100/5@nonet"}, "",
         prefix + "1:100/5@nonet: not found (the index names no domain nonet)\n" + ambiguous_100_5, 1},
        // each address is answered in turn; one miss makes the exit code 1
        {{"100/10", "5/5", "2:2/5@othernet", "100/10"}, "1:100/10@fidonet\n2:2/5@othernet\n1:100/10@fidonet\n",
         prefix + "5/5: not found\n", 1},
    });
}

// Runs the three modes that take a whole index, first on the four-domain network and then on the
// smallest files that are still valid. Giving the same mode twice is not a conflict.
TEST(Query, ListsSummarisesAndChecksAWholeIndex)
{
    scratch_dir dir;
    build_network(dir);
    expect_runs(dir.path, {
        {{"--list"}, network_list, "", 0},
        {{"--stats"}, network_stats, "", 0},
        {{"--check"}, "TALVERN.NOD: sound: 4 domains, 14 rows\n", "", 0},
        {{"--check", "--check"}, "TALVERN.NOD: sound: 4 domains, 14 rows\n", "", 0},
    });

    // These files are made by index_bytes without running talvern, so they can hold shapes that
    // the network above does not have.
    scratch_dir small;
    // The last number of the row is its domain number, counted from 1, so it points at solo. One
    // of each also tests the singular in the --check line: 1 domain, 1 row.
    write_file(small.at("one.nod"), index_bytes({"solo"}, {{3, 4, 5, 1}}));
    // A header with both counts at 0 and nothing after it, 8 bytes in all. That is a sound index:
    // --list prints nothing and exits with 0, while a look-up in it is an ordinary miss with exit
    // code 1.
    write_file(small.at("none.nod"), index_bytes({}, {}));
    expect_runs(small.path, {
        {{"--check", "-f", "one.nod"}, "one.nod: sound: 1 domain, 1 row\n", "", 0},
        {{"--stats", "-f", "one.nod"}, "header 2 0 1 1\nrows 1\ndomains 1\ndomain 1 1 solo\nnets 1\n", "", 0},
        {{"--check", "-f", "none.nod"}, "none.nod: sound: 0 domains, 0 rows\n", "", 0},
        {{"--list", "-f", "none.nod"}, "", "", 0},
        {{"--stats", "-f", "none.nod"}, "header 2 0 0 0\nrows 0\ndomains 0\nnets 0\n", "", 0},
        {{"-f", "none.nod", "1/1"}, "", prefix + "1/1: not found\n", 1},
    });
}

// talvern -q leaves the console quiet, and a test program (or any program
// that runs both in-process) may run talvern-query next: its answer, which
// has no quiet mode, must still go out.
TEST(Query, AnswersWhereAQuietRunLeftTheConsoleQuiet)
{
    scratch_dir dir;
    build_network(dir);
    // The switch stays on across both runs, so that the answer on standard output and the note on
    // standard error are each tried under it.
    set_console_quiet(true);
    const run_outcome list = query_in(dir.path, {"--list"});
    const run_outcome missing = query_in(dir.path, {"7/7"});
    // Put back before the test ends, because the setting belongs to the process and would
    // otherwise carry over into tests that run after this one.
    set_console_quiet(false);
    EXPECT_EQ(list.output, network_list);
    EXPECT_EQ(list.exit_code, 0);
    EXPECT_EQ(missing.errors, prefix + "7/7: not found\n");
    EXPECT_EQ(missing.exit_code, 1);
}

// Tests which file is opened and how a failure to open it is told. The path is quoted in messages
// just as it was given, and a file that cannot be read gives exit code 2, not the 1 of an address
// that is not found.
TEST(Query, ReadsTheFileThatIsNamed)
{
    scratch_dir dir;
    build_network(dir);
    std::filesystem::create_directory(dir.at("sub"));
    // Moving the index away leaves nothing under the default name. A run without -f must then
    // fail, and a run that succeeds can only have read the file that was named.
    std::filesystem::rename(dir.at(index_file_name), dir.at("sub/other.nod"));
    // a pipe with no writer: an open that waited for one would hang the test
    ASSERT_EQ(::mkfifo(dir.at("pipe").c_str(), 0644), 0);
    const std::string found = "1:100/10@fidonet\n";
    const std::string missing = "talvern-query: TALVERN.NOD: cannot read: No such file or directory\n";
    // The last -f counts, and an earlier name is not even tried: missing.nod followed by the real
    // file gives no complaint. Directories, pipes and devices are refused by kind before reading,
    // which matters for /dev/zero, where a read to the end would not finish.
    expect_runs(dir.path, {
        {{"100/10"}, "", missing, 2},
        {{"-f", "sub/other.nod", "100/10"}, found, "", 0},
        {{"-fsub/other.nod", "100/10"}, found, "", 0},
        {{"--file", "sub/other.nod", "100/10"}, found, "", 0},
        {{"--file=sub/other.nod", "100/10"}, found, "", 0},
        {{"100/10", "-f", "sub/other.nod"}, found, "", 0},
        {{"-f", "missing.nod", "-f", "sub/other.nod", "100/10"}, found, "", 0},
        {{"-f", dir.at("sub/other.nod"), "--check"}, dir.at("sub/other.nod") + ": sound: 4 domains, 14 rows\n", "", 0},
        {{"-f", "sub", "100/10"}, "", prefix + "sub: cannot read: Is a directory\n", 2},
        {{"-f", "sub/none.nod", "--list"}, "", prefix + "sub/none.nod: cannot read: No such file or directory\n", 2},
        {{"-f", "pipe", "--check"}, "", prefix + "pipe: cannot read: not a regular file\n", 2},
        {{"-f", "/dev/zero", "100/10"}, "", prefix + "/dev/zero: cannot read: not a regular file\n", 2},
    });
}

// Each case must stop with a usage complaint, nothing on standard output and exit code 2. The last
// case mixes a bad address between two good ones: all addresses are parsed before the first is
// looked up, so the good ones get no answer either.
TEST(Query, RefusesBadUsageBeforeReadingAnyFile)
{
    // no index here: a complaint about the command line must come first
    scratch_dir dir;
    // Given when the shape of an address is wrong, that is, when a part is empty or a zone or
    // domain comes without a node: 1:100 or 100@fidonet. When the shape is right but a part is no
    // number, the complaint quotes that part instead.
    const std::string forms = "expected net, net/node, zone:net/node, net/node@domain or zone:net/node@domain (a "
                              "node with an optional .point)";
    // The quoted part shows where an address is split: at the first slash (1/2/3 leaves '2/3'),
    // the first colon (1:2:3/4 leaves '2:3') and the first dot after the node (5.1.2 leaves
    // '1.2'). A point needs a node, so 100.1 is read whole as a net. Numbers must fit 16 signed
    // bits and points 0 to 65535; a plus sign or a blank is refused, and twenty digits are refused
    // rather than wrapped.
    struct {
        std::vector<std::string> arguments;
        std::string complaint;
    } const cases[] = {
        {{}, "no address given"},
        {{"-f", "x.nod"}, "no address given"},
        {{"--frobnicate"}, "unknown option '--frobnicate'"},
        {{"-x", "1/2"}, "unknown option '-x'"},
        {{"--help=1"}, "option '--help' takes no value"},
        {{"--list", "--stats"}, "only one of --list, --stats and --check may be given"},
        {{"--check", "--list"}, "only one of --list, --stats and --check may be given"},
        {{"--list", "100/5"}, "no address may be given with --list, --stats or --check"},
        {{"100/5", "--stats"}, "no address may be given with --list, --stats or --check"},
        {{"1/2", "-f"}, "option '-f' needs a file name"},
        {{"--file"}, "option '--file' needs a file name"},
        {{"--file=", "1/2"}, "option '--file' needs a file name"},
        {{""}, "bad address '': " + forms},
        {{"/5"}, "bad address '/5': " + forms},
        {{"100/"}, "bad address '100/': " + forms},
        {{"1:100"}, "bad address '1:100': " + forms},
        {{"1:/5"}, "bad address '1:/5': " + forms},
        {{":100/5"}, "bad address ':100/5': " + forms},
        {{"100@fidonet"}, "bad address '100@fidonet': " + forms},
        {{"100/5@"}, "bad address '100/5@': the domain after '@' is missing"},
        {{"1:100/5@"}, "bad address '1:100/5@': the domain after '@' is missing"},
        {{"103/1@fido net"}, "bad address '103/1@fido net': a domain name holds no blank, tab or comma"},
        {{"103/1@fido,net"}, "bad address '103/1@fido,net': a domain name holds no blank, tab or comma"},
        {{"1:100/5."}, "bad address '1:100/5.': '' is not a point number within 0 to 65535"},
        {{"1:100/5.x"}, "bad address '1:100/5.x': 'x' is not a point number within 0 to 65535"},
        {{"1:100/5.65536"}, "bad address '1:100/5.65536': '65536' is not a point number within 0 to 65535"},
        {{"1:100/5.-1"}, "bad address '1:100/5.-1': '-1' is not a point number within 0 to 65535"},
        {{"1:100/5.1.2"}, "bad address '1:100/5.1.2': '1.2' is not a point number within 0 to 65535"},
        {{"1:100/x.1"}, "bad address '1:100/x.1': 'x' is not a number within -32768 to 32767"},
        {{"100.1"}, "bad address '100.1': '100.1' is not a number within -32768 to 32767"},
        {{"--details", "--list"}, "--details goes with addresses, not with --list, --stats or --check"},
        {{"--stats", "-d"}, "--details goes with addresses, not with --list, --stats or --check"},
        {{"-d"}, "no address given"},
        {{"-d", "1/2", "-c"}, "option '-c' needs a file name"},
        {{"--config=", "-d", "1/2"}, "option '--config' needs a file name"},
        {{"32768/1"}, "bad address '32768/1': '32768' is not a number within -32768 to 32767"},
        {{"1/-32769"}, "bad address '1/-32769': '-32769' is not a number within -32768 to 32767"},
        {{"99999999999999999999/1"},
         "bad address '99999999999999999999/1': '99999999999999999999' is not a number within -32768 to 32767"},
        {{"1/2/3"}, "bad address '1/2/3': '2/3' is not a number within -32768 to 32767"},
        {{"1:2:3/4"}, "bad address '1:2:3/4': '2:3' is not a number within -32768 to 32767"},
        {{"x"}, "bad address 'x': 'x' is not a number within -32768 to 32767"},
        {{"-"}, "bad address '-': '-' is not a number within -32768 to 32767"},
        {{"+1/2"}, "bad address '+1/2': '+1' is not a number within -32768 to 32767"},
        {{" 1/2"}, "bad address ' 1/2': ' 1' is not a number within -32768 to 32767"},
        {{"--", "--list"}, "bad address '--list': '--list' is not a number within -32768 to 32767"},
        {{"100/10", "1:2", "5/5"}, "bad address '1:2': " + forms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(joined(c.arguments));
        const run_outcome run = query_in(dir.path, c.arguments);
        EXPECT_EQ(run.output, "");
        // The whole of standard error is compared, so a second complaint, or one about the missing
        // index, would fail the case.
        EXPECT_EQ(run.errors, prefix + c.complaint + "\n" + try_help);
        EXPECT_EQ(run.exit_code, 2);
    }
}

// Options are read from left to right, and the first that settles the run wins. So -V hides the
// unknown option after it, while --list --stats is refused before the --help that follows.
// Addresses are parsed after the options, which is why --help with the bad address 1:2 still
// prints the help.
TEST(Query, HelpAndVersion)
{
    scratch_dir dir;
    // The text is caught from print_usage itself, so the cases below test that the options lead to
    // it, without a second copy of the wording here.
    const std::string help = said_by(print_usage);
    // Only the usage line is fixed word for word. The loop below just asks that each option is
    // mentioned somewhere, so the rest of the help may be reworded freely.
    EXPECT_EQ(help.substr(0, help.find('\n') + 1), "Usage: talvern-query [-f FILE] [-d [-c CONFIG]] ADDRESS...\n");
    for (const char* option : {"-f, --file FILE", "--list", "--stats", "--check", "-h, --help", "-V, --version",
                               "-d, --details", "-c, --config FILE", "Exit status"}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
    const std::string version = std::string("talvern-query (Talvern) ") + talvern_version + "\n";
    expect_runs(dir.path, {
        {{"--help"}, help, "", 0},
        {{"-h"}, help, "", 0},
        {{"--help", "1:2"}, help, "", 0},
        {{"--list", "--stats", "--help"},
         "",
         prefix + "only one of --list, --stats and --check may be given\n" + try_help,
         2},
        {{"--list", "--help"}, help, "", 0},
        {{"--version"}, version, "", 0},
        {{"-V", "--frobnicate"}, version, "", 0},
    });

    // the same version as talvern's own banner
    EXPECT_EQ(version, std::string("talvern-query (Talvern) ") + talvern_version + "\n");
    // The directory has no TALVERN.CFG, so talvern stops at once with code 254, and its output is
    // the banner and the complaint alone.
    const run_outcome talvern = run_talvern(dir.path);
    EXPECT_EQ(talvern.exit_code, 254);
    EXPECT_EQ(talvern.output, banner() + cannot_open_config);
}

// Starts from a good index and spoils one thing at a time, then asks that the message names the
// exact record, offset and value. Records and rows are numbered from 1 in these messages, bytes
// within a name from 0.
TEST(Query, NamesEveryFaultOfABrokenFile)
{
    scratch_dir built;
    build_network(built);
    const std::string good = read_file(built.at(index_file_name));
    // 8 bytes of header, 4 name records of 8 bytes and 14 rows of 8 bytes: 8 + 32 + 112 = 152. The
    // offsets below are valid for this layout only, so the test stops here if the size differs.
    ASSERT_EQ(good.size(), 152u);
    auto patched = [&good](std::size_t offset, const std::string& bytes) { return overwritten(good, offset, bytes); };
    // Row k starts at 40 + 8 * (k - 1), so row 7 is at 88, row 8 at 96 and row 10 at 112. They are
    // 1:100/0, 2:100/0 and 1:100/5, all of fidonet.
    const std::string row_7 = good.substr(88, 8);
    const std::string row_8 = good.substr(96, 8);
    const std::string row_10 = good.substr(112, 8);
    // Name record 2 starts at 8 + 8 = 16 and record 4 at 32. The name padded with nul bytes needs
    // the explicit length 8, or the string would end at the first nul. Row 10 copied to offset 120
    // makes row 11 its repeat. Offset 150 is the last word of row 14 (144 + 6), its domain number,
    // and 5 is one more than the names there are.
    struct {
        const char* id;
        std::string bytes;
        std::string fault;
    } const cases[] = {
        {"an empty file", "", "too short for a header: 0 bytes"},
        {"another format", patched(0, word_bytes(1)), "not a node index: the header begins 1 0, not 2 0"},
        {"cut short", good.substr(0, 100),
         "too short for its header's counts: 100 bytes, where D = 4 and N = 14 take 152"},
        {"a name padded with terminators", patched(16, std::string("other\0\0\0", 8)),
         "name record 2 (offset 16) is not blank-padded: byte 5 is 0x00"},
        {"a name in capitals", patched(32, "Empty   "), "name record 4 (offset 32) is not lower case: byte 0 is 'E'"},
        {"two rows swapped", patched(88, row_8 + row_7),
         "row 8 (offset 96) is out of order: 1:100/0@fidonet after 2:100/0@fidonet"},
        {"a row repeated", patched(120, row_10), "row 11 (offset 120) repeats the row before it: 1:100/5@fidonet"},
        {"a domain number without a name", patched(150, word_bytes(5)),
         "row 14 (offset 144) has domain number 5, which has no name record (D = 4)"},
        {"a trailing Ctrl-Z", good + "\x1a", "1 trailing byte after the 152 bytes that its header counts"},
    };
    // Each broken file goes through all four ways of using an index. --list, --stats and a look-up
    // must refuse it just as --check does, before any row is printed, or a user could get answers
    // from a damaged file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        scratch_dir dir;
        write_file(dir.at(index_file_name), c.bytes);
        // every mode refuses the file with the same words
        for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
                 {"--check"}, {"--list"}, {"--stats"}, {"100/5"}}) {
            SCOPED_TRACE(joined(arguments));
            const run_outcome run = query_in(dir.path, arguments);
            EXPECT_EQ(run.output, "");
            EXPECT_EQ(run.errors, prefix + "TALVERN.NOD: " + c.fault + "\n");
            EXPECT_EQ(run.exit_code, 2);
        }
    }
}

// Repeats a few of the in-process cases on the built talvern-query, to show that its real standard
// output, standard error and exit code carry the same results.
TEST(QueryProgram, ResultsGoToStandardOutputAndNotesToStandardError)
{
    scratch_dir dir;
    build_network(dir);
    struct {
        std::vector<std::string> arguments;
        std::string output;
        std::string errors;
        int exit_code;
    } const cases[] = {
        {{"100/10", "2:100/5"}, "1:100/10@fidonet\n2:100/5@fidonet\n2:100/5@othernet\n", ambiguous_100_5, 0},
        {{"5/5", "1"}, "1:1/0@fidonet\n", prefix + "5/5: not found\n", 1},
        {{"--check"}, "TALVERN.NOD: sound: 4 domains, 14 rows\n", "", 0},
        {{"--list"}, network_list, "", 0},
        {{"--bogus"}, "", prefix + "unknown option '--bogus'\n" + try_help, 2},
        {{"-f", "nothing.nod", "--stats"}, "", prefix + "nothing.nod: cannot read: No such file or directory\n", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(joined(c.arguments));
        const run_outcome run = run_talvern_query(dir.path, c.arguments);
        EXPECT_EQ(run.output, c.output);
        EXPECT_EQ(run.errors, c.errors);
        EXPECT_EQ(run.exit_code, c.exit_code);
    }
}

namespace {

// The built talvern-query run by the shell in `directory` with `words`
// (its arguments and the shell's redirections); its exit code, -1 where a
// signal ended it.
int query_by_shell(const std::string& directory, const std::string& words)
{
    // The paths stand in single quotes, so they may hold blanks but no single quote. With && the
    // program is not started if the cd fails, and the shell's own failure code comes back instead.
    // TALVERN_QUERY_BINARY has to be a string literal, since it is joined to its neighbours by the
    // compiler.
    const std::string command = "cd '" + directory + "' && '" TALVERN_QUERY_BINARY "' " + words;
    // std::system returns a wait status, not an exit code, so it has to be taken apart with
    // WIFEXITED and WEXITSTATUS.
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(QueryProgram, AnOutputThatCannotBeWrittenFailsTheRun)
{
    // On Linux /dev/full refuses each write as a full disk would. Where it does not exist the
    // fault cannot be produced this way, and the test is skipped instead of failed.
    if (!file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    scratch_dir dir;
    build_network(dir);
    // The rows go to the full device while the complaint goes to a file, so it can be read back. A
    // list that was lost on the way must not end with exit code 0.
    EXPECT_EQ(query_by_shell(dir.path, "--list >/dev/full 2>errors"), 2);
    EXPECT_EQ(read_file(dir.at("errors")), prefix + "cannot write the output\n");
}

// A cron job mails both streams as one: each note stands after the rows
// said before it, not ahead of them all.
TEST(QueryProgram, BothStreamsToOneFileKeepTheOrderOfTheLines)
{
    scratch_dir dir;
    build_network(dir);
    // The order of the redirections matters: standard output goes to the file first, then standard
    // error joins it. The C library buffers a stdout that goes to a file but not stderr, so the
    // order of the lines holds only if rows are flushed before a note is written.
    EXPECT_EQ(query_by_shell(dir.path, "100/10 5/5 2:100/5 >both 2>&1"), 1);
    // The ambiguity note stands before the rows of its own address but after the row of 100/10,
    // which was asked for earlier. The exit code is 1 because of 5/5.
    EXPECT_EQ(read_file(dir.at("both")), "1:100/10@fidonet\n" + prefix + "5/5: not found\n" + ambiguous_100_5 +
                                             "2:100/5@fidonet\n2:100/5@othernet\n");
}

// Compiles the example network and holds the reader against the writer in several ways: the list,
// the statistics, talvern's own warnings, a look-up of each row and, last, the bytes of the file.
TEST(QueryExample, TheExampleNetworkReadsBackAsTalvernWroteIt)
{
    scratch_dir dir;
    copy_example_network(dir);
    const run_outcome talvern = run_talvern(dir.path);
    ASSERT_EQ(talvern.exit_code, 0) << talvern.output;

    // The 24 rows run by net, then node, and not by zone or domain, so 39:39 and 99:99 stand
    // before 1:103. Rows that share a net/node are neighbours, such as 1:103/0 and 99:103/0.
    const std::string list = "1:1/0@fidonet\n"
                             "2:2/0@fidonet\n"
                             "1:10/0@fidonet\n"
                             "2:20/0@fidonet\n"
                             "39:39/0@amiganet\n"
                             "99:99/0@testnet\n"
                             "1:103/0@fidonet\n"
                             "99:103/0@testnet\n"
                             "1:103/1@fidonet\n"
                             "99:103/1@testnet\n"
                             "1:103/100@fidonet\n"
                             "1:103/101@fidonet\n"
                             "1:103/102@fidonet\n"
                             "39:170/0@amiganet\n"
                             "39:172/0@amiganet\n"
                             "39:172/1@amiganet\n"
                             "39:172/2@amiganet\n"
                             "2:201/0@fidonet\n"
                             "2:201/38@fidonet\n"
                             "2:201/39@fidonet\n"
                             "1:261/0@fidonet\n"
                             "2:261/0@fidonet\n"
                             "1:261/38@fidonet\n"
                             "2:261/38@fidonet\n";
    const run_outcome listed = query_in(dir.path, {"--list"});
    EXPECT_EQ(listed.output, list);
    EXPECT_EQ(listed.exit_code, 0);

    // 16 + 5 + 3 = 24 rows. The nets are 1, 2, 10, 20, 39, 99, 103, 170, 172, 201 and 261, that is
    // 11: 103 and 261 occur in two zones each and are counted once.
    const run_outcome stats = query_in(dir.path, {"--stats"});
    EXPECT_EQ(stats.output, "header 2 0 24 3\n"
                            "rows 24\n"
                            "domains 3\n"
                            "domain 1 16 fidonet\n"
                            "domain 2 5 amiganet\n"
                            "domain 3 3 testnet\n"
                            "nets 11\n"
                            "ambiguous 103/0 1:103/0@fidonet 99:103/0@testnet\n"
                            "ambiguous 103/1 1:103/1@fidonet 99:103/1@testnet\n"
                            "ambiguous 261/0 1:261/0@fidonet 2:261/0@fidonet\n"
                            "ambiguous 261/38 1:261/38@fidonet 2:261/38@fidonet\n");

    // talvern's per-domain summary and its warnings agree with the reader
    EXPECT_EQ(talvern.output, opening_lines() + example_network_report());
    // Reads talvern's report line by line and turns each warning about a repeated net/node into
    // two checks on the reader, so the two programs must agree on which addresses clash and in
    // which order.
    std::istringstream report(talvern.output);
    std::string line;
    int warnings = 0;
    while (std::getline(report, line)) {
        const std::string marker = "Non-unique net/node:  ";
        // Searching backwards from position 0 can match only at the start of the line, so this
        // skips lines that do not begin with the marker.
        if (line.rfind(marker, 0) != 0) continue;
        ++warnings;
        std::istringstream pair(line.substr(marker.size()));
        std::string first;
        std::string second;
        pair >> first >> second;
        SCOPED_TRACE(line);
        // Takes what stands between the colon and the '@'. In 1:103/0@fidonet the colon is at 1
        // and the '@' at 7, so 7 - 1 - 1 = 5 characters from position 2 give 103/0.
        const std::string net_node = first.substr(first.find(':') + 1, first.find('@') - first.find(':') - 1);
        EXPECT_NE(stats.output.find("ambiguous " + net_node + " " + first + " " + second + "\n"), std::string::npos);
        // the stored row first, then the one that met it
        const run_outcome looked_up = query_in(dir.path, {net_node});
        EXPECT_EQ(looked_up.output, first + "\n" + second + "\n");
        // Two warning addresses mean a count of 2 in the note; a net/node stored three times would
        // bring a different text here.
        EXPECT_EQ(looked_up.errors, ambiguous(net_node, 2));
    }
    // Without this count the loop would pass with nothing checked if the wording of the warning
    // changed. The four are 103/0, 103/1, 261/0 and 261/38.
    EXPECT_EQ(warnings, 4);

    // every row, asked for by its full address, is found as itself
    std::istringstream rows(list);
    std::vector<std::string> addresses;
    while (std::getline(rows, line)) addresses.push_back(line);
    // A full address must select its own row and no other, even where the net/node is ambiguous.
    // Standard error is not compared, because eight of these addresses rightly bring the ambiguity
    // note.
    for (const std::string& address : addresses) {
        SCOPED_TRACE(address);
        const run_outcome run = query_in(dir.path, {address});
        EXPECT_EQ(run.output, address + "\n");
        EXPECT_EQ(run.exit_code, 0);
    }

    // and the rows the reader saw, written again, are the file to the byte
    node_index_image image;
    // Receives the reason if the load fails, so that the assertion below can print it.
    std::string fault;
    ASSERT_TRUE(load_node_index(dir.at(index_file_name).c_str(), &image, &fault)) << fault;
    // Compares whole files, so a name, a row, the padding or the order that the reader took in
    // wrongly would show up here even if the printed list looked right.
    EXPECT_EQ(index_bytes(image.names, image.rows), read_file(dir.at(index_file_name)));
    EXPECT_EQ(query_in(dir.path, {"--check"}).output, "TALVERN.NOD: sound: 3 domains, 24 rows\n");
}

namespace {

// One row's --details block, as talvern-query prints it.
// `connect`: the ways to reach the system, under the flags.
std::string details_block(const std::string& address, const std::string& keyword, const std::string& system,
                          const std::string& location, const std::string& sysop, const std::string& phone,
                          const std::string& speed, const std::string& flags, const std::string& line,
                          const std::vector<std::string>& connect = {})
{
    // The ways to reach a system are lines of their own between flags and line. With no ways given
    // the block has no connect line at all.
    std::string ways;
    for (const std::string& way : connect) ways += "connect   " + way + "\n";
    // Labels are padded to ten columns. Apart from connect, a field is printed even if the list
    // line lacks it, so an empty argument leaves the label and its blanks with nothing after them.
    return "address   " + address + "\n" + "keyword   " + keyword + "\n" + "system    " + system + "\n" +
           "location  " + location + "\n" + "sysop     " + sysop + "\n" + "phone     " + phone + "\n" +
           "speed     " + speed + "\n" + "flags     " + flags + "\n" + ways + "line      " + line + "\n";
}

// Comes after the program's prefix and the row's full address. It does not change the exit code:
// the address itself was found in the index, and only its details are missing.
const std::string changed_note =
    ": no line of the node lists gives this row now; they have changed since the index was written\n";

} // namespace

// Ties each row back to the line it was made from. Underscores in the list become blanks, a line
// that begins with a comma has the keyword none, and a system that carries IBN without a usable
// host name is shown as binkp, address unknown.
TEST(QueryDetails, TheExampleNetworkSaysWhoEachSystemIs)
{
    scratch_dir dir;
    copy_example_network(dir);
    ASSERT_EQ(run_talvern(dir.path).exit_code, 0);
    const std::string zone_1 = details_block("1:1/0@fidonet", "Zone", "North America", "Toronto ON", "Ann Example",
                                             "1-416-555-0100", "33600", "CM,XA,IBN", "NODELIST.352 line 4",
                                             {"binkp, address unknown"});
    const std::string region_10 = details_block("1:10/0@fidonet", "Region", "Western Region", "Vancouver BC",
                                                "Bob Example", "1-604-555-0110", "33600", "CM,IBN",
                                                "NODELIST.352 line 5", {"binkp, address unknown"});
    const std::string host_103 = details_block("1:103/0@fidonet", "Host", "Pacific Net", "Vancouver BC",
                                               "Carol Example", "1-604-555-0120", "33600", "CM,IBN",
                                               "NODELIST.352 line 6", {"binkp, address unknown"});
    // No Internet flag, so no connect line is expected, not even one that says the address is
    // unknown. The same holds for the Pvt and Down entries below.
    const std::string test_host = details_block("99:103/0@testnet", "Host", "Test Host", "Anywhere", "Tom Example",
                                                "-Unpublished-", "300", "MO", "TESTNET.TXT line 3");
    const std::string harbour = details_block("1:103/1@fidonet", "none", "Harbour BBS", "Vancouver BC", "Dan Example",
                                              "1-604-555-0130", "33600", "CM,IBN", "NODELIST.352 line 7",
                                              {"binkp, address unknown"});
    const std::string hub = details_block("1:103/100@fidonet", "Hub", "Pacific Hub", "Burnaby BC", "Eve Example",
                                          "1-604-555-0140", "33600", "CM,IBN", "NODELIST.352 line 8",
                                          {"binkp, address unknown"});
    const std::string pvt = details_block("1:103/102@fidonet", "Pvt", "Private Point", "Surrey BC", "Gus Example",
                                          "-Unpublished-", "300", "MO", "NODELIST.352 line 10");
    const std::string down = details_block("2:201/39@fidonet", "Down", "Closed for winter", "Kiruna", "Ned Example",
                                           "46-980-555-0140", "300", "MO", "NODELIST.352 line 18");
    const std::string riga = details_block("2:261/38@fidonet", "none", "Amber Coast", "Riga", "Pia Example",
                                           "371-555-0160", "33600", "CM,IBN", "NODELIST.352 line 20",
                                           {"binkp, address unknown"});
    const std::string workbench = details_block("39:172/1@amiganet", "none", "Workbench", "Berlin", "Sven Example",
                                                "49-30-555-0130", "33600", "CM", "AMIGA.LST line 5");
    const std::string ambiguous_103_0 = ambiguous("103/0", 2);
    const std::string ambiguous_103_1 = ambiguous("103/1", 2);
    // Blocks come in the order of the arguments, and in index order for an address with several
    // rows. The blank line stands between two blocks, not after each: the miss 5/5 before 2:261/38
    // leaves no blank line at the top, but does set the exit code to 1.
    expect_runs(dir.path, {
        {{"-d", "1", "10"}, zone_1 + "\n" + region_10, "", 0},
        {{"--details", "103"}, host_103 + "\n" + test_host, ambiguous_103_0, 0},
        {{"103/102", "-d", "2:201/39", "103/100"}, pvt + "\n" + down + "\n" + hub, "", 0},
        {{"-d", "261/38@fidonet"}, details_block("1:261/38@fidonet", "none", "Lakeside", "Toronto ON", "Ida Example",
                                                 "1-416-555-0160", "33600", "CM,IBN", "NODELIST.352 line 12",
                                                 {"binkp, address unknown"}) +
                                       "\n" + riga,
         ambiguous("261/38", 2), 0},
        {{"-d", "172/1@AmigaNet.org"}, workbench, "", 0},
        {{"-d", "1:103/1.5"}, harbour,
         prefix + "1:103/1.5: points are not in the index; answering for its node 1:103/1\n" + ambiguous_103_1, 0},
        {{"-d", "5/5", "2:261/38"}, riga, prefix + "5/5: not found\n" + ambiguous("261/38", 2), 1},
    });
}

TEST(QueryDetails, TheRealListOf2014)
{
    // The same expectations are applied to both folders, so line ends must affect neither the
    // fields nor the line numbers.
    for (const char* folder : {"/fidonet-2014-122", "/fidonet-2014-122-crlf"}) {
        const std::string list = std::string(TALVERN_SHARED_DATA) + folder + "/NODELIST.122";
        // GTEST_SKIP returns from the whole test, so if the first folder is absent the second is
        // not tried either.
        if (!file_exists(list)) GTEST_SKIP() << list << " is not present";
        SCOPED_TRACE(folder);
        scratch_dir dir;
        write_file(dir.at("NODELIST.122"), read_file(list));
        // The 1 is just the zone for lines before the first Zone line. The list's own Zone lines
        // take over from there, which is why rows of zones 2 and 4 are found below.
        write_file(dir.at("TALVERN.CFG"), "DOMAIN------>fidonet 1 NODELIST\r\n");
        ASSERT_EQ(run_talvern(dir.path).exit_code, 0);
        // Shows where a binkp address may come from: the INA flag together with a bare IBN, or a
        // host name inside IBN itself. Port 24554 is filled in when none is written. With IBN and
        // no host name anywhere, the way is listed without an address.
        expect_runs(dir.path, {
            {{"-d", "2:201/111", "2:203/2@fidonet"},
             details_block("2:201/111@fidonet", "none", "Capital City", "Haninge", "Christer Jonson", "46-8-53043088",
                           "9600", "V90C,CM,XX,INA:bejo.dyndns.org,IBN", "NODELIST.122 line 208",
                           {"binkp bejo.dyndns.org 24554"}) +
                 "\n" +
                 details_block("2:203/2@fidonet", "Hold", "West Net IP", "Sweden", "Bjorn Felten", "-Unpublished-",
                               "300", "CM,IBN,INA:felten.yi.org", "NODELIST.122 line 231",
                               {"binkp felten.yi.org 24554"}),
             "", 0},
            {{"-d", "2"},
             details_block("2:2/0@fidonet", "Zone", "Eur (122)", "B", "Ward Dossche", "32-3-4480880", "33600",
                           "V34,VFC,ICM,XX,IEM,ITX,IBN,TXH", "NODELIST.122 line 198", {"binkp, address unknown"}),
             "", 0},
            {{"-d", "904/13"},
             details_block("4:904/13@fidonet", "none", "X/Change BBS", "Rosario SF", "Damian Kleiman", "000-0-0-0-0",
                           "300", "ICM,IBN:osionline.com.ar", "NODELIST.122 line 3134",
                           {"binkp osionline.com.ar 24554"}),
             "", 0},
        });
    }
}

// A list read by talvern's own line rules: the row a line makes is the row
// it is shown for, however the line is written.
TEST(QueryDetails, EveryRowFindsTheLineThatMadeIt)
{
    scratch_dir dir;
    write_file(dir.at("TALVERN.CFG"), "DOMAIN------>abc 5 LIST.TXT\r\n");
    const std::string long_line = ",7,Long," + std::string(255 - 8, 'x') + ",9,Continued_Here";
    write_file(dir.at("LIST.TXT"), ";A no header\r\n"         // 1
                                   ",3,Before_Any_Zone\r\n"   // 2: 5:5/3
                                   "zone,6,Six\r\n"            // 3: 6:6/0
                                   "HOST,60,H\r\n"             // 4: 6:60/0
                                   "Hub,+4,Signed\r\n"         // 5: 6:60/4
                                   "12abc,Trailing\r\n"        // 6: 6:60/12, the number where the keyword stands
                                   "Zone\t2,3,Word\r\n"        // 7: a node, 6:60/3 (Zone\t2 is one word)
                                   ",4,Again\r\n"              // 8: a repeat of 6:60/4, dropped
                                   "   \r\n"                   // 9
                                   + long_line + "\r\n"        // 10: 6:60/7, and its continuation 6:60/9
                                   "Down,8,Cut\x1a,junk\r\n");  // 11: 6:60/8, the text ends at the Ctrl-Z
    ASSERT_EQ(run_talvern(dir.path).exit_code, 0);
    const run_outcome listed = query_in(dir.path, {"--list"});
    // Nine rows from eleven lines: the comment, the blank line and the repeat give none, and the
    // long line gives two.
    EXPECT_EQ(listed.output, "5:5/3@abc\n6:6/0@abc\n6:60/0@abc\n6:60/3@abc\n6:60/4@abc\n6:60/7@abc\n6:60/8@abc\n"
                             "6:60/9@abc\n6:60/12@abc\n");
    expect_runs(dir.path, {
        {{"-d", "5/3"},
         details_block("5:5/3@abc", "none", "Before Any Zone", "", "", "", "", "", "LIST.TXT line 2"), "", 0},
        {{"-d", "6"}, details_block("6:6/0@abc", "Zone", "Six", "", "", "", "", "", "LIST.TXT line 3"), "", 0},
        {{"-d", "60"}, details_block("6:60/0@abc", "Host", "H", "", "", "", "", "", "LIST.TXT line 4"), "", 0},
        {{"-d", "60/3"}, details_block("6:60/3@abc", "Zone\t2", "Word", "", "", "", "", "", "LIST.TXT line 7"), "", 0},
        {{"-d", "60/4"}, details_block("6:60/4@abc", "Hub", "Signed", "", "", "", "", "", "LIST.TXT line 5"), "", 0},
        {{"-d", "60/12"}, details_block("6:60/12@abc", "none", "Trailing", "", "", "", "", "", "LIST.TXT line 6"), "",
         0},
        {{"-d", "60/7"},
         details_block("6:60/7@abc", "none", "Long", std::string(255 - 8, 'x'), "", "", "", "", "LIST.TXT line 10"),
         "", 0},
        {{"-d", "60/9"}, details_block("6:60/9@abc", "none", "Continued Here", "", "", "", "", "", "LIST.TXT line 10"),
         "", 0},
        {{"-d", "60/8"}, details_block("6:60/8@abc", "Down", "Cut", "", "", "", "", "", "LIST.TXT line 11"), "", 0},
    });
}

// A nul byte, which talvern reads past as any other byte that ends no line:
// the line is shown whole, and the lines after it keep their numbers.
TEST(QueryDetails, ANulByteEndsNoLine)
{
    scratch_dir dir;
    write_file(dir.at("TALVERN.CFG"), "DOMAIN------>abc 1 LIST.TXT\n");
    // An array rather than a string built from a literal, because such a string would end at the
    // nul byte inside it.
    const char list[] = "Zone,1,Z\n"             // 1
                        ",5,Nul\0Inside,Here\n"  // 2
                        ",6,After_The_Nul\n";     // 3
    // sizeof counts the terminator that the compiler adds, so one byte is taken off; the nul in
    // the middle of the text is kept.
    write_file(dir.at("LIST.TXT"), std::string(list, sizeof list - 1));
    ASSERT_EQ(run_talvern(dir.path).exit_code, 0);
    expect_runs(dir.path, {
        {{"-d", "1/5"}, details_block("1:1/5@abc", "none", "Nul\\x00Inside", "Here", "", "", "", "", "LIST.TXT line 2"),
         "", 0},
        {{"-d", "1/6"}, details_block("1:1/6@abc", "none", "After The Nul", "", "", "", "", "", "LIST.TXT line 3"), "",
         0},
    });
}

// A list comes from outside, and talvern passes its fields over unread: a
// control character in one is shown, not sent to the terminal, where it
// could clear the screen, set the window's title or overwrite a field shown
// before it. A tab and the bytes above 127 (a list's own code page) stay.
TEST(QueryDetails, ControlCharactersAreShownNotObeyed)
{
    scratch_dir dir;
    write_file(dir.at("TALVERN.CFG"), "DOMAIN------>abc 1 LIST.TXT\n");
    // Spreads control bytes over the keyword and the fields from system to flags. Of the two
    // carriage returns that end the line of node 8, one belongs to the line end, and the other is
    // part of the last field and must be shown.
    write_file(dir.at("LIST.TXT"), "Zone,1,Z\n"
                                   ",7,Evil\x1b[2J\x1b]0;title\x07,Place\rFake,S\bOp,1-2\x1b[A,300\x0c,CM\x1b[K\n"
                                   ",8,Del\x7f,Tab\tKept,Ok\r\r\n"
                                   "Hub\x01,9,Malm\xf6\n");
    ASSERT_EQ(run_talvern(dir.path).exit_code, 0);
    // Each control byte is expected as a backslash, an x and two hexadecimal digits: \b becomes
    // \x08 and the delete byte \x7f. The tab in Tab Kept and the byte 0xf6 come through as they
    // are.
    expect_runs(dir.path, {
        {{"-d", "1/7"},
         details_block("1:1/7@abc", "none", "Evil\\x1b[2J\\x1b]0;title\\x07", "Place\\x0dFake", "S\\x08Op",
                       "1-2\\x1b[A", "300\\x0c", "CM\\x1b[K", "LIST.TXT line 2"),
         "", 0},
        {{"-d", "1/8"}, details_block("1:1/8@abc", "none", "Del\\x7f", "Tab\tKept", "Ok\\x0d", "", "", "", "LIST.TXT line 3"),
         "", 0},
        {{"-d", "1/9"}, details_block("1:1/9@abc", "Hub\\x01", "Malm\xf6", "", "", "", "", "", "LIST.TXT line 4"), "", 0},
    });
}

TEST(QueryDetails, ListsChangedAfterTheCompile)
{
    scratch_dir dir;
    write_file(dir.at("TALVERN.CFG"), "DOMAIN------>fidonet 1 NODELIST\nDOMAIN------>other 2 OTHER.LST\n");
    write_file(dir.at("NODELIST.001"), "Zone,1,Z\nHost,100,H\n,5,Five\n,6,Six\n");
    write_file(dir.at("OTHER.LST"), ",1,One\n");
    // The index is fixed here, before the lists are changed below. From now on the rows come from
    // the index and the details from whatever lists are found.
    ASSERT_EQ(run_talvern(dir.path).exit_code, 0);

    // a newer member of the series: node 6 gone, node 5 renamed and moved
    // down a line; the other list gone altogether
    write_file(dir.at("NODELIST.002"), "Zone,1,Z\nHost,100,H\n,7,Seven\n,5,Five_Renamed\n");
    std::filesystem::remove(dir.at("OTHER.LST"));
    // NODELIST.002 is read now instead of 001, so 100/5 gets its new name and line number. Node 7
    // is in the new list but not in the index and does not appear. Rows without a line keep just
    // their address in the output, and the exit code stays 0 because all three are in the index.
    expect_runs(dir.path, {
        {{"-d", "100/5", "100/6", "2/1"},
         details_block("1:100/5@fidonet", "none", "Five Renamed", "", "", "", "", "", "NODELIST.002 line 4") +
             "\naddress   1:100/6@fidonet\n\naddress   2:2/1@other\n",
         prefix + "OTHER.LST: the node list cannot be opened now\n" + prefix + "1:100/6@fidonet" + changed_note +
             prefix + "2:2/1@other" + changed_note,
         0},
    });

    // a line talvern would now refuse ends the reading of its list there
    write_file(dir.at("NODELIST.002"), "Zone,1,Z\nHost,100,H\n,0,Bad\n,5,Five\n");
    // Node 0 on an ordinary line is refused, so node 5 on the next line is not reached and its row
    // counts as changed. The note on OTHER.LST shows that the lists of all domains are read, not
    // just that of the domain asked for.
    expect_runs(dir.path, {
        {{"-d", "1:100/5@fidonet"}, "address   1:100/5@fidonet\n",
         prefix + "NODELIST.002 line 3: talvern would refuse this line now; the rest of the list is not read\n" +
             prefix + "OTHER.LST: the node list cannot be opened now\n" + prefix + "1:100/5@fidonet" + changed_note,
         0},
    });
}

TEST(QueryDetails, AListsNameInANoteIsShownSafely)
{
    scratch_dir dir;
    // The escape bytes are really part of the file's name on disk and in the configuration, so
    // talvern can compile the list under it.
    const std::string evil = "EVIL\x1b[2J.LST";
    write_file(dir.at("TALVERN.CFG"), "DOMAIN------>fidonet 1 " + evil + "\n");
    write_file(dir.at(evil), "Zone,1,Z\nHost,100,H\n,5,Five\n");
    ASSERT_EQ(run_talvern(dir.path).exit_code, 0);
    // Removed after the compile, so that the look-up has to name the file in a note, which is the
    // place where the raw bytes could reach the terminal.
    std::filesystem::remove(dir.at(evil));
    expect_runs(dir.path, {
        {{"-d", "100/5"}, "address   1:100/5@fidonet\n",
         prefix + "EVIL\\x1b[2J.LST: the node list cannot be opened now\n" + prefix + "1:100/5@fidonet" + changed_note,
         0},
    });
}

// Tests where --details looks for its configuration and how relative list names are resolved. By
// default it is TALVERN.CFG in the directory of the index given with -f, not in the working
// directory, which has none here.
TEST(QueryDetails, TheConfigurationBesideTheIndexOrNamed)
{
    scratch_dir dir;
    std::filesystem::create_directories(dir.at("spool/lists"));
    write_file(dir.at("spool/TALVERN.CFG"), "DOMAIN------>abc 1 lists/NL\n");
    write_file(dir.at("spool/lists/NL.010"), ",1,Spool_Node\n");
    run_options options;
    // The index and the lists stay together under spool, one level below the directory in which
    // the queries run.
    options.arguments = {"-C", "spool", "-q"};
    ASSERT_EQ(run_talvern(dir.path, options).exit_code, 0);
    // a configuration elsewhere, whose relative list is taken from its own directory
    std::filesystem::create_directories(dir.at("other/lists"));
    // Gives the same address 1:1/1@abc another system name, so the output shows which of the two
    // configurations was used.
    write_file(dir.at("other/setup.cfg"), "DOMAIN------>abc 1 lists/NL.001\n");
    write_file(dir.at("other/lists/NL.001"), ",1,Other_Node\n");
    // An open that waited for a writer would hang on this pipe, so the configuration must be
    // refused by its kind, as the index file is.
    ASSERT_EQ(::mkfifo(dir.at("other/pipe.cfg").c_str(), 0644), 0);

    // The list's name is shown with the configuration's directory before it, in the form the user
    // gave: a relative -f gives spool/lists/NL.010, an absolute one gives the absolute path.
    const std::string spool_node =
        details_block("1:1/1@abc", "none", "Spool Node", "", "", "", "", "", "spool/lists/NL.010 line 1");
    // A configuration that cannot be opened ends the run with code 2 and without the usage hint,
    // since the command line itself was in order.
    expect_runs(dir.path, {
        {{"-f", "spool/TALVERN.NOD", "-d", "1/1"}, spool_node, "", 0},
        {{"-f", dir.at("spool/TALVERN.NOD"), "-d", "1/1"},
         details_block("1:1/1@abc", "none", "Spool Node", "", "", "", "", "", dir.at("spool/lists/NL.010") + " line 1"),
         "", 0},
        {{"-f", "spool/TALVERN.NOD", "-d", "-c", "other/setup.cfg", "1/1"},
         details_block("1:1/1@abc", "none", "Other Node", "", "", "", "", "", "other/lists/NL.001 line 1"), "", 0},
        {{"-f", "spool/TALVERN.NOD", "-d", "--config=other/none.cfg", "1/1"}, "",
         prefix + "other/none.cfg: cannot open the configuration: No such file or directory\n", 2},
        {{"-f", "spool/TALVERN.NOD", "-d", "-cother", "1/1"}, "",
         prefix + "other: cannot open the configuration: not a regular file\n", 2},
        {{"-f", "spool/TALVERN.NOD", "-d", "-c", "other/pipe.cfg", "1/1"}, "",
         prefix + "other/pipe.cfg: cannot open the configuration: not a regular file\n", 2},
        // without --details no configuration is read; with it, one that
        // cannot be opened is refused before any address is looked up
        {{"-f", "spool/TALVERN.NOD", "-c", "other/none.cfg", "1/1"}, "1:1/1@abc\n", "", 0},
        {{"-f", "spool/TALVERN.NOD", "-d", "-c", "other/none.cfg", "5/5", "1/1"}, "",
         prefix + "other/none.cfg: cannot open the configuration: No such file or directory\n", 2},
    });

    // the built program: the fields on standard output, the notes on standard error
    const run_outcome run = run_talvern_query(dir.path, {"-f", "spool/TALVERN.NOD", "-d", "1/1.4", "9/9"});
    // The node is found for 1/1.4, so its block is printed although 9/9 is missing. The miss alone
    // makes the exit code 1.
    EXPECT_EQ(run.output, spool_node);
    EXPECT_EQ(run.errors, prefix + "1/1.4: points are not in the index; answering for its node 1/1\n" + prefix +
                              "9/9: not found\n");
    EXPECT_EQ(run.exit_code, 1);
}

// The command line as getopt_long reads it: clusters and abbreviations, the
// new options' complaints, and a negative net after an option that takes a
// value.
TEST(Query, ReadsTheCommandLineAsGetoptLongDoes)
{
    scratch_dir dir;
    build_network(dir);
    // An abbreviation works if just one option fits: --lis is --list, but --s could be --stats,
    // --sysop or --system, and --con could be --config or --connect. In the cluster -dx the d is
    // accepted and the x alone is named. A value that looks like a negative net belongs to the
    // option before it, so -f -5/3 names a file, while -25536/1 on its own is an address.
    expect_runs(
        dir.path,
        {
            {{"--lis"}, network_list, "", 0},
            {{"--li", "--che"}, "", prefix + "only one of --list, --stats and --check may be given\n" + try_help, 2},
            {{"--s"}, "", prefix + "ambiguous option '--s'\n" + try_help, 2},
            {{"--con", "1/2"}, "", prefix + "ambiguous option '--con'\n" + try_help, 2},
            {{"--connect=1", "1/2"}, "", prefix + "option '--connect' takes no value\n" + try_help, 2},
            {{"-dx", "1/2"}, "", prefix + "unknown option '-x'\n" + try_help, 2},
            {{"--sysop"}, "", prefix + "option '--sysop' needs a name\n" + try_help, 2},
            {{"-s"}, "", prefix + "option '-s' needs a name\n" + try_help, 2},
            {{"--system="}, "", prefix + "option '--system' needs a name\n" + try_help, 2},
            {{"-S", ""}, "", prefix + "option '-S' needs a name\n" + try_help, 2},
            {{"--sysop", "x", "1/2"}, "", prefix + "no address may be given with --sysop or --system\n" + try_help, 2},
            {{"--sysop", "x", "--list"},
             "",
             prefix + "--sysop and --system cannot be given with --list, --stats or --check\n" + try_help,
             2},
            {{"-i", "--sysop", "x"},
             "",
             prefix + "--connect goes with addresses, not with --sysop or --system\n" + try_help,
             2},
            {{"--connect", "--stats"},
             "",
             prefix + "--connect goes with addresses, not with --list, --stats or --check\n" + try_help,
             2},
            {{"-i"}, "", prefix + "no address given\n" + try_help, 2},
            // a file name that begins like a negative net is still the option's value
            {{"-f", "-5/3", "1/2"}, "", prefix + "-5/3: cannot read: No such file or directory\n", 2},
            {{"--", "-25536/1", "100/10"}, "-25536:-25536/1@far\n1:100/10@fidonet\n", "", 0},
            {{"-25536/1", "-f", "TALVERN.NOD", "100/10"}, "-25536:-25536/1@far\n1:100/10@fidonet\n", "", 0},
        });
}

namespace {

// A network whose lines carry the Internet flags in their usual forms.
void lay_out_internet_network(const scratch_dir& dir)
{
    write_file(dir.at("TALVERN.CFG"), "DOMAIN------>fidonet 2 NODELIST\r\n");
    write_file(dir.at("NODELIST.122"),
               ";A Test Nodelist for Friday, May 2, 2014 -- Day number 122 : 00000\r\n"
               "Zone,2,Europe,Somewhere,Zone_Sysop,-Unpublished-,300,CM\r\n"
               "Host,5020,Moscow_Net,Moscow,Net_Host,-Unpublished-,300,CM,INA:fido.example.net,IBN,IBN:12345\r\n"
               ",545,fido.example.com,Moscow,Alexey_Vissarionov,-Unpublished-,300,CM,IBN,ITN:2323\r\n"
               ",9999,Dual,Place,Some_Sysop,-Unpublished-,300,INA:192.0.2.123,INA:[2001:DB8:F1D0::2:5020:9999],IBN\r\n"
               ",1,Broken,Place,Bad_Flags,-Unpublished-,300,IBN::1,INA:a\x1b[2Jb,IFC:fido.example.org\r\n"
               ",2,Phone_Only,Place,Plain_Sysop,7-095-555-0100,33600,CM,V34\r\n");
    ASSERT_EQ(run_talvern(dir.path).exit_code, 0);
}

} // namespace

// One line per way, with the address, the protocol, the host and the port. A flag that cannot be
// used is left out with a note, and the remaining ways are still given.
TEST(QueryConnect, OneLinePerWayMostDirectFirst)
{
    scratch_dir dir;
    lay_out_internet_network(dir);
    // 5020/0 has IBN and IBN:12345 with one INA host, which makes two binkp ways, the default port
    // 24554 and 12345. Node 545 has no INA, and its system name serves as the host. Node 9999 has
    // two INA flags and so two lines, the IPv6 address without its brackets. Node 5020/2 has none
    // and says so with exit code 0, as the address itself was found.
    expect_runs(dir.path, {
        {{"--connect", "5020"},
         "2:5020/0@fidonet binkp fido.example.net 24554\n2:5020/0@fidonet binkp fido.example.net 12345\n", "", 0},
        {{"-i", "5020/545"},
         "2:5020/545@fidonet binkp fido.example.com 24554\n2:5020/545@fidonet telnet fido.example.com 2323\n", "", 0},
        {{"-i", "2:5020/9999", "5020/2"},
         "2:5020/9999@fidonet binkp 192.0.2.123 24554\n2:5020/9999@fidonet binkp 2001:DB8:F1D0::2:5020:9999 24554\n"
         "2:5020/2@fidonet no Internet address in the node list\n",
         "", 0},
        {{"-i", "5020/1"}, "2:5020/1@fidonet ifcico fido.example.org 60179\n",
         prefix + "2:5020/1@fidonet: IBN::1 left out: no address before the port\n" + prefix +
             "2:5020/1@fidonet: INA:a\\x1b[2Jb left out: a host name that holds a control byte (\\x1b)\n",
         0},
        {{"-i", "5020/3", "5020/545.1"},
         "2:5020/545@fidonet binkp fido.example.com 24554\n2:5020/545@fidonet telnet fido.example.com 2323\n",
         prefix + "5020/3: not found\n" + prefix +
             "5020/545.1: points are not in the index; answering for its node 5020/545\n",
         1},
        // the configuration is opened before anything is looked up
        {{"-i", "-c", "none.cfg", "5020/545"}, "",
         prefix + "none.cfg: cannot open the configuration: No such file or directory\n", 2},
        // --details shows the same ways under the flags
        {{"-d", "-i", "5020/545"},
         details_block("2:5020/545@fidonet", "none", "fido.example.com", "Moscow", "Alexey Vissarionov",
                       "-Unpublished-", "300", "CM,IBN,ITN:2323", "NODELIST.122 line 4",
                       {"binkp fido.example.com 24554", "telnet fido.example.com 2323"}),
         "", 0},
    });
}

TEST(QueryConnect, TheRealListOf2014)
{
    const std::string list = std::string(TALVERN_SHARED_DATA) + "/fidonet-2014-122/NODELIST.122";
    // The list is outside test data that may not be installed, so its absence skips the test
    // instead of failing it.
    if (!file_exists(list)) GTEST_SKIP() << list << " is not present";
    scratch_dir dir;
    write_file(dir.at("NODELIST.122"), read_file(list));
    write_file(dir.at("TALVERN.CFG"), "DOMAIN------>fidonet 1 NODELIST\r\n");
    ASSERT_EQ(run_talvern(dir.path).exit_code, 0);
    // Gives the addresses of four rows in one run, each on a line of its own with no blank line
    // between, in the order asked. The last has a binkp flag but no host name.
    expect_runs(dir.path, {
        {{"-i", "2:201/111", "2:203/2", "4:904/13", "2"},
         "2:201/111@fidonet binkp bejo.dyndns.org 24554\n2:203/2@fidonet binkp felten.yi.org 24554\n"
         "4:904/13@fidonet binkp osionline.com.ar 24554\n2:2/0@fidonet binkp, address unknown\n",
         "", 0},
    });
}

// Searches the node lists themselves, not the index, and prints a details block for each line that
// matches, in list order. No match gives exit code 1 with the search text quoted, control bytes
// shown as in other notes.
TEST(QueryByName, FindsTheSysopOrTheSystemByAnyPartOfTheName)
{
    scratch_dir dir;
    lay_out_internet_network(dir);
    const std::string alexey =
        details_block("2:5020/545@fidonet", "none", "fido.example.com", "Moscow", "Alexey Vissarionov",
                      "-Unpublished-", "300", "CM,IBN,ITN:2323", "NODELIST.122 line 4",
                      {"binkp fido.example.com 24554", "telnet fido.example.com 2323"});
    const std::string plain = details_block("2:5020/2@fidonet", "none", "Phone Only", "Place", "Plain Sysop",
                                            "7-095-555-0100", "33600", "CM,V34", "NODELIST.122 line 7");
    const std::string zone = details_block("2:2/0@fidonet", "Zone", "Europe", "Somewhere", "Zone Sysop",
                                           "-Unpublished-", "300", "CM", "NODELIST.122 line 2");
    expect_runs(dir.path, {
        {{"--sysop", "Alexey Vissarionov"}, alexey, "", 0},
        {{"--sysop", "alexey_VISSARIONOV"}, alexey, "", 0},
        {{"-s", "vissar"}, alexey, "", 0},
        {{"-s", "xey Vis"}, alexey, "", 0},
        {{"-s", "plain sysop"}, plain, "", 0},
        {{"-s", "zone_"}, zone, "", 0},
        // a part of another field is not the sysop's
        {{"-s", "Moscow"}, "", prefix + "no node list line has the sysop 'Moscow'\n", 1},
        {{"--system", "phone only"}, plain, "", 0},
        {{"-S", "EXAMPLE.COM"}, alexey, "", 0},
        {{"-S", "o", "-s", "sysop"}, zone + "\n" + plain, "", 0},
        {{"-S", "europe", "-s", "plain"}, "",
         prefix + "no node list line has the sysop 'plain' and the system 'europe'\n", 1},
        {{"-s", "\x1b[2J"}, "", prefix + "no node list line has the sysop '\\x1b[2J'\n", 1},
        {{"-c", "none.cfg", "-s", "x"}, "",
         prefix + "none.cfg: cannot open the configuration: No such file or directory\n", 2},
    });
    // the configuration beside the index that -f names; no index is read
    std::filesystem::create_directory(dir.at("sub"));
    // The index is not moved along, so sub/TALVERN.NOD does not exist. The search below succeeds
    // only because -f is used here for its directory and the file is not opened.
    std::filesystem::rename(dir.at("TALVERN.CFG"), dir.at("sub/TALVERN.CFG"));
    std::filesystem::rename(dir.at("NODELIST.122"), dir.at("sub/NODELIST.122"));
    expect_runs(dir.path, {
        {{"-f", "sub/TALVERN.NOD", "-s", "plain"},
         details_block("2:5020/2@fidonet", "none", "Phone Only", "Place", "Plain Sysop", "7-095-555-0100", "33600",
                       "CM,V34", "sub/NODELIST.122 line 7"),
         "", 0},
    });
}

// Tests the comparison behind --sysop and --system on its own. The text may stand anywhere in the
// field, a blank and an underscore count as the same, and letter case is ignored for ASCII letters
// only: the bytes 0xd6 and 0xf6 differ, because the code page of a list is not known.
TEST(QueryByName, NameFieldsMatchCaseBlindWithBlanksAsUnderscores)
{
    // Vissarionov_ does not match, although the name ends that way, because the blank it asks for
    // would lie past the end of the field. Bobby is longer than Bob and fails for the same reason.
    struct {
        const char* field;
        const char* text;
        bool matches;
    } const cases[] = {
        {"Alexey_Vissarionov", "Alexey Vissarionov", true}, {"Alexey_Vissarionov", "ALEXEY_vissarionov", true},
        {"Alexey_Vissarionov", "y_V", true},                {"Alexey Vissarionov", "y_v", true},
        {"Alexey_Vissarionov", "Vissarionov_", false},      {"Bob", "Bobby", false},
        {"", "a", false},                                   {"Malm\xf6", "malm\xf6", true},
        {"Malm\xd6", "malm\xf6", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " / " + c.text);
        // The length goes in beside the pointer, so the field's end is given by the count and the
        // function can be used on a field in the middle of a line.
        EXPECT_EQ(name_field_matches(c.field, std::strlen(c.field), c.text), c.matches);
    }
}
