// Faults and hostile input, end to end: the built talvern in scratch
// directories with files it cannot open or read, reads that fail part way,
// writes that fall short at every length, a full table, and content that no
// editor should produce. Each case checks the exit code, the whole report
// and what is left on disk: the old index exactly as it was, no temporary
// file. The HeavyFault tests make their large files in the scratch directory
// and carry the CTest label "heavy".
#include "expected_report.h"
#include "lock_probe.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const std::string old_index(3000, '\x5a');  // an earlier run's index, by which a change shows

// A run that failed: its exit code, its whole report, and a directory left
// exactly as it was found (the old index included).
void expect_failed_run(const scratch_dir& dir, const run_options& options, int code, const std::string& report)
{
    const std::vector<std::string> before = directory_names(dir.path);
    const run_outcome run = run_talvern(dir.path, options);
    EXPECT_EQ(run.exit_code, code);
    EXPECT_EQ(run.output, report);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(directory_names(dir.path), before) << "no index and no temporary file is left";
    if (file_exists(dir.at(index_file_name))) {
        EXPECT_EQ(read_file(dir.at(index_file_name)), old_index);
    }
}

// A run with the old index in place: a failure as expect_failed_run checks
// it, or success with exactly this report and this new index.
void expect_run(const scratch_dir& dir, int code, const std::string& report, const std::string& index)
{
    if (code != 0) {
        expect_failed_run(dir, {}, code, report);
        return;
    }
    const run_outcome run = run_talvern(dir.path);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output, report);
    EXPECT_EQ(read_file(dir.at(index_file_name)), index);
}

// A configuration and its node list NL.001, run over an old index.
struct content_case {
    const char* id;
    std::string config;
    std::string list;
    int code;
    std::string report;
    std::string index;  // empty: none is written
};

void expect_content_case(const content_case& c)
{
    SCOPED_TRACE(c.id);
    scratch_dir dir;
    write_file(dir.at("TALVERN.CFG"), c.config);
    write_file(dir.at("NL.001"), c.list);
    write_file(dir.at(index_file_name), old_index);
    expect_run(dir, c.code, c.report, c.index);
}

// Domain k's name, of exactly eight characters: d0000001, d0000002, ...
std::string eight_character_name(int k)
{
    char name[16];
    std::snprintf(name, sizeof name, "d%07d", k);
    return name;
}

// Writes `units` copies of `unit` after `head` to `path`, a megabyte at a time.
void write_repeated(const std::string& path, const std::string& head, const std::string& unit, std::size_t units)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << head;
    const std::size_t per_block = (1 << 20) / unit.size();
    std::string block;
    for (std::size_t i = 0; i < per_block; ++i) block += unit;
    for (std::size_t written = 0; written < units; written += per_block) {
        const std::size_t now = std::min(per_block, units - written);
        out.write(block.data(), static_cast<std::streamsize>(now * unit.size()));
    }
    if (!out) ADD_FAILURE() << "cannot write " << path;
}

} // namespace

