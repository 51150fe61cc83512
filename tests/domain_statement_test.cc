// DOMAIN statement: which lines are statements, the parse, its messages,
// and the node list each one has read.
#include "config/domain_statement.h"

#include "expected_report.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A compile in a scratch directory holding NL.001 (two rows under the
// statement's zone), NODELIST.004 and NODELIST.012.
struct statement_fixture {
    // Members are built in this order: the directory must exist before it can be entered, and both
    // come before the compile. The statements name their lists without a path, so those names are
    // looked up in this directory.
    scratch_dir dir;
    inside_directory inside{dir.path};
    compile_fixture compile;
    // Refers to the compile member above, so it must be declared after it.
    compile_state& state = compile.state;
    statement_fixture()
    {
        // The first row stands before any Host line, so its net is the zone number: under zone 1
        // the list gives 1:1/5 and then 1:7/0.
        write_file(dir.at("NL.001"), ",5\nHost,7\n");
        write_file(dir.at("NODELIST.004"), ",4\n");
        // The two members hold different nodes, so the stored row shows which one a bare NODELIST
        // picked: 1:1/12 for this one, 1:1/4 for the other.
        write_file(dir.at("NODELIST.012"), ",12\n");
    }
    // True does not mean that a statement was found: a line that is no statement also returns
    // true. False means a statement that failed.
    bool handle(const std::string& text)
    {
        // The text goes through "%s" because some cases hold a percent sign, which would be read
        // as a conversion if the text were the format itself. Text longer than the buffer is cut
        // and still terminated.
        std::snprintf(state.line_buffer, sizeof state.line_buffer, "%s", text.c_str());
        return handle_domain_statement(&state, state.line_buffer);
    }
    // Names come in the order in which the domains were registered, copied out of the records.
    std::vector<std::string> domain_names() const
    {
        std::vector<std::string> names;
        for (unsigned i = 0; i < state.domains.count; ++i) names.emplace_back(state.domains.records[i]->name);
        return names;
    }
};

} // namespace

