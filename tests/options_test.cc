// talvern's command line, end to end: --help, --version, -C, -q, --strict
// and bad usage, each alone and together, and every strict check with the
// run that passes without --strict and fails with it.
#include "expected_report.h"
#include "listtext/list_text.h"
#include "platform/console.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

namespace {

// Bytes that no run here would write as its index. Finding them unchanged afterwards shows that
// the index was left alone, and finding other bytes shows that it was replaced.
const std::string old_index(4000, '\x5a');

// A spool directory beside a decoy: spool/TALVERN.CFG names its list by a
// relative path to a series, and the list gives a warning. The parent holds
// a configuration of its own that names a different list, so a run that did
// not enter the spool compiles something else.
struct spool_layout {
    scratch_dir dir;
    // Must stay declared after dir, since members are initialised in the order of declaration and
    // this one calls dir.at().
    std::string spool = dir.at("spool");

    spool_layout()
    {
        std::filesystem::create_directories(spool + "/lists");
        write_file(spool + "/TALVERN.CFG", "DOMAIN------>fidonet 1 lists/NODELIST\r\n");
        // The lower number of the series. If it were chosen, the report would name another file
        // and the index would hold zone 9.
        write_file(spool + "/lists/NODELIST.100", "Zone,9\r\n");
        // Gives five rows: 1:1/0, 1:100/0, 1:100/5, 2:2/0 and 2:100/0. The last has the net and
        // node of the second under another zone, which brings the warning. spool_report and
        // spool_index depend on exactly this text.
        write_file(spool + "/lists/NODELIST.107", ";A list\r\nZone,1\r\nHost,100\r\n,5\r\nZone,2\r\nHost,100\r\n\x1a");
        write_file(spool + "/TALVERN.NOD", old_index);
        std::filesystem::create_directories(dir.at("lists"));
        // The decoy differs in domain, zone and list, so a run that stays in the parent cannot
        // produce spool_report by chance.
        write_file(dir.at("TALVERN.CFG"), "DOMAIN------>decoy 7 lists/NODELIST\n");
        write_file(dir.at("lists/NODELIST.500"), ",1\n");
    }
};

// The whole standard output of a successful run in the spool, to be compared byte for byte. The
// list is given as lists/NODELIST.107 because the run picks that member of the series, and by the
// relative path of the configuration.
const std::string spool_report = opening_lines() + domain_opening("fidonet", "lists/NODELIST.107") +
                                 "Non-unique net/node:  1:100/0@fidonet              2:100/0@fidonet\n" +
                                 list_count("lists/NODELIST.107", 5) + ended_normally + summary_line("fidonet", 5);

// Each row is net, node, zone, domain, and the rows are in that order of importance: 100/0 of zone
// 1 and of zone 2 stand together before 100/5 of zone 1, though the list names 100/5 earlier.
const std::string spool_index =
    index_bytes({"fidonet"}, {{1, 0, 1, 1}, {2, 0, 2, 1}, {100, 0, 1, 1}, {100, 0, 2, 1}, {100, 5, 1, 1}});

// The two lines that a usage error leaves on standard error. Cases that expect them also expect
// exit code 2 and an empty standard output.
std::string try_help(const std::string& reason)
{
    return "talvern: " + reason + "\nTry 'talvern --help' for more information.\n";
}

// The directory is where the program is started, so relative paths in the arguments count from
// there. The other run options keep their defaults.
run_outcome run_with(const std::string& directory, const std::vector<std::string>& arguments)
{
    run_options options;
    options.arguments = arguments;
    return run_talvern(directory, options);
}

// The index and the directories as they stood before: nothing written.
void expect_untouched(const spool_layout& layout)
{
    EXPECT_EQ(read_file(layout.spool + "/TALVERN.NOD"), old_index);
    EXPECT_FALSE(file_exists(layout.dir.at("TALVERN.NOD")));
    // The complete list of names is compared, so a temporary or lock file left behind fails the
    // check as well as a changed index does.
    EXPECT_EQ(directory_names(layout.spool), (std::vector<std::string>{"TALVERN.CFG", "TALVERN.NOD", "lists"}));
}

} // namespace