TEST(Fault, AConfigurationThatCannotBeOpenedEndsWith254AndKeepsTheOldIndex)
{
    // missing and a directory are covered in run_test.cc
    struct {
        const char* id;
        void (*lay_out)(const scratch_dir&);
    } const cases[] = {
        {"unreadable",
         [](const scratch_dir& d) {
             write_file(d.at("TALVERN.CFG"), "DOMAIN------>abc 1 NL.001\n");
             ::chmod(d.at("TALVERN.CFG").c_str(), 0);
         }},
        {"a named pipe", [](const scratch_dir& d) { ::mkfifo(d.at("TALVERN.CFG").c_str(), 0666); }},
        {"a link loop", [](const scratch_dir& d) { (void)::symlink("TALVERN.CFG", d.at("TALVERN.CFG").c_str()); }},
        {"a link to a device", [](const scratch_dir& d) { (void)::symlink("/dev/zero", d.at("TALVERN.CFG").c_str()); }},
        {"a dangling link", [](const scratch_dir& d) { (void)::symlink("gone", d.at("TALVERN.CFG").c_str()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        scratch_dir dir;
        write_file(dir.at("NL.001"), ",1\n");
        write_file(dir.at(index_file_name), old_index);
        c.lay_out(dir);
        ::chmod(dir.path.c_str(), 0777);
        run_options options;
        options.as_unprivileged = true;  // root reads a file of mode 000
        expect_failed_run(dir, options, 254, banner() + cannot_open_config);
    }
}

TEST(Fault, ANodeListThatCannotBeOpenedEndsWith253AndKeepsTheOldIndex)
{
    // missing and a directory are covered in run_test.cc
    struct {
        const char* id;
        const char* statement_list;
        void (*lay_out)(const scratch_dir&);
    } const cases[] = {
        {"unreadable", "NL.001",
         [](const scratch_dir& d) {
             write_file(d.at("NL.001"), ",1\n");
             ::chmod(d.at("NL.001").c_str(), 0);
         }},
        {"a link loop", "NL.001", [](const scratch_dir& d) { (void)::symlink("NL.001", d.at("NL.001").c_str()); }},
        {"a loop of two links", "NL.001",
         [](const scratch_dir& d) {
             (void)::symlink("NL.002", d.at("NL.001").c_str());
             (void)::symlink("NL.001", d.at("NL.002").c_str());
         }},
        {"a link to a directory", "NL.001", [](const scratch_dir& d) { (void)::symlink(".", d.at("NL.001").c_str()); }},
        {"a named pipe", "NL.001", [](const scratch_dir& d) { ::mkfifo(d.at("NL.001").c_str(), 0666); }},
        {"a device that never ends", "/dev/zero", [](const scratch_dir&) {}},
        {"a link to a device", "NL.001",
         [](const scratch_dir& d) { (void)::symlink("/dev/zero", d.at("NL.001").c_str()); }},
        {"a series whose only member is unreadable", "NL",
         [](const scratch_dir& d) {
             write_file(d.at("NL.007"), ",1\n");
             ::chmod(d.at("NL.007").c_str(), 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        scratch_dir dir;
        write_file(dir.at("GOOD.001"), ",5\n");
        write_file(dir.at("TALVERN.CFG"), std::string("DOMAIN------>good 2 GOOD.001\nDOMAIN------>abc 1 ") +
                                              c.statement_list + "\nDOMAIN------>never 3 GOOD.001\n");
        write_file(dir.at(index_file_name), old_index);
        c.lay_out(dir);
        ::chmod(dir.path.c_str(), 0777);
        run_options options;
        options.as_unprivileged = true;
        // a series names its member; a name with a dot is used as written
        const std::string named = std::string(c.statement_list) == "NL" ? "NL.007" : c.statement_list;
        expect_failed_run(dir, options, 253,
                          opening_lines() + read_report("good", "GOOD.001", 1) +
                              "\nDomain abc: invalid node list name " + named + "\n");
    }
}

TEST(Fault, AReadThatFailsPartWayEndsWith253AndKeepsTheOldIndex)
{
    // the disk gives the first bytes and then an error, inside the first
    // buffer, at its end, and in a later one
    std::string list = "Zone,1\r\n";
    for (int node = 1; node <= 20000; ++node) list += "," + std::to_string(node) + ",Node,Here,Sysop,1-555,9600\r\n";
    for (const long after : {10L, 32768L, 100000L}) {
        SCOPED_TRACE(after);
        scratch_dir dir;
        write_file(dir.at("NL.001"), list);
        write_file(dir.at("TALVERN.CFG"), "DOMAIN------>abc 1 NL.001\r\n");
        write_file(dir.at(index_file_name), old_index);
        run_options options;
        options.read_fault = "NL.001:" + std::to_string(after);
        expect_failed_run(dir, options, 253,
                          opening_lines() + domain_opening("abc", "NL.001") + "\nError reading node list NL.001\n");
    }
    for (const long after : {30L, 40000L}) {
        SCOPED_TRACE(after);
        scratch_dir dir;
        write_file(dir.at("NL.001"), ",1\n");
        // the statement comes first; the error meets the comments after it
        write_file(dir.at("TALVERN.CFG"), "DOMAIN------>abc 1 NL.001\r\n" + std::string(50000, ';') + "\r\n");
        write_file(dir.at(index_file_name), old_index);
        run_options options;
        options.read_fault = "TALVERN.CFG:" + std::to_string(after);
        expect_failed_run(dir, options, 253,
                          opening_lines() + read_report("abc", "NL.001", 1) +
                              "\nError reading config file TALVERN.CFG\n");
    }
    // the fault misses a file of another name, so that the shim is known to
    // aim only where it is told
    scratch_dir dir;
    write_file(dir.at("NL.001"), list);
    write_file(dir.at("TALVERN.CFG"), "DOMAIN------>abc 1 NL.001\r\n");
    run_options options;
    options.read_fault = "OTHER.001:0";
    const run_outcome run = run_talvern(dir.path, options);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output,
              opening_lines() + read_report("abc", "NL.001", 20001) + ended_normally + summary_line("abc", 20001));
}

TEST(Fault, AWriteThatFallsShortAtAnyLengthKeepsTheOldIndex)
{
    // 401 rows and one name: 3224 bytes, which go out in one write (the
    // writer writes 64 KiB at a time); the limit falls in the header, in the
    // name, in the rows, and one byte short of the whole
    const std::string report_head = opening_lines() + read_report("big", "BIG.LST", 401);
    const long whole = 8 * (1 + 1 + 401);
    for (const long limit : {0L, 1L, 7L, 2047L, 2048L, 2049L, whole - 1}) {
        SCOPED_TRACE(limit);
        scratch_dir dir;
        lay_out_big(dir);
        write_file(dir.at(index_file_name), old_index);
        run_options options;
        options.file_size_limit = limit;
        expect_failed_run(dir, options, 251, report_head + write_fell_short);
    }
    // exactly the room it needs is enough
    scratch_dir dir;
    lay_out_big(dir);
    write_file(dir.at(index_file_name), old_index);
    run_options options;
    options.file_size_limit = whole;
    const run_outcome run = run_talvern(dir.path, options);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output, report_head + ended_normally + summary_line("big", 401));
    EXPECT_EQ(read_file(dir.at(index_file_name)).size(), static_cast<std::size_t>(whole));
    EXPECT_EQ(read_file(dir.at(index_file_name)), big_index());
}

TEST(Fault, NulBytesAndCtrlZInTheMiddleOfALine)
{
    const content_case cases[] = {
        {"a nul byte ends what a node line says", "DOMAIN------>abc 1 NL.001\n", std::string(",1\0,9\n,2\n", 9), 0,
         opening_lines() + read_report("abc", "NL.001", 2) + ended_normally + summary_line("abc", 2),
         index_bytes({"abc"}, {{1, 1, 1, 1}, {1, 2, 1, 1}})},
        {"a nul byte first makes a line empty", "DOMAIN------>abc 1 NL.001\n", std::string("\0Zone,9\n,2\n", 11), 0,
         opening_lines() + read_report("abc", "NL.001", 1) + ended_normally + summary_line("abc", 1),
         index_bytes({"abc"}, {{1, 2, 1, 1}})},
        {"a nul byte in a statement cuts the file name", std::string("DOMAIN------>abc 1 NL.0\0" "01\n", 27),
         ",1\n", 253, opening_lines() + "\nDomain abc: invalid node list name NL.0\n", ""},
        {"a nul byte before the marker hides the statement", std::string("\0DOMAIN------>abc 1 NL.001\n", 27), ",1\n",
         0, opening_lines() + ended_normally, index_bytes({}, {})},
        {"a ctrl-z in a node line ends the list there", "DOMAIN------>abc 1 NL.001\n", ",1\n,2\x1a,3\n,4\n", 0,
         opening_lines() + read_report("abc", "NL.001", 2) + ended_normally + summary_line("abc", 2),
         index_bytes({"abc"}, {{1, 1, 1, 1}, {1, 2, 1, 1}})},
        {"a ctrl-z in the middle of a keyword", "DOMAIN------>abc 1 NL.001\n", ",1\nZo\x1ane,2\n", 253,
         opening_lines() + domain_opening("abc", "NL.001") + "\nError in nodelist following 1:1/1@abc\n", ""},
        {"a ctrl-z in a statement cuts the file name and ends the configuration",
         "DOMAIN------>abc 1 NL.0\x1a" "01\nDOMAIN------>more 1 NL.001\n", ",1\n", 253,
         opening_lines() + "\nDomain abc: invalid node list name NL.0\n", ""},
        {"a ctrl-z after a statement ends the configuration",
         "DOMAIN------>abc 1 NL.001 \x1a" "DOMAIN------>more 1 NL.001\n", ",1\n", 0,
         opening_lines() + read_report("abc", "NL.001", 1) + ended_normally + summary_line("abc", 1),
         index_bytes({"abc"}, {{1, 1, 1, 1}})},
    };
    for (const content_case& c : cases) expect_content_case(c);
}

TEST(Fault, ALoneCrAnywhereIsAnOrdinaryCharacter)
{
    // A CR inserted at every position of the configuration and of the node
    // list must act exactly as an ordinary character ('q', which neither text
    // holds) at that position, except just before an LF, where the pair is a
    // line end and the run is the one without it. The report and the index
    // are compared with the CR shown as 'q'.
    const std::string config = "DOMAIN------>abc 2 NL.001 ; x\n";
    const std::string list = "Zone,2\nHost,20\n,1\n,2\n";
    struct outcome {
        int code;
        std::string output;
        std::string index;  // "-" when none is left
    };
    auto run_with = [](const std::string& config_text, const std::string& list_text) {
        scratch_dir dir;
        write_file(dir.at("TALVERN.CFG"), config_text);
        write_file(dir.at("NL.001"), list_text);
        const run_outcome run = run_talvern(dir.path);
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(directory_names(dir.path).size(), file_exists(dir.at(index_file_name)) ? 3u : 2u);
        return outcome{run.exit_code, run.output,
                       file_exists(dir.at(index_file_name)) ? read_file(dir.at(index_file_name)) : "-"};
    };
    auto shown = [](std::string text) {
        for (char& c : text) {
            if (c == '\r') c = 'q';
        }
        return text;
    };
    const outcome plain = run_with(config, list);
    ASSERT_EQ(plain.code, 0);
    ASSERT_EQ(plain.index, index_bytes({"abc"}, {{2, 0, 2, 1}, {20, 0, 2, 1}, {20, 1, 2, 1}, {20, 2, 2, 1}}));

    for (const bool in_config : {true, false}) {
        const std::string& text = in_config ? config : list;
        for (std::size_t at = 0; at <= text.size(); ++at) {
            SCOPED_TRACE((in_config ? "TALVERN.CFG, position " : "NL.001, position ") + std::to_string(at));
            std::string with_cr = text;
            with_cr.insert(at, 1, '\r');
            std::string with_q = text;
            with_q.insert(at, 1, 'q');
            const outcome cr = in_config ? run_with(with_cr, list) : run_with(config, with_cr);
            const outcome twin = (at < text.size() && text[at] == '\n')
                                     ? plain
                                     : (in_config ? run_with(with_q, list) : run_with(config, with_q));
            EXPECT_EQ(cr.code, twin.code);
            EXPECT_EQ(shown(cr.output), twin.output);
            EXPECT_EQ(shown(cr.index), twin.index);
        }
    }
    // two of those runs as they stand: a CR before a node number makes an
    // entry without a number; a CR at the very end is a last line of its own
    EXPECT_EQ(run_with(config, "Zone,2\nHost,20\n,\r1\n,2\n").output,
              opening_lines() + domain_opening("abc", "NL.001") + "\nError in nodelist following 2:20/0@abc\n");
    EXPECT_EQ(run_with(config, list + "\r").output,
              opening_lines() + domain_opening("abc", "NL.001") + "\nError in nodelist following 2:20/2@abc\n");
}

TEST(Fault, NamesWithBlanksAndBytesBeyondAscii)
{
    struct {
        const char* id;
        std::string config;
        std::string file;  // the node list's name on disk
        int code;
        std::string report;
        std::string index;
    } const cases[] = {
        {"a file name in UTF-8", "DOMAIN------>abc 1 LIST\xc3\x89.001\n", "LIST\xc3\x89.001", 0,
         opening_lines() + read_report("abc", "LIST\xc3\x89.001", 1) + ended_normally + summary_line("abc", 1),
         index_bytes({"abc"}, {{1, 1, 1, 1}})},
        {"a series whose base holds a Latin-1 byte, found in any ASCII case", "DOMAIN------>abc 1 N\xe9L\n",
         "n\xe9l.004", 0,
         opening_lines() + read_report("abc", "n\xe9l.004", 1) + ended_normally + summary_line("abc", 1),
         index_bytes({"abc"}, {{1, 1, 1, 1}})},
        {"a domain name in UTF-8 is lower-cased in its ASCII letters only", "DOMAIN------>R\xc3\xa9SEAU 1 NL.001\n",
         "NL.001", 0,
         opening_lines() + read_report("r\xc3\xa9seau", "NL.001", 1) + ended_normally +
             summary_line("r\xc3\xa9seau", 1),
         index_bytes({"r\xc3\xa9seau"}, {{1, 1, 1, 1}})},
        {"a long name in UTF-8 is cut at its eighth byte",
         "DOMAIN------>\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9 1 NL.001\n", "NL.001", 0,
         opening_lines() +
             "\nDomain name \xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9 will be truncated to 8 characters.\n" +
             read_report("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", "NL.001", 1) + ended_normally +
             summary_line("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 1),
         index_bytes({"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"}, {{1, 1, 1, 1}})},
        {"a blank ends the file name: the rest is ignored", "DOMAIN------>abc 1 MY LIST.001\n", "MY LIST.001", 253,
         opening_lines() + "\nDomain abc: invalid node list name MY\n", ""},
        {"so does a tab", "DOMAIN------>abc 1 MY\tLIST.001\n", "MY\tLIST.001", 253,
         opening_lines() + "\nDomain abc: invalid node list name MY\n", ""},
        {"a file name that begins with a blank cannot be named", "DOMAIN------>abc 1  LIST.001\n", " LIST.001", 253,
         opening_lines() + "\nDomain abc: invalid node list name LIST.001\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        scratch_dir dir;
        write_file(dir.at("TALVERN.CFG"), c.config);
        write_file(dir.at(c.file), ",1\n");
        write_file(dir.at(index_file_name), old_index);
        expect_run(dir, c.code, c.report, c.index);
    }
}

TEST(Fault, AConfigurationOfAHundredThousandLines)
{
    // 40,000 domains among 60,000 other lines: numbers past 32767 are
    // written as their 16-bit values; only the last domain's list has a row
    scratch_dir dir;
    std::string config;
    std::string report = opening_lines();
    std::string summary;
    std::vector<std::string> names;
    for (int k = 1; k <= 40000; ++k) {
        const std::string name = eight_character_name(k);
        const char* list = k == 40000 ? "LAST.LST" : "EMPTY.LST";
        config += "; domain " + std::to_string(k) + "\r\nDOMAIN------>" + name + " 1 " + list + "\r\n";
        if (k % 2 == 0) config += "Some other program's line\r\n";
        report += read_report(name, list, k == 40000 ? 1 : 0);
        summary += summary_line(name, k == 40000 ? 1 : 0);
        names.emplace_back(name);
    }
    write_file(dir.at("TALVERN.CFG"), config);
    write_file(dir.at("EMPTY.LST"), ";nothing\r\n");
    write_file(dir.at("LAST.LST"), ",7\r\n");
    const run_outcome run = run_talvern(dir.path);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output, report + ended_normally + summary);
    EXPECT_EQ(read_file(dir.at(index_file_name)),
              index_bytes(names, {{1, 7, 1, static_cast<std::int16_t>(40000 - 65536)}}));
}

TEST(Fault, MoreDomainsThanTheIndexCanCountEndsWith253)
{
    // 100,000 statements, each a new domain: the 65,536th cannot be numbered
    scratch_dir dir;
    std::string config;
    std::string report = opening_lines();
    for (int k = 1; k <= 100000; ++k) {
        const std::string name = eight_character_name(k);
        config += "DOMAIN------>" + name + " 1 EMPTY.LST\n";
        if (k <= 65535) report += read_report(name, "EMPTY.LST", 0);
    }
    write_file(dir.at("TALVERN.CFG"), config);
    write_file(dir.at("EMPTY.LST"), "");
    write_file(dir.at(index_file_name), old_index);
    expect_failed_run(dir, {}, 253, report + "\nToo many domains.\n");
}

TEST(Fault, ATightAddressSpaceShrinksTheTableAndNeverEndsTheRunBySignal)
{
    // ulimit -v at every page from the least that the program loads in to
    // 6 MiB above it: the table takes what leaves the rest of the run room
    // (its stack as it reads the lists), or the run says it has too little
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' shadow memory needs the whole address space";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the sanitizers' shadow memory needs the whole address space";
#endif
#endif
    if (std::getenv("TALVERN_TEST_VALGRIND") != nullptr) GTEST_SKIP() << "valgrind needs more address space";
    scratch_dir dir;
    write_file(dir.at("TALVERN.CFG"), "DOMAIN------>abc 1 NL.001\r\n");
    write_file(dir.at("NL.001"), ",5\r\n,6\r\n,7\r\n");
    const std::string index = index_bytes({"abc"}, {{1, 5, 1, 1}, {1, 6, 1, 1}, {1, 7, 1, 1}});
    constexpr long page = 4096;
    run_options options;
    // below some limit the program cannot start: the kernel cannot load it,
    // or the C library finds no room for its own start
    long least = 1L << 20;
    for (;; least += page) {
        ASSERT_LT(least, 64L << 20) << "talvern never ran under a limit";
        options.address_space_limit = least;
        const int code = run_talvern(dir.path, options).exit_code;
        if (code == 0 || code == 253) break;
    }
    int compiled = 0;
    for (long limit = least; limit <= least + (6L << 20); limit += page) {
        SCOPED_TRACE("RLIMIT_AS " + std::to_string(limit / 1024) + " KiB");
        write_file(dir.at(index_file_name), old_index);
        options.address_space_limit = limit;
        const run_outcome run = run_talvern(dir.path, options);
        if (run.exit_code == 0) {
            ++compiled;
            EXPECT_NE(run.output.find(ended_normally), std::string::npos) << run.output;
            EXPECT_EQ(read_file(dir.at(index_file_name)), index);
        } else {
            ASSERT_EQ(run.exit_code, 253) << run.output << run.errors;
            const std::string said = "Insufficient memory\n";
            EXPECT_TRUE(run.output.size() >= said.size() &&
                        run.output.compare(run.output.size() - said.size(), said.size(), said) == 0)
                << run.output;
            EXPECT_EQ(read_file(dir.at(index_file_name)), old_index);
        }
    }
    EXPECT_GT(compiled, 0);
}

TEST(HeavyFault, TheTableHoldsItsRealCapacityLessOne)
{
    // 65,534 distinct rows are stored; the insertion that would fill the
    // 65,535th row fails the run
    std::string list = "Zone,1\n";
    std::vector<index_row> rows{{1, 0, 1, 1}};
    for (int node = 1; node <= 32767; ++node) {
        list += "," + std::to_string(node) + "\n";
        rows.push_back({1, static_cast<std::int16_t>(node), 1, 1});
    }
    list += "Host,2\n";
    rows.push_back({2, 0, 1, 1});
    for (int node = 1; node <= 32765; ++node) {
        list += "," + std::to_string(node) + "\n";
        rows.push_back({2, static_cast<std::int16_t>(node), 1, 1});
    }
    ASSERT_EQ(rows.size(), 65534u);

    scratch_dir dir;
    write_file(dir.at("TALVERN.CFG"), "DOMAIN------>abc 1 NL.001\n");
    write_file(dir.at("NL.001"), list);
    const run_outcome full = run_talvern(dir.path);
    EXPECT_EQ(full.exit_code, 0);
    EXPECT_EQ(full.output,
              opening_lines() + read_report("abc", "NL.001", 65534) + ended_normally + summary_line("abc", 65534));
    EXPECT_EQ(read_file(dir.at(index_file_name)), index_bytes({"abc"}, rows));

    // a repeat of a stored row still fits; one row more does not
    write_file(dir.at("NL.001"), list + ",1\n,32766\n,32767\n");
    write_file(dir.at(index_file_name), old_index);
    expect_failed_run(dir, {}, 253,
                      opening_lines() + domain_opening("abc", "NL.001") +
                          "\nMaximum nodes (65535) exceeded.\nTry using more memory.\n"
                          "\nError in nodelist following 1:2/32766@abc\n");
}

TEST(HeavyFault, LinesOfTenMegabytesWithoutANewline)
{
    // a long line arrives in pieces of 255 characters, and each piece is a
    // line of its own: junk fails at its first piece, blanks and commas are
    // empty lines, and a statement's piece stands on its own
    const std::size_t ten_mb = 10u << 20;
    const content_case cases[] = {
        {"a node list line of letters", "DOMAIN------>abc 1 NL.001\n", ",1\n" + std::string(ten_mb, 'x'), 253,
         opening_lines() + domain_opening("abc", "NL.001") + "\nError in nodelist following 1:1/1@abc\n", ""},
        {"a comment of ten megabytes goes on as a line of letters", "DOMAIN------>abc 1 NL.001\n",
         ",1\n;" + std::string(ten_mb, 'c'), 253,
         opening_lines() + domain_opening("abc", "NL.001") + "\nError in nodelist following 1:1/1@abc\n", ""},
        {"a node list line of blanks and commas", "DOMAIN------>abc 1 NL.001\n",
         ",1\n" + std::string(ten_mb / 2, ' ') + std::string(ten_mb / 2, ','), 0,
         opening_lines() + read_report("abc", "NL.001", 1) + ended_normally + summary_line("abc", 1),
         index_bytes({"abc"}, {{1, 1, 1, 1}})},
        {"a configuration line of letters is no statement", std::string(ten_mb, 'D'), ",1\n", 0,
         opening_lines() + ended_normally, index_bytes({}, {})},
        {"a statement at the head of a ten-megabyte line", "DOMAIN------>abc 1 NL.001 " + std::string(ten_mb, '-'),
         ",1\n", 0, opening_lines() + read_report("abc", "NL.001", 1) + ended_normally + summary_line("abc", 1),
         index_bytes({"abc"}, {{1, 1, 1, 1}})},
    };
    for (const content_case& c : cases) expect_content_case(c);
}

TEST(HeavyFault, AGigabyteNodeListCompilesInBoundedMemory)
{
    // comments and repeats of three rows: a list of 10 MB and one 100 times
    // larger give the same index, and the larger run needs no more memory
    const std::string unit = ";A comment that a careless hub repeats, line after line.......\r\n,1\r\n,2\r\n";
    const std::string head = "Zone,3\r\n";
    struct sized {
        std::size_t units;
        run_outcome run;
    } runs[] = {{(10u << 20) / unit.size(), {}}, {100 * ((10u << 20) / unit.size()), {}}};
    for (sized& s : runs) {
        SCOPED_TRACE(s.units);
        scratch_dir dir;
        write_file(dir.at("TALVERN.CFG"), "DOMAIN------>abc 1 HUGE.LST\r\n");
        write_repeated(dir.at("HUGE.LST"), head, unit, s.units);
        run_options options;
        options.measure_memory = true;
        s.run = run_talvern(dir.path, options);
        EXPECT_EQ(s.run.exit_code, 0);
        EXPECT_EQ(s.run.output,
                  opening_lines() + read_report("abc", "HUGE.LST", 3) + ended_normally + summary_line("abc", 3));
        EXPECT_EQ(read_file(dir.at(index_file_name)), index_bytes({"abc"}, {{3, 0, 3, 1}, {3, 1, 3, 1}, {3, 2, 3, 1}}));
    }
    RecordProperty("small_list_bytes", std::to_string(runs[0].units * unit.size()));
    RecordProperty("small_list_peak_kib", std::to_string(runs[0].run.peak_resident_kib));
    RecordProperty("large_list_bytes", std::to_string(runs[1].units * unit.size()));
    RecordProperty("large_list_peak_kib", std::to_string(runs[1].run.peak_resident_kib));
    EXPECT_GT(runs[1].units * unit.size(), 1000000000u);
    EXPECT_GT(runs[0].run.peak_resident_kib, 0);
    EXPECT_LE(runs[1].run.peak_resident_kib, runs[0].run.peak_resident_kib + 1024)
        << "small list " << runs[0].run.peak_resident_kib << " KiB, large list " << runs[1].run.peak_resident_kib
        << " KiB";
}

namespace {

const std::string big_report = opening_lines() + read_report("big", "BIG.LST", 401);

// The content of a file, or of a large one (a sparse index of gigabytes)
// its first and last 64 KB.
std::string content_sample(const std::string& path, std::size_t size)
{
    constexpr std::size_t part = 65536;
    if (size <= 2 * part) return read_file(path);
    std::ifstream in(path, std::ios::binary);
    std::string sample(2 * part, '\0');
    in.read(sample.data(), part);
    in.seekg(static_cast<std::streamoff>(size - part));
    in.read(sample.data() + part, part);
    return sample;
}

// Everything in a directory and the directories below it, as text: each
// name with its type, its permission bits, and its content or its link.
std::string tree_of(const std::string& path)
{
    std::string text;
    for (const std::string& name : directory_names(path)) {
        const std::string at = path + "/" + name;
        struct stat status;
        if (::lstat(at.c_str(), &status) != 0) continue;
        char line[64];
        std::snprintf(line, sizeof line, " %o ino %lu: ", static_cast<unsigned>(status.st_mode),
                      static_cast<unsigned long>(status.st_ino));
        text += name + line;
        if (S_ISLNK(status.st_mode)) {
            char target[4096];
            const ssize_t length = ::readlink(at.c_str(), target, sizeof target - 1);
            text += "-> " + std::string(target, length > 0 ? static_cast<std::size_t>(length) : 0) + "\n";
        } else if (S_ISDIR(status.st_mode)) {
            text += "{\n" + tree_of(at) + "}\n";
        } else if (S_ISREG(status.st_mode)) {
            const std::string content = content_sample(at, static_cast<std::size_t>(status.st_size));
            text += content.size() <= 100 ? content + "\n"
                                          : std::to_string(status.st_size) + " bytes, hash " +
                                                std::to_string(std::hash<std::string>{}(content)) + "\n";
        } else {
            text += "special\n";
        }
    }
    return text;
}

// A user that is neither the tests' own, nor nobody, nor root.
constexpr uid_t another_user = 4242;

ino_t inode_of(const std::string& path)
{
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status.st_ino;
}

// The temporary files beside the index.
std::vector<std::string> temporaries_in(const std::string& path)
{
    std::vector<std::string> found;
    for (const std::string& name : directory_names(path)) {
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) found.push_back(name);
    }
    return found;
}

} // namespace

TEST(Fault, AnIndexThatIsNoRegularFileNorASafeLinkToOneIsRefusedWith252)
{
    // who runs talvern: the test's user; the test's user where it is root
    // (to make a device, to give a file away); nobody, with root laying out
    // the files
    enum class run_by { anyone, root, nobody };
    struct {
        const char* id;
        run_by runner;
        void (*lay_out)(const scratch_dir&);
    } const cases[] = {
        {"a named pipe", run_by::anyone, [](const scratch_dir& d) { ::mkfifo(d.at("TALVERN.NOD").c_str(), 0666); }},
        {"a link to a named pipe", run_by::anyone,
         [](const scratch_dir& d) {
             ::mkfifo(d.at("pipe").c_str(), 0666);
             (void)::symlink("pipe", d.at("TALVERN.NOD").c_str());
         }},
        {"a device", run_by::root,
         [](const scratch_dir& d) { ::mknod(d.at("TALVERN.NOD").c_str(), S_IFCHR | 0666, makedev(1, 3)); }},
        {"a link to a device", run_by::root,
         [](const scratch_dir& d) {
             // a null device of the test's own, so that a fault cannot reach /dev/null
             ::mknod(d.at("null").c_str(), S_IFCHR | 0666, makedev(1, 3));
             (void)::symlink("null", d.at("TALVERN.NOD").c_str());
         }},
        {"a directory", run_by::anyone,
         [](const scratch_dir& d) {
             ::mkdir(d.at("TALVERN.NOD").c_str(), 0755);
             write_file(d.at("TALVERN.NOD/inside"), "a file in it\n");
         }},
        {"a link to a directory", run_by::anyone,
         [](const scratch_dir& d) {
             ::mkdir(d.at("sub").c_str(), 0755);
             (void)::symlink("sub", d.at("TALVERN.NOD").c_str());
         }},
        {"a dangling link", run_by::anyone,
         [](const scratch_dir& d) { (void)::symlink("gone", d.at("TALVERN.NOD").c_str()); }},
        {"a link to itself", run_by::anyone,
         [](const scratch_dir& d) { (void)::symlink("TALVERN.NOD", d.at("TALVERN.NOD").c_str()); }},
        {"a loop of two links", run_by::anyone,
         [](const scratch_dir& d) {
             (void)::symlink("other", d.at("TALVERN.NOD").c_str());
             (void)::symlink("TALVERN.NOD", d.at("other").c_str());
         }},
        {"a chain of links that ends nowhere", run_by::anyone,
         [](const scratch_dir& d) {
             (void)::symlink("first", d.at("TALVERN.NOD").c_str());
             (void)::symlink("sub/second", d.at("first").c_str());
             ::mkdir(d.at("sub").c_str(), 0755);
             (void)::symlink("../gone", d.at("sub/second").c_str());
         }},
        {"another user's link in a sticky directory that all may write", run_by::root,
         [](const scratch_dir& d) {
             write_file(d.at("notes.txt"), "the victim's notes\n");
             (void)::symlink("notes.txt", d.at("TALVERN.NOD").c_str());
             (void)::lchown(d.at("TALVERN.NOD").c_str(), 65534, 65534);
             ::chmod(d.path.c_str(), 01777);
         }},
        {"a safe link to another user's link in a sticky directory", run_by::root,
         [](const scratch_dir& d) {
             ::mkdir(d.at("shared").c_str(), 0700);
             ::chmod(d.at("shared").c_str(), 01777);
             write_file(d.at("notes.txt"), "the victim's notes\n");
             (void)::symlink("../notes.txt", d.at("shared/planted").c_str());
             (void)::lchown(d.at("shared/planted").c_str(), 65534, 65534);
             (void)::symlink("shared/planted", d.at("TALVERN.NOD").c_str());
         }},
        {"another user's index in a sticky directory that all may write", run_by::nobody,
         [](const scratch_dir& d) {
             // no rename can replace it: the sticky bit lets only its owner
             // and the directory's owner do that
             write_file(d.at("TALVERN.NOD"), old_index);
             ::chmod(d.at("TALVERN.NOD").c_str(), 0666);
             (void)::chown(d.at("TALVERN.NOD").c_str(), another_user, another_user);
             ::chmod(d.path.c_str(), 01777);
         }},
        {"a link to another user's index in a sticky directory", run_by::nobody,
         [](const scratch_dir& d) {
             // the rename would be in the directory of the index, not the link's
             ::mkdir(d.at("shared").c_str(), 0700);
             ::chmod(d.at("shared").c_str(), 01777);
             write_file(d.at("shared/real.nod"), old_index);
             ::chmod(d.at("shared/real.nod").c_str(), 0666);
             (void)::chown(d.at("shared/real.nod").c_str(), another_user, another_user);
             (void)::symlink("shared/real.nod", d.at("TALVERN.NOD").c_str());
             ::chmod(d.path.c_str(), 0777);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        if (c.runner != run_by::anyone && !running_as_root()) continue;
        scratch_dir dir;
        lay_out_big(dir);
        c.lay_out(dir);
        const std::string before = tree_of(dir.path);
        run_options options;
        options.as_unprivileged = c.runner == run_by::nobody;
        const run_outcome run = run_talvern(dir.path, options);
        EXPECT_EQ(run.exit_code, 252);
        EXPECT_EQ(run.output, big_report + cannot_open_index);
        EXPECT_EQ(tree_of(dir.path), before) << "nothing is changed";
    }
}

TEST(Fault, ASafeLinkIsFollowedAndStaysALink)
{
    // the kernel's rule: a link in a sticky directory that all may write is
    // followed only where its owner is the one who follows it or the
    // directory's owner
    struct {
        const char* id;
        bool needs_root;
        mode_t directory_mode;
        uid_t link_owner;  // 0: the test's own user
    } const cases[] = {
        {"one's own link in a sticky directory", false, 01777, 0},
        {"another user's link in a directory that is not sticky", true, 0777, 65534},
        {"another user's link in a sticky directory that others may not write", true, 01775, 65534},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        if (c.needs_root && !running_as_root()) continue;
        scratch_dir dir;
        lay_out_big(dir);
        write_file(dir.at("real.nod"), old_index);
        ASSERT_EQ(::symlink("real.nod", dir.at("TALVERN.NOD").c_str()), 0);
        if (c.link_owner != 0) {
            ASSERT_EQ(::lchown(dir.at("TALVERN.NOD").c_str(), c.link_owner, c.link_owner), 0);
        }
        ::chmod(dir.path.c_str(), c.directory_mode);
        const run_outcome run = run_talvern(dir.path);
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.output, big_report + ended_normally + summary_line("big", 401));
        struct stat status;
        ASSERT_EQ(::lstat(dir.at("TALVERN.NOD").c_str(), &status), 0);
        EXPECT_TRUE(S_ISLNK(status.st_mode));
        EXPECT_EQ(read_file(dir.at("real.nod")), big_index());
        EXPECT_EQ(directory_names(dir.path),
                  (std::vector<std::string>{"BIG.LST", "TALVERN.CFG", "TALVERN.NOD", "real.nod"}));
    }
}

TEST(Fault, AnIndexInAStickyDirectoryIsReplacedWhereTheStickyBitAllowsIt)
{
    // the sticky bit refuses the rename only to one who owns neither the
    // index nor its directory and is not root (nor holds CAP_FOWNER); a
    // directory that such a user may not write has the index rewritten in
    // place, as any directory that refuses new files
    if (!running_as_root()) GTEST_SKIP() << "needs root to give files away";
    struct {
        const char* id;
        bool as_nobody;
        bool with_file_owner_capability;
        const char* index_path;   // TALVERN.NOD, or the target of nobody's link TALVERN.NOD in a sticky directory
        uid_t index_owner;
        uid_t directory_owner;    // of the directory that holds the index
        mode_t directory_mode;
        bool in_place;
    } const cases[] = {
        {"nobody's own index", true, false, "TALVERN.NOD", 65534, 0, 01777, false},
        {"another user's index in nobody's directory", true, false, "TALVERN.NOD", another_user, 65534,
         01777, false},
        {"another user's index, run by root", false, false, "TALVERN.NOD", another_user, 0, 01777, false},
        {"another user's index, run by a holder of CAP_FOWNER", true, true, "TALVERN.NOD", another_user, 0,
         01777, false},
        {"another user's index in a sticky directory that nobody may not write", true, false, "TALVERN.NOD",
         another_user, 0, 01755, true},
        {"nobody's link in a sticky directory to another user's index in a plain one", true, false, "open/real.nod",
         another_user, 0, 0777, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        scratch_dir dir;
        lay_out_big(dir);
        const std::string index = dir.at(c.index_path);
        const bool linked = std::string(c.index_path) != "TALVERN.NOD";
        const std::string index_directory = linked ? dir.at("open") : dir.path;
        if (linked) {
            ASSERT_EQ(::mkdir(index_directory.c_str(), 0700), 0);
            ASSERT_EQ(::symlink(c.index_path, dir.at("TALVERN.NOD").c_str()), 0);
            ASSERT_EQ(::lchown(dir.at("TALVERN.NOD").c_str(), 65534, 65534), 0);
        }
        write_file(index, old_index);
        ASSERT_EQ(::chmod(index.c_str(), 0666), 0);
        ASSERT_EQ(::chown(index.c_str(), c.index_owner, c.index_owner), 0);
        ASSERT_EQ(::chown(index_directory.c_str(), c.directory_owner, c.directory_owner), 0);
        ASSERT_EQ(::chmod(index_directory.c_str(), c.directory_mode), 0);
        if (linked) {
            ASSERT_EQ(::chmod(dir.path.c_str(), 01777), 0);
        }
        const ino_t inode = inode_of(index);
        run_options options;
        options.as_unprivileged = c.as_nobody;
        options.keeps_file_owner_capability = c.with_file_owner_capability;
        const run_outcome run = run_talvern(dir.path, options);
        if (run.exit_code == 125 && c.with_file_owner_capability) {
            std::printf("skipped \"%s\": CAP_FOWNER cannot be kept here\n", c.id);
            continue;
        }
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.output, big_report + ended_normally + summary_line("big", 401));
        EXPECT_EQ(read_file(index), big_index());
        EXPECT_EQ(inode_of(index) == inode, c.in_place) << (c.in_place ? "rewritten in place" : "replaced by rename");
        EXPECT_EQ(temporaries_in(index_directory), std::vector<std::string>{});
    }
}

TEST(Fault, ATemporaryFileThatCannotBeMadeNeverLeadsToARewriteInPlace)
{
    // only a directory that refuses new files (EACCES, EPERM, a read-only
    // directory entry) lets the old index be rewritten where it stands;
    // every other reason keeps it untouched, same inode and same bytes
    struct {
        const char* id;
        int error;
        bool in_place;
    } const cases[] = {
        {"a full disk", ENOSPC, false},      {"a quota", EDQUOT, false},
        {"an I/O error", EIO, false},        {"a name too long", ENAMETOOLONG, false},
        {"a name taken", EEXIST, false},     {"no descriptor left", EMFILE, false},
        {"no memory in the kernel", ENOMEM, false},
        {"permission denied", EACCES, true}, {"not permitted", EPERM, true},
        {"a read-only directory entry", EROFS, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        scratch_dir dir;
        lay_out_big(dir);
        write_file(dir.at("TALVERN.NOD"), old_index);
        const ino_t inode = inode_of(dir.at("TALVERN.NOD"));
        const std::string before = tree_of(dir.path);
        run_options options;
        options.open_fault = ".tmp:" + std::to_string(c.error);
        const run_outcome run = run_talvern(dir.path, options);
        EXPECT_EQ(directory_names(dir.path), (std::vector<std::string>{"BIG.LST", "TALVERN.CFG", "TALVERN.NOD"}));
        EXPECT_EQ(inode_of(dir.at("TALVERN.NOD")), inode);
        if (c.in_place) {
            EXPECT_EQ(run.exit_code, 0);
            EXPECT_EQ(run.output, big_report + ended_normally + summary_line("big", 401));
            EXPECT_EQ(read_file(dir.at("TALVERN.NOD")), big_index());
        } else {
            EXPECT_EQ(run.exit_code, 252);
            EXPECT_EQ(run.output, big_report + cannot_open_index);
            EXPECT_EQ(tree_of(dir.path), before);
        }
    }

    // a name that is too long for real: the temporary name beside a linked
    // index of 240 characters would be longer than the directory takes
    scratch_dir dir;
    lay_out_big(dir);
    const std::string long_name(240, 'n');
    write_file(dir.at(long_name), old_index);
    ASSERT_EQ(::symlink(long_name.c_str(), dir.at("TALVERN.NOD").c_str()), 0);
    const std::string before = tree_of(dir.path);
    const run_outcome run = run_talvern(dir.path);
    EXPECT_EQ(run.exit_code, 252);
    EXPECT_EQ(run.output, big_report + cannot_open_index);
    EXPECT_EQ(tree_of(dir.path), before);
}

TEST(Fault, AWriteThatFallsShortAfterAWholeFirstWriteKeepsTheOldIndex)
{
    // 9,001 rows and one name: 72,024 bytes, which go out as a whole first
    // write of 64 KiB and a second of 6,488 bytes; the limit lets the first
    // through whole and stops the second at its start, in its first record
    // or one byte short of the whole. Through a temporary file and, in a
    // directory that takes no new file, rewritten in place: the old index
    // either way as it was, and nothing else left.
    std::string list = "Zone,1\n";
    for (int node = 1; node <= 9000; ++node) list += "," + std::to_string(node) + "\n";
    const long whole = 8 * (1 + 1 + 9001);
    const long first_write = 8 * 8192;
    const std::string report = opening_lines() + read_report("long", "LONG.LST", 9001) + write_fell_short;
    for (const bool in_place : {false, true}) {
        for (const long limit : {first_write, first_write + 1, first_write + 8, whole - 1}) {
            SCOPED_TRACE(std::string(in_place ? "in place, " : "through a temporary file, ") + std::to_string(limit));
            scratch_dir dir;
            write_file(dir.at("TALVERN.CFG"), "DOMAIN------>long 1 LONG.LST\n");
            write_file(dir.at("LONG.LST"), list);
            write_file(dir.at(index_file_name), old_index);
            run_options options;
            options.file_size_limit = limit;
            if (!in_place) {
                expect_failed_run(dir, options, 251, report);
                continue;
            }
            ::chmod(dir.at(index_file_name).c_str(), 0666);
            const std::string before = tree_of(dir.path);
            ::chmod(dir.path.c_str(), 0555);
            options.as_unprivileged = true;
            const run_outcome run = run_talvern(dir.path, options);
            ::chmod(dir.path.c_str(), 0755);
            EXPECT_EQ(run.exit_code, 251);
            EXPECT_EQ(run.output, report);
            EXPECT_EQ(tree_of(dir.path), before) << "the old index is as it was";
        }
    }
}

TEST(Fault, TheDirectoryIsFlushedAfterTheRename)
{
    // exit 0 only once the rename is on disk: a flush of the directory that
    // fails is a failed run, although the new index stands under the name;
    // a file system that cannot flush a directory at all (EINVAL) is no fault
    struct {
        const char* id;
        int error;
        int code;
    } const cases[] = {
        {"a failing disk", EIO, 251},
        {"a file system that cannot flush a directory", EINVAL, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        scratch_dir dir;
        lay_out_big(dir);
        write_file(dir.at("TALVERN.NOD"), old_index);
        run_options options;
        options.directory_flush_fault = c.error;
        const run_outcome run = run_talvern(dir.path, options);
        EXPECT_EQ(run.exit_code, c.code);
        EXPECT_EQ(run.output,
                  big_report + (c.code == 0 ? ended_normally + summary_line("big", 401) : write_fell_short));
        EXPECT_EQ(read_file(dir.at("TALVERN.NOD")), big_index());
        EXPECT_EQ(directory_names(dir.path), (std::vector<std::string>{"BIG.LST", "TALVERN.CFG", "TALVERN.NOD"}));
    }
}

TEST(Fault, ARewriteInPlaceNeedsAWholeCopyOfTheOldIndex)
{
    // in a directory that takes no new file: an old index that cannot be
    // read, or is longer than any index, is refused before a byte is written
    struct {
        const char* id;
        mode_t index_mode;
        long size;  // of the old index: 0 for old_index's 3000 bytes; the file is sparse
        int code;
    } const cases[] = {
        {"write-only", 0222, 0, 252},
        {"one byte longer than any index", 0666, 1048569, 252},
        {"two gigabytes", 0666, 2L << 30, 252},
        {"exactly as long as the longest index", 0666, 1048568, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        scratch_dir dir;
        lay_out_big(dir);
        write_file(dir.at("TALVERN.NOD"), old_index);
        if (c.size != 0) {
            ASSERT_EQ(::truncate(dir.at("TALVERN.NOD").c_str(), c.size), 0);
        }
        ::chmod(dir.at("TALVERN.NOD").c_str(), 0666);
        const std::string old = tree_of(dir.path);
        ::chmod(dir.at("TALVERN.NOD").c_str(), c.index_mode);
        ::chmod(dir.path.c_str(), 0555);
        run_options options;
        options.as_unprivileged = true;
        options.file_size_limit = 2048;  // a rewrite would fall short within its one write
        const run_outcome run = run_talvern(dir.path, options);
        EXPECT_EQ(run.exit_code, c.code == 0 ? 251 : c.code);
        EXPECT_EQ(run.output, big_report + (c.code == 0 ? write_fell_short : cannot_open_index));
        ::chmod(dir.at("TALVERN.NOD").c_str(), 0666);
        ::chmod(dir.path.c_str(), 0755);
        EXPECT_EQ(tree_of(dir.path), old) << "the old index is as it was";
    }
}

namespace {

// Holds the flock on a directory for the life of this object, as a run does.
struct directory_locked {
    int descriptor;
    // close-on-exec: a run started meanwhile must not hold it too
    explicit directory_locked(const std::string& path)
        : descriptor(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (descriptor < 0 || ::flock(descriptor, LOCK_EX) != 0) ADD_FAILURE() << "cannot lock " << path;
    }
    ~directory_locked() { release(); }
    void release()
    {
        if (descriptor >= 0) ::close(descriptor);
        descriptor = -1;
    }
};

} // namespace

TEST(Fault, ConcurrentRunsInOneDirectoryTakeTurns)
{
    // runs that start together, replacing by rename or rewriting in place:
    // each ends normally and the last leaves one whole index
    for (const bool in_place : {false, true}) {
        for (const int runs : {2, 10}) {
            SCOPED_TRACE(std::string(in_place ? "in place, " : "by rename, ") + std::to_string(runs) + " runs");
            scratch_dir dir;
            lay_out_big(dir);
            write_file(dir.at("TALVERN.NOD"), old_index);
            ::chmod(dir.at("TALVERN.NOD").c_str(), 0666);
            ::chmod(dir.path.c_str(), in_place ? 0555 : 0777);
            run_options options;
            options.as_unprivileged = in_place;
            std::vector<run_outcome> outcomes(static_cast<std::size_t>(runs));
            std::vector<std::thread> threads;
            for (run_outcome& outcome : outcomes) {
                threads.emplace_back([&dir, &options, &outcome] { outcome = run_talvern(dir.path, options); });
            }
            for (std::thread& thread : threads) thread.join();
            for (const run_outcome& outcome : outcomes) {
                EXPECT_EQ(outcome.exit_code, 0);
                EXPECT_EQ(outcome.output, big_report + ended_normally + summary_line("big", 401));
            }
            EXPECT_EQ(read_file(dir.at("TALVERN.NOD")), big_index());
            EXPECT_EQ(directory_names(dir.path), (std::vector<std::string>{"BIG.LST", "TALVERN.CFG", "TALVERN.NOD"}));
            ::chmod(dir.path.c_str(), 0755);
        }
    }
}

TEST(Fault, ARunWaitsForTheLockBeforeItReadsTheConfiguration)
{
    // while another holds the directory's lock, ten runs wait; each then
    // reads the node list as it stands when the lock is let go
    for (const bool in_place : {false, true}) {
        SCOPED_TRACE(in_place ? "in place" : "by rename");
        scratch_dir dir;
        write_file(dir.at("TALVERN.CFG"), "DOMAIN------>big 1 BIG.LST\n");
        write_file(dir.at("BIG.LST"), ",1\n");
        write_file(dir.at("TALVERN.NOD"), old_index);
        ::chmod(dir.at("TALVERN.NOD").c_str(), 0666);
        run_options options;
        options.as_unprivileged = in_place;
        directory_locked held(dir.path);
        ::chmod(dir.path.c_str(), in_place ? 0555 : 0777);
        constexpr int runs = 10;
        std::vector<run_outcome> outcomes(runs);
        std::vector<std::thread> threads;
        for (run_outcome& outcome : outcomes) {
            threads.emplace_back([&dir, &options, &outcome] { outcome = run_talvern(dir.path, options); });
        }
        // every run is seen waiting (a bound on the wait, not a measure: a run
        // that does not wait ends and is never counted)
        int waiting = 0;
        for (int tries = 0; tries < 6000 && waiting < runs; ++tries) {
            waiting = lock_waiters(inode_of(dir.path));
            if (waiting < runs) ::usleep(10000);
        }
        EXPECT_GE(waiting, runs);
        ::chmod(dir.path.c_str(), 0755);
        write_file(dir.at("BIG.LST"), big_list());
        ::chmod(dir.path.c_str(), in_place ? 0555 : 0777);
        held.release();
        for (std::thread& thread : threads) thread.join();
        for (const run_outcome& outcome : outcomes) {
            EXPECT_EQ(outcome.exit_code, 0);
            EXPECT_EQ(outcome.output, big_report + ended_normally + summary_line("big", 401));
        }
        EXPECT_EQ(read_file(dir.at("TALVERN.NOD")), big_index());
        EXPECT_EQ(directory_names(dir.path), (std::vector<std::string>{"BIG.LST", "TALVERN.CFG", "TALVERN.NOD"}));
        ::chmod(dir.path.c_str(), 0755);
    }
}

// With --wait, a run gives up on a folder that another run holds once the
// bound has passed: the index's folder and a series folder below it alike,
// said once on standard error while it waits, then refused with the old
// index as it was: 252 for the index's folder, as an index that cannot be
// opened, 253 for a series folder, as a statement that fails.
TEST(Fault, AWaitForAHeldFolderEndsWithinItsBound)
{
    struct {
        const char* id;
        const char* held;           // the folder another run holds, from the run's own
        std::vector<std::string> arguments;
        std::string waiting;        // what standard error says, "" for no wait
        std::string refusal;
        int exit_code;
    } const cases[] = {
        {"the index's folder, not waited for", ".", {"--wait=0"}, "",
         "\nAnother run holds the lock of HERE; nothing was done.\n", 252},
        {"the index's folder, a second", ".", {"--wait", "1"},
         "talvern: waiting for the lock of HERE (another run holds it; at most 1 seconds)\n",
         "\nAnother run holds the lock of HERE; nothing was done.\n", 252},
        {"a series folder, a second", "lists", {"--wait=1"},
         "talvern: waiting for the lock of lists (another run holds it; at most 1 seconds)\n",
         "\nAnother run holds the lock of lists; nothing was done.\n", 253},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        scratch_dir dir;
        std::filesystem::create_directory(dir.at("lists"));
        write_file(dir.at("TALVERN.CFG"), "DOMAIN------>fidonet 1 lists/NODELIST\n");
        write_file(dir.at("lists/NODELIST.001"), ",1\n");
        write_file(dir.at("TALVERN.NOD"), old_index);
        const std::string here = std::filesystem::canonical(dir.path).string();
        auto in_words = [&here](std::string text) {
            for (std::size_t at; (at = text.find("HERE")) != std::string::npos;) text.replace(at, 4, here);
            return text;
        };
        directory_locked held(std::string(c.held) == "." ? dir.path : dir.at(c.held));
        run_options options;
        options.arguments = c.arguments;
        const run_outcome outcome = run_talvern(dir.path, options);
        EXPECT_EQ(outcome.exit_code, c.exit_code);
        EXPECT_EQ(outcome.errors, in_words(c.waiting));
        EXPECT_NE(outcome.output.find(in_words(c.refusal)), std::string::npos) << outcome.output;
        EXPECT_EQ(read_file(dir.at("TALVERN.NOD")), old_index);
    }
}

namespace {

// The children of this process that are stopped (by a signal).
std::vector<pid_t> stopped_children()
{
    std::vector<pid_t> stopped;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat_file(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat_file, line)) continue;
        // pid (command) state ppid ...: the command may hold blanks and parentheses
        const std::size_t after_command = line.rfind(')');
        if (after_command == std::string::npos) continue;
        std::istringstream fields(line.substr(after_command + 1));
        char state = '?';
        long parent = 0;
        fields >> state >> parent;
        if (state == 'T' && parent == ::getpid()) stopped.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return stopped;
}

// A node list of zone `zone` whose index is longer than one write: the
// zone's own row and nodes 1 to 10,000 under it.
std::string list_of_zone(int zone)
{
    std::string list = "Zone," + std::to_string(zone) + "\r\n";
    for (int node = 1; node <= 10000; ++node) list += "," + std::to_string(node) + "\r\n";
    return list;
}

} // namespace

TEST(Fault, RunsInADirectoryThatMayNotBeReadStillTakeTurns)
{
    // a directory that may be searched but neither read nor written: the
    // index is rewritten in place, and the directory cannot be opened to be
    // locked. A run stopped between two writes of its index, while a second
    // run starts on another node list, must not leave an index that is part
    // the one and part the other.
    scratch_dir reference;
    write_file(reference.at("TALVERN.CFG"), "DOMAIN------>big 1 NL.LST\n");
    write_file(reference.at("NL.LST"), list_of_zone(2));
    ASSERT_EQ(run_talvern(reference.path).exit_code, 0);
    const std::string second_index = read_file(reference.at("TALVERN.NOD"));
    ASSERT_GT(second_index.size(), 65536u) << "the index takes more than one write";

    scratch_dir dir;
    write_file(dir.at("TALVERN.CFG"), "DOMAIN------>big 1 NL.LST\n");
    write_file(dir.at("NL.LST"), list_of_zone(1));
    write_file(dir.at("TALVERN.NOD"), old_index);
    ::chmod(dir.at("TALVERN.NOD").c_str(), 0666);
    ::chmod(dir.at("NL.LST").c_str(), 0666);
    ::chmod(dir.path.c_str(), 0111);
    run_options first_options;
    first_options.as_unprivileged = true;
    first_options.write_signal = "/TALVERN.NOD:2:" + std::to_string(SIGSTOP);
    run_outcome first;
    std::thread first_run([&] { first = run_talvern(dir.path, first_options); });
    std::vector<pid_t> stopped;
    for (int tries = 0; tries < 6000 && stopped.empty(); ++tries) {
        stopped = stopped_children();
        if (stopped.empty()) ::usleep(10000);
    }
    ASSERT_EQ(stopped.size(), 1u) << "the first run stops before its second write";

    write_file(dir.at("NL.LST"), list_of_zone(2));
    run_options second_options;
    second_options.as_unprivileged = true;
    std::atomic<bool> second_ended{false};
    run_outcome second;
    std::thread second_run([&] {
        second = run_talvern(dir.path, second_options);
        second_ended = true;
    });
    // the second run waits, or (wrongly) writes its index meanwhile (a bound
    // on the wait, not a measure)
    for (int tries = 0; tries < 6000 && !second_ended && lock_waiters(inode_of(dir.at("TALVERN.NOD"))) == 0; ++tries) {
        ::usleep(10000);
    }
    ::kill(stopped[0], SIGCONT);
    first_run.join();
    second_run.join();
    ::chmod(dir.path.c_str(), 0755);
    EXPECT_EQ(first.exit_code, 0);
    EXPECT_EQ(second.exit_code, 0);
    EXPECT_EQ(second.output,
              opening_lines() + read_report("big", "NL.LST", 10001) + ended_normally + summary_line("big", 10001));
    EXPECT_TRUE(read_file(dir.at("TALVERN.NOD")) == second_index) << "the second run's index, whole";
    EXPECT_EQ(directory_names(dir.path), (std::vector<std::string>{"NL.LST", "TALVERN.CFG", "TALVERN.NOD"}));
}

TEST(Fault, ASignalThatEndsARunLeavesTheOldIndexAndNoTemporaryFile)
{
    // the signal comes as the index is written: to the temporary file beside
    // it, or to the index rewritten in place
    for (const bool in_place : {false, true}) {
        for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(std::string(in_place ? "in place, signal " : "by rename, signal ") +
                         std::to_string(signal_number));
            scratch_dir dir;
            lay_out_big(dir);
            write_file(dir.at("TALVERN.NOD"), old_index);
            ::chmod(dir.at("TALVERN.NOD").c_str(), 0666);
            ::chmod(dir.path.c_str(), in_place ? 0555 : 0777);
            const std::string before = tree_of(dir.path);
            run_options options;
            options.as_unprivileged = in_place;
            options.write_signal =
                std::string(in_place ? "/TALVERN.NOD" : ".tmp") + ":1:" + std::to_string(signal_number);
            const run_outcome run = run_talvern(dir.path, options);
            EXPECT_EQ(run.exit_code, 1000 + signal_number) << "the run ends as the signal ends a program";
            EXPECT_EQ(tree_of(dir.path), before);
            ::chmod(dir.path.c_str(), 0755);
        }
    }
}

TEST(Fault, AKilledRunsTemporaryFileIsPrivateAndTheNextRunRemovesIt)
{
    // under umask 000 and over an index that all may write, the temporary
    // file is still 0600 while it is written
    scratch_dir dir;
    lay_out_big(dir);
    write_file(dir.at("TALVERN.NOD"), old_index);
    ::chmod(dir.at("TALVERN.NOD").c_str(), 0666);
    run_options options;
    options.umask_value = 0;
    options.write_signal = ".tmp:1:" + std::to_string(SIGKILL);
    EXPECT_EQ(run_talvern(dir.path, options).exit_code, 1000 + SIGKILL);
    EXPECT_EQ(read_file(dir.at("TALVERN.NOD")), old_index);
    const std::vector<std::string> left = temporaries_in(dir.path);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(permission_bits(dir.at(left[0])), 0600u);
    EXPECT_EQ(left[0].size(), std::string("TALVERN.NOD.0123456789abcdef.tmp").size()) << left[0];

    // the next run removes it, and those of earlier versions and a link
    // planted under such a name (not what it names), but nothing else: not
    // a sysop's own file that merely ends in .tmp, which may even be a list
    write_file(dir.at("TALVERN.NOD.4711-0.tmp"), "an older version's");
    write_file(dir.at("keep"), "a file that a planted link names\n");
    ASSERT_EQ(::symlink("keep", dir.at("TALVERN.NOD.00000000DEADBEEF.tmp").c_str()), 0);
    const std::vector<std::string> kept = {"OTHER.NOD.1.tmp",          "TALVERN.NOD.tmp",
                                           "TALVERN.NOD.bak",          "TALVERN.NODX.1.tmp",
                                           "XTALVERN.NOD.1.tmp",       "TALVERN.NOD.mylist.tmp",
                                           "TALVERN.NOD.4711.tmp",     "TALVERN.NOD.-1.tmp",
                                           "TALVERN.NOD.0123456789abcdeg.tmp", "TALVERN.NOD.x.0123456789abcdef.tmp"};
    for (const std::string& name : kept) write_file(dir.at(name), "not ours");
    ASSERT_EQ(::mkdir(dir.at("TALVERN.NOD.folder.tmp").c_str(), 0755), 0);
    const run_outcome run = run_talvern(dir.path);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(read_file(dir.at("TALVERN.NOD")), big_index());
    std::vector<std::string> expected = {"BIG.LST", "TALVERN.CFG", "TALVERN.NOD", "TALVERN.NOD.folder.tmp", "keep"};
    expected.insert(expected.end(), kept.begin(), kept.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(directory_names(dir.path), expected);
    EXPECT_EQ(read_file(dir.at("keep")), "a file that a planted link names\n");
}