TEST(DomainStatement, ParsesTheLineAndReadsItsNodeList)
{
    struct {
        const char* id;
        const char* line;
        bool handled;
        // A failed statement can still leave its domain here: the name is registered before the
        // zone and file name are checked, so "abc 1" without a file leaves abc.
        std::vector<std::string> domains;
        std::string messages;
        // Each row reads zone:net/node@domain number. Zone 40000 is stored as 40000 - 65536 =
        // -25536, and shows twice in the first row because the net starts out equal to the zone.
        std::vector<std::string> rows;
    } const cases[] = {
        {"a plain statement", "DOMAIN------>fidonet 1 NL.001\n", true, {"fidonet"},
         read_report("fidonet", "NL.001", 2), {"1:1/5@1", "1:7/0@1"}},
        {"the marker in any case, the name lower-cased", "domain------>Net2 2 NL.001\n", true, {"net2"},
         read_report("net2", "NL.001", 2), {"2:2/5@1", "2:7/0@1"}},
        {"no separator after the marker; commas and tabs", "DOMAIN------>abc,\t3,,NL.001 ignored\n", true, {"abc"},
         read_report("abc", "NL.001", 2), {"3:3/5@1", "3:7/0@1"}},
        {"the name is cut at its dot", "DOMAIN------>fidonet.org 1 NL.001", true, {"fidonet"},
         read_report("fidonet", "NL.001", 2), {"1:1/5@1", "1:7/0@1"}},
        {"a long name is truncated with a warning", "DOMAIN------>VeryLongName.x 1 NL.001\n", true, {"verylong"},
         "\nDomain name VeryLongName will be truncated to 8 characters.\n" + read_report("verylong", "NL.001", 2),
         {"1:1/5@1", "1:7/0@1"}},
        {"a name of a dot alone is empty", "DOMAIN------>.x 1 NL.001\n", true, {""},
         read_report("", "NL.001", 2), {"1:1/5@1", "1:7/0@1"}},
        {"trailing letters in the zone", "DOMAIN------>abc 1x NL.001\n", true, {"abc"},
         read_report("abc", "NL.001", 2), {"1:1/5@1", "1:7/0@1"}},
        {"zone 0", "DOMAIN------>abc 0 NL.001\n", true, {"abc"}, read_report("abc", "NL.001", 2),
         {"0:0/5@1", "0:7/0@1"}},
        {"a zone beyond 16 bits keeps its low 16 bits", "DOMAIN------>abc 65538 NL.001\n", true, {"abc"},
         read_report("abc", "NL.001", 2), {"2:2/5@1", "2:7/0@1"}},
        {"zone 40000 is a negative 16-bit value", "DOMAIN------>abc 40000 NL.001\n", true, {"abc"},
         read_report("abc", "NL.001", 2), {"-25536:-25536/5@1", "-25536:7/0@1"}},
        {"a base name takes the greatest member", "DOMAIN------>abc 1 NODELIST ; comment\n", true, {"abc"},
         read_report("abc", "NODELIST.012", 1), {"1:1/12@1"}},
        {"a comment after the file name", "DOMAIN------>abc 1 NL.001;comment\n", true, {"abc"},
         read_report("abc", "NL.001", 2), {"1:1/5@1", "1:7/0@1"}},

        {"not a statement", "DOMAIN----->abc 1 NL.001\n", true, {}, "", {}},
        {"blanks before the marker", " DOMAIN------>abc 1 NL.001\n", true, {}, "", {}},
        {"a short line", "DOM\n", true, {}, "", {}},
        {"the marker alone", "DOMAIN------>\n", true, {}, "", {}},
        {"the marker and a comment", "DOMAIN------>;abc 1 NL.001\n", true, {}, "", {}},
        {"a percent cuts the line", "DOMAIN------>%abc 1 NL.001\n", true, {}, "", {}},

        {"the marker and one blank", "DOMAIN------> \n", false, {}, "\nImproper DOMAIN statement.\n", {}},
        {"the marker and a comma", "DOMAIN------>,,\n", false, {}, "\nImproper DOMAIN statement.\n", {}},
        {"a comment before the zone", "DOMAIN------>abc ; 1 NL\n", false, {"abc"},
         "\nMissing zone and node list file name for domain abc.\n", {}},
        {"a zone that is no number", "DOMAIN------>abc x1 NL\n", false, {"abc"},
         "\nMissing zone number for domain abc.\n", {}},
        {"a signed zone is no number", "DOMAIN------>abc +1 NL\n", false, {"abc"},
         "\nMissing zone number for domain abc.\n", {}},
        {"no file name", "DOMAIN------>abc 1\n", false, {"abc"}, "\nMissing node list file name for domain abc.\n", {}},
        {"the messages name the registered form", "DOMAIN------>LongDomainName 1\n", false, {"longdoma"},
         "\nDomain name LongDomainName will be truncated to 8 characters.\n"
         "\nMissing node list file name for domain longdoma.\n",
         {}},
        {"a file that is not there", "DOMAIN------>abc 1 NL.002\n", false, {"abc"},
         "\nDomain abc: invalid node list name NL.002\n", {}},
        {"a base name with no member", "DOMAIN------>abc 1 OTHER\n", false, {"abc"},
         "\nDomain abc: invalid node list name OTHER\n", {}},
        {"a percent cuts the file name", "DOMAIN------>abc 1 XY%.001\n", false, {"abc"},
         "\nDomain abc: invalid node list name XY\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // A new fixture for each case, since domains and rows left by one case would change what
        // the next registers and stores.
        statement_fixture f;
        // Must be in place before the statement is handled, because the messages are printed
        // during that call.
        caught_console console;
        EXPECT_EQ(f.handle(c.line), c.handled);
        EXPECT_EQ(console.text, c.messages);
        EXPECT_EQ(f.domain_names(), c.domains);
        EXPECT_EQ(f.compile.rows(), c.rows);
    }
}

// One fixture serves all three statements, because what carries over from one to the next is the
// thing tested.
TEST(DomainStatement, RepeatedNamesShareOneDomainAndItsCount)
{
    statement_fixture f;
    write_file(f.dir.at("NL.002"), ",5\n,6\n");
    caught_console console;
    EXPECT_TRUE(f.handle("DOMAIN------>FidoNet 1 NL.001\n"));
    // Zone 2 gives 2:2/5 and 2:7/0. Only 7/0 meets a net/node of fidonet, so one warning is
    // expected, and the row is still stored and counted.
    EXPECT_TRUE(f.handle("DOMAIN------>other 2 NL.001\n"));
    // Lower-cased and cut at its dot, this name equals the first one, so no third domain appears.
    EXPECT_TRUE(f.handle("DOMAIN------>fidonet.org 1 NL.002\n"));
    EXPECT_EQ(f.domain_names(), (std::vector<std::string>{"fidonet", "other"}));
    // NL.002 adds only 1:1/6; its 1:1/5 is already stored for domain 1
    EXPECT_EQ(f.state.domains.records[0]->node_count, 3);
    EXPECT_EQ(f.state.domains.records[1]->node_count, 2);
    // The last report says 1, the rows that NL.002 added, while the domain's own count has grown
    // to 2 + 1 = 3.
    EXPECT_EQ(console.text, read_report("fidonet", "NL.001", 2) + domain_opening("other", "NL.001") +
                                "Non-unique net/node:  1:7/0@fidonet                2:7/0@other\n" +
                                list_count("NL.001", 2) +
                                read_report("fidonet", "NL.002", 1));
}