TEST(Options, EachAloneAndTogether)
{
    enum class index_after { untouched, compiled };
    const std::string help_start = "Usage: talvern [OPTION]...\n";
    const std::string version = std::string("talvern (Talvern) ") + talvern_version + "\n";
    // With output_is_start set, output is only the beginning of what is expected, so the help text
    // can grow without changes here. The exit codes tell the failures apart: 2 for bad usage, 254
    // for a directory that cannot be entered.
    struct {
        const char* id;
        std::vector<std::string> arguments;
        bool in_spool;           // run in the spool itself, not in its parent
        int exit_code;
        std::string output;      // exact, or the start of it for the help text
        bool output_is_start;
        std::string errors;
        index_after index;
    } const cases[] = {
        {"--help", {"--help"}, false, 0, help_start, true, "", index_after::untouched},
        {"-h", {"-h"}, true, 0, help_start, true, "", index_after::untouched},
        {"--version", {"--version"}, true, 0, version, false, "", index_after::untouched},
        {"-V", {"-V"}, false, 0, version, false, "", index_after::untouched},
        {"-C DIR", {"-C", "spool"}, false, 0, spool_report, false, "", index_after::compiled},
        {"-CDIR", {"-Cspool"}, false, 0, spool_report, false, "", index_after::compiled},
        {"--directory=DIR", {"--directory=spool"}, false, 0, spool_report, false, "", index_after::compiled},
        {"--directory DIR", {"--directory", "spool"}, false, 0, spool_report, false, "", index_after::compiled},
        {"-C twice: the second from the first",
         {"-C", "spool/lists", "-C", ".."},
         false,
         0,
         spool_report,
         false,
         "",
         index_after::compiled},
        {"-C with an empty DIR stays", {"-C", ""}, true, 0, spool_report, false, "", index_after::compiled},
        {"-q on a success with a warning", {"-q"}, true, 0, "", false, "", index_after::compiled},
        {"--quiet", {"--quiet"}, true, 0, "", false, "", index_after::compiled},
        {"--strict alone", {"--strict"}, true, 0, spool_report, false, "", index_after::compiled},
        {"-q -C --strict", {"-q", "-C", "spool", "--strict"}, false, 0, "", false, "", index_after::compiled},
        {"-qCDIR --strict, clustered", {"--strict", "-qCspool"}, false, 0, "", false, "", index_after::compiled},
        {"--help after -C acts alone",
         {"-C", "spool", "--help"},
         false,
         0,
         help_start,
         true,
         "",
         index_after::untouched},
        {"--version stops the parse", {"-V", "--bogus"}, true, 0, version, false, "", index_after::untouched},
        {"an unknown long option",
         {"--bogus"},
         true,
         2,
         "",
         false,
         try_help("unknown option '--bogus'"),
         index_after::untouched},
        {"an unknown short option",
         {"-x"},
         true,
         2,
         "",
         false,
         try_help("unknown option '-x'"),
         index_after::untouched},
        {"an unknown one in a cluster",
         {"-qx"},
         true,
         2,
         "",
         false,
         try_help("unknown option '-x'"),
         index_after::untouched},
        {"an unknown one leading a cluster after a long option",
         {"--strict", "-xq"},
         true,
         2,
         "",
         false,
         try_help("unknown option '-x'"),
         index_after::untouched},
        {"an unknown one inside a cluster after a long option",
         {"--directory=.", "-qxq"},
         true,
         2,
         "",
         false,
         try_help("unknown option '-x'"),
         index_after::untouched},
        {"an argument to --strict",
         {"--strict=yes"},
         true,
         2,
         "",
         false,
         try_help("option '--strict' takes no value"),
         index_after::untouched},
        {"an argument to --quiet",
         {"--quiet=yes"},
         true,
         2,
         "",
         false,
         try_help("option '--quiet' takes no value"),
         index_after::untouched},
        {"a bad option after good ones",
         {"-C", "spool", "-q", "--nope"},
         false,
         2,
         "",
         false,
         try_help("unknown option '--nope'"),
         index_after::untouched},
        {"-C without its DIR",
         {"-C"},
         true,
         2,
         "",
         false,
         try_help("option '-C' needs a directory"),
         index_after::untouched},
        {"--directory without its DIR",
         {"--directory"},
         true,
         2,
         "",
         false,
         try_help("option '--directory' needs a directory"),
         index_after::untouched},
        {"--wait=0 where no other run holds the folder",
         {"--wait=0"},
         true,
         0,
         spool_report,
         false,
         "",
         index_after::compiled},
        {"--wait SECONDS", {"--wait", "86400", "-q"}, true, 0, "", false, "", index_after::compiled},
        {"--wait without its count",
         {"--wait"},
         true,
         2,
         "",
         false,
         try_help("option '--wait' needs a count of seconds"),
         index_after::untouched},
        {"--wait with no count",
         {"--wait=soon"},
         true,
         2,
         "",
         false,
         try_help("--wait takes a count of seconds up to 86400, not 'soon'"),
         index_after::untouched},
        {"--wait past a day",
         {"--wait=86401"},
         true,
         2,
         "",
         false,
         try_help("--wait takes a count of seconds up to 86400, not '86401'"),
         index_after::untouched},
        {"--wait with an empty count",
         {"--wait="},
         true,
         2,
         "",
         false,
         try_help("--wait takes a count of seconds up to 86400, not ''"),
         index_after::untouched},
        {"a stray argument",
         {"TALVERN.CFG"},
         true,
         2,
         "",
         false,
         try_help("unexpected argument 'TALVERN.CFG' (talvern takes options only)"),
         index_after::untouched},
        {"a stray argument after --",
         {"-q", "--", "-q"},
         true,
         2,
         "",
         false,
         try_help("unexpected argument '-q' (talvern takes options only)"),
         index_after::untouched},
        {"a DIR that does not exist",
         {"-C", "nowhere"},
         false,
         254,
         "",
         false,
         "talvern: cannot enter directory nowhere: No such file or directory\n",
         index_after::untouched},
        {"a DIR that is a file",
         {"-q", "-C", "spool/TALVERN.CFG"},
         false,
         254,
         "",
         false,
         "talvern: cannot enter directory spool/TALVERN.CFG: Not a directory\n",
         index_after::untouched},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // A new layout for each case, since a compiling run replaces old_index and would spoil the
        // check of the next one.
        spool_layout layout;
        // Most cases with -C start in the parent, where the decoy configuration waits: ignoring
        // the option would compile the decoy and fail the output, the index and the check on the
        // parent.
        const run_outcome run = run_with(c.in_spool ? layout.spool : layout.dir.path, c.arguments);
        EXPECT_EQ(run.exit_code, c.exit_code);
        if (c.output_is_start) {
            EXPECT_EQ(run.output.substr(0, c.output.size()), c.output);
            // The start alone would also match a help text cut off after its usage line, so one
            // option further down is looked for too.
            EXPECT_NE(run.output.find("--strict"), std::string::npos) << "the help names every option";
        } else {
            EXPECT_EQ(run.output, c.output);
        }
        EXPECT_EQ(run.errors, c.errors);
        if (c.index == index_after::untouched) {
            // Covers refused usage as well as help and version: none of them may touch an index
            // that is already there.
            expect_untouched(layout);
        } else {
            EXPECT_EQ(read_file(layout.spool + "/TALVERN.NOD"), spool_index);
            EXPECT_FALSE(file_exists(layout.dir.at("TALVERN.NOD"))) << "the parent is left alone";
        }
    }
}

TEST(Options, AReportThatCannotBeWrittenFailsARunWithOptions)
{
    // standard output on a full disk: with options the run ends with 1 and
    // says so on standard error (the index is written all the same); a
    // quiet run that succeeds writes nothing, and a plain run ends as ever
    if (!file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const struct {
        const char* arguments;
        int exit_code;
        const char* errors;
    } cases[] = {
        {"--help", 1, "talvern: cannot write the output\n"},
        {"--version", 1, "talvern: cannot write the output\n"},
        {"-C .", 1, "talvern: cannot write the output\n"},
        {"-q", 0, ""},
        {"", 0, ""},
    };
    // The arguments are one string here, because the command goes through the shell, which splits
    // "-C ." into two words and nothing at all into none.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        scratch_dir dir;
        write_file(dir.at("TALVERN.CFG"), "DOMAIN------>abc 1 NL.001\n");
        write_file(dir.at("NL.001"), ",1\n");
        // The path and the program are in single quotes so that blanks in them do no harm; the
        // arguments stay unquoted so that they are split. Standard error goes to a file in the
        // scratch directory, to be read after the run.
        const std::string command = "cd '" + dir.path + "' && '" TALVERN_BINARY "' " + c.arguments +
                                    " >/dev/full 2>errors";
        const int status = std::system(command.c_str());
        // std::system returns a wait status, not an exit code. WEXITSTATUS has a meaning only
        // after WIFEXITED has confirmed a normal exit.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.exit_code);
        EXPECT_EQ(read_file(dir.at("errors")), c.errors);
        // True unless the arguments begin with two dashes, as --help and --version do. For the
        // empty string the first comparison already holds, so the character after the terminator
        // is never read. The "-C ." case ends with 1 and still leaves an index.
        const bool compiles = c.arguments[0] != '-' || c.arguments[1] != '-';
        EXPECT_EQ(file_exists(dir.at("TALVERN.NOD")), compiles);
    }
}

TEST(Options, HelpIsTheSameByEitherName)
{
    spool_layout layout;
    // Only the spelling differs between the two runs, which share one layout because help writes
    // nothing there.
    const run_outcome long_name = run_with(layout.spool, {"--help"});
    const run_outcome short_name = run_with(layout.spool, {"-h"});
    EXPECT_EQ(long_name.output, short_name.output);
    for (const char* option : {"--directory", "--quiet", "--strict", "--version", "Exit status"}) {
        EXPECT_NE(long_name.output.find(option), std::string::npos) << option;
    }
}

// -q keeps the failing step's own lines only, and changes no exit code and
// no byte of the index.
TEST(Options, QuietKeepsOnlyTheFailure)
{
    // quiet_output is the whole output under -q and also the end of the plain run's output. In the
    // second case the last good row is 2:2/3, and the domain is shown in small letters and cut to
    // eight characters, verylong. A file_size_limit of -1 is used where no limit is wanted.
    struct {
        const char* id;
        const char* config;  // nullptr for none
        const char* list;    // NL.001; nullptr for the big list, whose index takes two blocks
        bool index_is_directory;
        long file_size_limit;
        int exit_code;
        const char* quiet_output;
    } const cases[] = {
        {"a success with both warnings", "DOMAIN------>VeryLongName 1 NL.001\nDOMAIN------>other 2 NL.001\n",
         "Host,100\n,5\n", false, -1, 0, ""},
        {"a failing node list line", "DOMAIN------>VeryLongName 1 NL.001\n", "Zone,2\n,3\n,0\n", false, -1, 253,
         "\nError in nodelist following 2:2/3@verylong\n"},
        {"an improper statement after a good one", "DOMAIN------>abc 1 NL.001\nDOMAIN------> \n", ",1\n", false, -1,
         253, "\nImproper DOMAIN statement.\n"},
        {"a list that cannot be opened", "DOMAIN------>abc 1 NL.002\n", ",1\n", false, -1, 253,
         "\nDomain abc: invalid node list name NL.002\n"},
        {"no configuration", nullptr, ",1\n", false, -1, 254, cannot_open_config},
        {"an index that cannot be opened", "DOMAIN------>abc 1 NL.001\n", ",1\n", true, -1, 252, cannot_open_index},
        {"a short write", "DOMAIN------>abc 1 NL.001\n", nullptr, false, 2048, 251, write_fell_short},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        std::string indexes[2];
        int exit_codes[2];
        // The plain run comes first and the quiet one second, each in its own directory, with
        // results kept under 0 and 1 for the comparison after the loop.
        for (int quiet = 0; quiet < 2; ++quiet) {
            scratch_dir dir;
            if (c.config != nullptr) write_file(dir.at("TALVERN.CFG"), c.config);
            write_file(dir.at("NL.001"), c.list != nullptr ? c.list : big_list());
            // A directory under the index's name makes opening it for writing fail, whatever user
            // runs the test; taking away permissions would not stop root.
            if (c.index_is_directory) ::mkdir(dir.at("TALVERN.NOD").c_str(), 0755);
            run_options options;
            options.file_size_limit = c.file_size_limit;
            if (quiet == 1) options.arguments = {"-q"};
            const run_outcome run = run_talvern(dir.path, options);
            exit_codes[quiet] = run.exit_code;
            // A directory cannot be read as a file, so in that case both strings stay empty and
            // the comparison of the indexes passes without saying anything.
            if (!c.index_is_directory) indexes[quiet] = read_file(dir.at("TALVERN.NOD"));
            if (quiet == 1) {
                EXPECT_EQ(run.output, c.quiet_output);
                // These failures are reported on standard output, unlike usage errors, so standard
                // error stays empty even when the run fails.
                EXPECT_EQ(run.errors, "");
            } else {
                // the plain run says the same at its end
                const std::string tail = c.quiet_output;
                // Without this check the subtraction below could wrap around and substr would
                // throw instead of reporting a failure. For a success the tail is empty and the
                // comparison holds for whatever the plain run prints.
                ASSERT_GE(run.output.size(), tail.size());
                EXPECT_EQ(run.output.substr(run.output.size() - tail.size()), tail);
            }
        }
        EXPECT_EQ(exit_codes[0], c.exit_code);
        EXPECT_EQ(exit_codes[1], c.exit_code);
        // The bytes are compared also where the run failed, so a short write has to leave the same
        // remains with -q as without.
        EXPECT_EQ(indexes[1], indexes[0]);
    }
}

// The message that the node table prints before the reader's own.
TEST(Options, QuietKeepsAFullTablesTwoMessages)
{
    scratch_dir dir;
    write_file(dir.at("TALVERN.CFG"), "DOMAIN------>abc 1 NL.001\n");
    // Four rows for a limit of 4: 2:2/0, 2:100/0, 3:3/0 and 3:100/0. The fourth is the one that
    // brings the message, and the reader's own line then names it.
    write_file(dir.at("NL.001"), "Zone,2\nHost,100\nZone,3\nHost,100\n");
    // This run takes no command line, so quiet is switched on directly. It has to be switched off
    // again afterwards, or later tests in this process would lose their output.
    set_console_quiet(true);
    const run_outcome run = run_in_directory(dir.path, 4);
    set_console_quiet(false);
    EXPECT_EQ(run.exit_code, 253);
    EXPECT_EQ(run.output, "\nMaximum nodes (4) exceeded.\nTry using more memory.\n"
                          "\nError in nodelist following 3:100/0@abc\n")
        << "no banner, no progress, no Non-unique warning";
}

namespace {

// One strict case: the files of a directory (name, bytes), the first one
// always TALVERN.CFG.
struct strict_case {
    const char* id;
    std::vector<std::pair<std::string, std::string>> files;
    std::string message;  // the one line that the strict run fails with; "" where it passes
};

void lay_out(const scratch_dir& dir, const strict_case& c)
{
    for (const auto& [name, bytes] : c.files) write_file(dir.at(name), bytes);
}

// The cases that state a CRC depend on these bytes: 34673 is the sum to match, 34672 the
// deliberate mismatch, and the list cut to its first row gives 24063. A change here means new
// numbers in all of them.
const std::string good_list = ",1\r\n,2\r\n";  // its CRC is 34673

} // namespace

TEST(Strict, EachCheckFailsTheStrictRunOnly)
{
    // Both lists state the right CRC, so the dates alone can make the strict run fail. The number
    // 360 is above 003 although its list is a week older.
    const std::string later =
        ";A FidoNet Nodelist for Friday, January 2, 2026 -- Day number 002 : 34673\r\n" + good_list;
    const std::string earlier =
        ";A FidoNet Nodelist for Friday, December 26, 2025 -- Day number 360 : 34673\r\n" + good_list;
    const std::string mistyped = "line %d: a mistyped DOMAIN statement (a statement begins with DOMAIN------> at "
                                 "the very start of the line).\n";
    auto mistyped_at = [&mistyped](int line) {
        std::string text = mistyped;
        text.replace(text.find("%d"), 2, std::to_string(line));
        return "\nTALVERN.CFG " + text;
    };
    // The long comment line takes 65534 bytes with its line end, so the statement after it has DO
    // in the first 64 KiB and the rest beyond. Literals such as "\x1a" "DOMAIN" are split because
    // a hex escape would otherwise swallow the D as one more digit.
    const strict_case cases[] = {
        {"no DOMAIN statement", {{"TALVERN.CFG", "; nothing here\r\nDOMAIN------>\r\n"}},
         "\nTALVERN.CFG: no DOMAIN statement.\n"},
        {"an empty configuration", {{"TALVERN.CFG", ""}}, "\nTALVERN.CFG: no DOMAIN statement.\n"},
        {"a marker with five dashes",
         {{"TALVERN.CFG", "DOMAIN------>abc 1 NL.001\r\nDOMAIN----->def 1 NL.001\r\n"}, {"NL.001", good_list}},
         mistyped_at(2)},
        {"a byte order mark before the marker",
         {{"TALVERN.CFG", "\xEF\xBB\xBF" "DOMAIN------>abc 1 NL.001\r\n"}, {"NL.001", good_list}}, mistyped_at(1)},
        {"blanks before the marker, in small letters",
         {{"TALVERN.CFG", "; c\n\n \t domain------>abc 1 NL.001\nDOMAIN------>def 1 NL.001\n"},
          {"NL.001", good_list}},
         mistyped_at(3)},
        {"a mistyped statement across the first 64 KiB",
         {{"TALVERN.CFG", "; " + std::string(65530, 'x') + "\r\n" + "DOMAIN----->abc 1 NL.001\r\n"}}, mistyped_at(2)},
        {"a statement appended after the Ctrl-Z",
         {{"TALVERN.CFG", "DOMAIN------>abc 1 NL.001\r\n\x1a" "DOMAIN------>def 2 NL.001\n"},
          {"NL.001", good_list}},
         "\nTALVERN.CFG line 2: a DOMAIN statement after the Ctrl-Z that ends the text, where reading stops.\n"},
        {"a statement on a later line after the Ctrl-Z",
         {{"TALVERN.CFG", "DOMAIN------>abc 1 NL.001\r\n\x1a\r\n; c\r\n  DOMAIN------>def 2 NL.001\r\n"},
          {"NL.001", good_list}},
         "\nTALVERN.CFG line 4: a DOMAIN statement after the Ctrl-Z that ends the text, where reading stops.\n"},
        {"a list of comments only",
         {{"TALVERN.CFG", "DOMAIN------>abc 1 NL.001\r\nDOMAIN------>def 1 NL.002\r\n"},
          {"NL.001", good_list},
          {"NL.002", ";A nothing\r\n;S more nothing\r\n"}},
         "\nNL.002: the node list adds no row.\n"},
        {"a list that only repeats the rows before",
         {{"TALVERN.CFG", "DOMAIN------>abc 1 NL.001\r\nDOMAIN------>abc 1 NL.001\r\n"}, {"NL.001", good_list}},
         "\nNL.001: the node list adds no row.\n"},
        {"a CRC that does not match",
         {{"TALVERN.CFG", "DOMAIN------>abc 1 NL.001\r\n"},
          {"NL.001", ";A Test Nodelist for Friday, May 2, 2014 -- Day number 122 : 34672\r\n" + good_list}},
         "\nNL.001: the first line states CRC 34672, the text gives 34673.\n"},
        {"a list cut short",
         {{"TALVERN.CFG", "DOMAIN------>abc 1 NL.001\r\n"},
          {"NL.001", ";A Test Nodelist for Friday, May 2, 2014 -- Day number 122 : 34673\r\n,1\r\n"}},
         "\nNL.001: the first line states CRC 34673, the text gives 24063.\n"},
        {"a series that kept last year's list",
         {{"TALVERN.CFG", "DOMAIN------>fidonet 1 NODELIST\r\n"},
          {"NODELIST.003", later},
          {"NODELIST.360", earlier}},
         "\nNODELIST.360: chosen from its series, but older (December 26, 2025) than NODELIST.003 (January 2, "
         "2026); bring it up to date with talvern-update, or move it away.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        scratch_dir dir;
        lay_out(dir, c);
        const run_outcome plain = run_talvern(dir.path);
        // The plain run has to succeed on the same files, which shows that the refusal below comes
        // from --strict and not from input that fails anyway.
        EXPECT_EQ(plain.exit_code, 0) << plain.output;
        const std::string plain_index = read_file(dir.at("TALVERN.NOD"));
        EXPECT_FALSE(plain_index.empty());

        // The plain run has just written an index. It is overwritten with known bytes, so that
        // even a strict run writing the very same index would be noticed.
        write_file(dir.at("TALVERN.NOD"), old_index);
        // Taken after the index is in place and before the strict run, so any difference later is
        // a file that the refused run left behind or removed.
        const auto before = directory_names(dir.path);
        run_options options;
        options.arguments = {"--strict", "-q"};
        const run_outcome strict = run_talvern(dir.path, options);
        EXPECT_EQ(strict.exit_code, 253);
        EXPECT_EQ(strict.output, c.message);
        EXPECT_EQ(read_file(dir.at("TALVERN.NOD")), old_index);
        EXPECT_EQ(directory_names(dir.path), before);

        // and without -q the same line ends the report
        options.arguments = {"--strict"};
        const run_outcome loud = run_talvern(dir.path, options);
        EXPECT_EQ(loud.exit_code, 253);
        // Keeps the subtraction two lines down from wrapping when the output is shorter than the
        // message.
        ASSERT_GE(loud.output.size(), c.message.size());
        EXPECT_EQ(loud.output.substr(0, opening_lines().size()), opening_lines());
        EXPECT_EQ(loud.output.substr(loud.output.size() - c.message.size()), c.message);
        EXPECT_EQ(read_file(dir.at("TALVERN.NOD")), old_index);
    }
}

// What the checks must not refuse: each passes --strict with the same index
// as the plain run.
TEST(Strict, SoundInputPasses)
{
    // 19062 is the CRC of body with CR LF line ends. The first line itself and the closing Ctrl-Z
    // do not count, and a list whose line ends became LF still has to match the same number.
    const std::string stated = ";A Test Nodelist for Friday, May 2, 2014 -- Day number 122 : 19062\r\n";
    const std::string body = ";A\r\nZone,2\r\nHost,100\r\n,5\r\n";
    // Several cases come close to a refusal. A first line ending in :24554 looks like a stated CRC
    // but is no comment; NL.360 is older than NL.003, yet is named in full; and a five-dash marker
    // inside a comment is not a statement.
    const strict_case cases[] = {
        {"a CRC that matches, CR LF",
         {{"TALVERN.CFG", "DOMAIN------>abc 1 NL.001\n"}, {"NL.001", stated + body + "\x1a"}},
         ""},
        {"a CRC that matches after the line ends became LF",
         {{"TALVERN.CFG", "DOMAIN------>abc 1 NL.001\n"},
          {"NL.001", ";A Test Nodelist for Friday, May 2, 2014 -- Day number 122 : 19062\n;A\nZone,2\nHost,100\n,5\n"}},
         ""},
        {"no CRC stated", {{"TALVERN.CFG", "DOMAIN------>abc 1 NL.001\n"}, {"NL.001", ";A a list\n" + body}}, ""},
        {"a first line that is no comment holds no CRC",
         {{"TALVERN.CFG", "DOMAIN------>abc 1 NL.001\n"}, {"NL.001", "Zone,2,Europe,x,y,1-2,300,IBN:24554\n,1\n"}},
         ""},
        {"a series in date order",
         {{"TALVERN.CFG", "DOMAIN------>abc 1 NL\n"},
          {"NL.100", ";A no date here\r\n" + good_list},
          {"NL.359", ";A Nodelist for Thursday, December 25, 2025 : 34673\r\n" + good_list},
          {"NL.361", ";A Nodelist for Saturday, December 27, 2025 : 34673\r\n" + good_list},
          {"NL.360", ";A Nodelist for Friday, December 26, 2025 : 34673\r\n" + good_list}},
         ""},
        {"a list named in full is no series",
         {{"TALVERN.CFG", "DOMAIN------>abc 1 NL.360\n"},
          {"NL.003", ";A Nodelist for Friday, January 2, 2026\r\n" + good_list},
          {"NL.360", ";A Nodelist for Friday, December 26, 2025\r\n" + good_list}},
         ""},
        {"other lines, comments and a bare marker",
         {{"TALVERN.CFG", "; DOMAIN----->old 1 NL.001\r\nAddress 1:2/3\r\nDOMAIN------>\r\n"
                          "DOMAIN------>abc 1 NL.001 ; DOMAIN\r\n\x1a\r\n; after the end\r\n"},
          {"NL.001", good_list}},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        scratch_dir dir;
        lay_out(dir, c);
        const run_outcome plain = run_talvern(dir.path);
        EXPECT_EQ(plain.exit_code, 0);
        const std::string plain_index = read_file(dir.at("TALVERN.NOD"));
        // The plain run's index is removed first, so the bytes compared at the end can only come
        // from the strict run.
        std::filesystem::remove(dir.at("TALVERN.NOD"));
        run_options options;
        options.arguments = {"--strict"};
        const run_outcome strict = run_talvern(dir.path, options);
        EXPECT_EQ(strict.exit_code, 0) << strict.output;
        // Warnings and progress have to be the same too: on sound input the option adds nothing to
        // the report.
        EXPECT_EQ(strict.output, plain.output);
        EXPECT_EQ(read_file(dir.at("TALVERN.NOD")), plain_index);
    }
}

// A list whose CRC does not match is refused for that alone, as before any
// of it is compiled, also where a line of it, or the table, fails too: the
// report of its reading is held until its CRC is known, then dropped.
TEST(Strict, TheCrcRefusalStandsAloneBeforeAFailingLine)
{
    const std::string head = ";A Test Nodelist for Friday, May 2, 2014 -- Day number 122 : 34672\r\n";
    // The first body fails on Host,0 after rows that are good, the second on its very first line.
    // Neither failure may show in the output, because the CRC is wrong as well.
    for (const std::string& body : {good_list + "Host,0\r\n,3\r\n", std::string("Zone\r\n") + good_list}) {
        SCOPED_TRACE(body);
        scratch_dir dir;
        write_file(dir.at("TALVERN.CFG"), "DOMAIN------>abc 1 NL.001\r\n");
        write_file(dir.at("NL.001"), head + body);
        // The sum is worked out from the complete text, first line included, as list_text_crc
        // leaves that line out by itself.
        const std::string message = "\nNL.001: the first line states CRC 34672, the text gives " +
                                    std::to_string(list_text_crc((head + body).data(), head.size() + body.size())) +
                                    ".\n";
        for (const bool quiet : {true, false}) {
            run_options options;
            options.arguments = {"--strict"};
            if (quiet) options.arguments.push_back("-q");
            const run_outcome run = run_talvern(dir.path, options);
            EXPECT_EQ(run.exit_code, 253);
            // Without -q the message follows the opening lines directly: nothing about the domain
            // or the failing line may stand between them.
            EXPECT_EQ(run.output, (quiet ? std::string() : opening_lines()) + message);
        }
    }
}

// The check and the compile read the same bytes: a list rewritten in place
// after the reading that a check might make of it is compiled as it was
// read, and one rewritten half way through its reading is refused with the
// CRC of the bytes that were read, never compiled from one version and
// checked against another.
TEST(Strict, AListThatChangesWhileItIsReadIsCompiledWholeOrRefused)
{
    // two versions of one size, with the same first line, that differ past
    // the first 64 KiB: the last node's number
    std::string body = ";A\r\nZone,2\r\nHost,100\r\n";
    for (int node = 1; node <= 2000; ++node) {
        body += "," + std::to_string(node) + ",Example_System,Oslo,Ann_Example,47-555-0100,33600,CM,XA\r\n";
    }
    // The replacement has as many characters as what it replaces, so the size does not change, and
    // rfind makes sure that the last node's line is the one altered.
    std::string changed_body = body;
    changed_body.replace(changed_body.rfind(",2000,"), 6, ",3000,");
    // The first 64 KiB must be equal in both versions. The "read" case below relies on it: a first
    // block from one and the rest from the other then add up to the changed text.
    ASSERT_GT(body.rfind(",2000,"), 65536u);
    // Pads with zeros to five places, so 123 becomes 00123.
    auto five_digits = [](unsigned crc) {
        char text[8];
        std::snprintf(text, sizeof text, "%05u", crc);
        return std::string(text);
    };
    // The first line cannot be written before the sum is known, so an empty line takes its place.
    // That works because the first line does not enter the sum.
    const std::string stated = five_digits(list_text_crc(("\r\n" + body).data(), body.size() + 2));
    const std::string first_line = ";A Test Nodelist for Friday, May 2, 2014 -- Day number 122 : " + stated + "\r\n";
    const std::string version = first_line + body + "\x1a";
    const std::string changed_version = first_line + changed_body + "\x1a";
    const unsigned changed_crc = list_text_crc(changed_version.data(), changed_version.size());
    // With equal sums the changed text would pass the check, and the refusal could not be seen.
    ASSERT_NE(list_text_crc(version.data(), version.size()), changed_crc);

    auto plain_index = [](const std::string& list) {
        scratch_dir dir;
        write_file(dir.at("TALVERN.CFG"), "DOMAIN------>abc 1 NL.001\r\n");
        write_file(dir.at("NL.001"), list);
        // EXPECT and not ASSERT, since a fatal assertion returns without a value and this lambda
        // has to return a string.
        EXPECT_EQ(run_talvern(dir.path).exit_code, 0);
        return read_file(dir.at("TALVERN.NOD"));
    };
    const std::string index = plain_index(version);
    // Compared inside ASSERT_TRUE so that a failure does not print two binary files. The indexes
    // must differ, or the test could not tell which version was compiled.
    ASSERT_TRUE(index != plain_index(changed_version));

    scratch_dir source;
    write_file(source.at("NL.001"), changed_version);
    for (const char* when : {"close", "read"}) {
        SCOPED_TRACE(when);
        scratch_dir dir;
        write_file(dir.at("TALVERN.CFG"), "DOMAIN------>abc 1 NL.001\r\n");
        write_file(dir.at("NL.001"), version);
        run_options options;
        options.arguments = {"--strict", "-q"};
        // Names the list, the moment of the change and the file whose bytes replace it. "close"
        // changes the list once it has been read, "read" after its first block.
        options.read_change = std::string("NL.001:") + when + ":" + source.at("NL.001");
        const run_outcome run = run_talvern(dir.path, options);
        // Checked before the results, because a run in which the change never took place would
        // prove nothing.
        ASSERT_EQ(read_file(dir.at("NL.001")), changed_version) << "the list was changed";
        if (std::string(when) == "close") {
            // changed once the list had been read: what was read is whole
            EXPECT_EQ(run.exit_code, 0) << run.output;
            EXPECT_EQ(run.output, "");
            EXPECT_TRUE(read_file(dir.at("TALVERN.NOD")) == index) << "the index of the list as it was read";
        } else {
            // changed after its first block: what was read is the changed text
            EXPECT_EQ(run.exit_code, 253);
            EXPECT_EQ(run.output, "\nNL.001: the first line states CRC " + stated + ", the text gives " +
                                      five_digits(changed_crc) + ".\n");
            // This directory held no index before the run, so a refusal has to leave none at all.
            EXPECT_FALSE(file_exists(dir.at("TALVERN.NOD")));
        }
    }
}

TEST(Strict, TheExampleNetworkAndTheRealListPass)
{
    scratch_dir example;
    copy_example_network(example);
    run_options options;
    options.arguments = {"--strict", "-q"};
    const run_outcome run = run_talvern(example.path, options);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output, "");

    for (const char* folder : {"/fidonet-2014-122", "/fidonet-2014-122-crlf"}) {
        const std::string list = std::string(TALVERN_SHARED_DATA) + folder + "/NODELIST.122";
        // The example network has been checked by this point. GTEST_SKIP leaves the whole test, so
        // one missing list also skips the folder after it.
        if (!file_exists(list)) {
            GTEST_SKIP() << list << " is not present";
        }
        SCOPED_TRACE(folder);
        scratch_dir dir;
        // The shared list is named by its full path and read where it is; only the configuration
        // and the index are in the scratch directory.
        write_file(dir.at("TALVERN.CFG"), "DOMAIN------>fidonet 1 " + list + "\n");
        const run_outcome real = run_talvern(dir.path, options);
        EXPECT_EQ(real.exit_code, 0);
        EXPECT_EQ(real.output, "");
        // One size for both folders: the line ends of the list must make no difference to the
        // index.
        EXPECT_EQ(read_file(dir.at("TALVERN.NOD")).size(), 21512u);

        // one byte changed in the text is caught
        std::string changed = read_file(list);
        // The list has to contain Capital_City, as the result of find is used directly as the
        // position. One letter is replaced by another, so the length stays the same and the CRC
        // alone can give the change away.
        changed[changed.find("Capital_City")] = 'K';
        write_file(dir.at("NL.122"), changed);
        write_file(dir.at("TALVERN.CFG"), "DOMAIN------>fidonet 1 NL.122\n");
        const run_outcome caught = run_talvern(dir.path, options);
        EXPECT_EQ(caught.exit_code, 253);
        const std::string stated = "\nNL.122: the first line states CRC 22374, the text gives ";
        // Only the part up to the computed sum is compared, so the test fixes the CRC that the
        // list states but not the one of the altered text.
        EXPECT_EQ(caught.output.substr(0, stated.size()), stated);
    }
}
