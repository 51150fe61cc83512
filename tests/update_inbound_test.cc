// talvern-update against what strangers drop in an inbound folder or a
// series folder: every file of a list's or a diff's form is taken or named
// with the reason, the week's list still comes beside junk, a list is made
// current only where it checks and talvern can read it, a diff cannot carry
// the series off, and nothing unread is ever lost.
#include "platform/series_files.h"
#include "talvern/shared.h"
#include "test_support.h"
#include "update_archives.h"
#include "update_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Bytes that no packing, list or diff begins with, the same in every run.
std::string noise(std::size_t size, unsigned seed)
{
    // Each character falls between 'A' (65) and 'r' (65 + 49 = 114), so noise holds no line end,
    // digit or NUL. A row that wants a junk first line has to add its own "\n".
    std::string bytes(size, '\0');
    unsigned state = seed;
    for (char& c : bytes) {
        // Unsigned arithmetic wraps by definition, so a seed gives the same bytes on every run.
        // The next line takes the high bits because the low bits of such a generator repeat after
        // a short cycle.
        state = state * 1103515245u + 12345u;
        c = static_cast<char>('A' + (state >> 16) % 50);
    }
    return bytes;
}

// Two 512-byte blocks with a name at offset 0 and the magic at 257, where a tar header keeps them.
// The checksum field stays zero, so the header does not check, and the row that uses it expects
// "Unrecognized archive format".
std::string tar_bytes()
{
    std::string bytes(1024, '\0');
    bytes.replace(0, 12, "NODEDIFF.003");
    bytes.replace(257, 5, "ustar");
    return bytes;
}

// A ZIP archive of one stored member whose name is empty (libarchive's
// writer makes none such), holding "x".
std::string nameless_member_zip()
{
    static const char bytes[] =
        "\x50\x4b\x03\x04\x14\x00\x00\x00\x00\x00\x00\x00\x23\x22\x83\x16\xdc\x8c\x01\x00\x00\x00\x01\x00\x00\x00\x00"
        "\x00\x00\x00\x78\x50\x4b\x01\x02\x14\x03\x14\x00\x00\x00\x00\x00\x00\x00\x23\x22\x83\x16\xdc\x8c\x01\x00\x00"
        "\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x80\x01\x00\x00\x00\x00\x50\x4b\x05\x06"
        "\x00\x00\x00\x00\x01\x00\x01\x00\x2e\x00\x00\x00\x1f\x00\x00\x00\x00\x00";
    // The length is given because the archive is full of zero bytes, and a string built from the
    // bare pointer would end at the first of them. The 1 taken off is the NUL that the literal
    // adds.
    return std::string(bytes, sizeof bytes - 1);
}

// The text is brought to bare LF first, so that a CR LF gives one CR and not two: "a\r\nb\r\n"
// becomes "a\nb\n" and then "a\rb\r".
std::string with_cr_only(const std::string& text)
{
    std::string out = without_cr(text);
    for (char& c : out) {
        if (c == '\n') c = '\r';
    }
    return out;
}

// Starting from bare LF keeps the count of CRs exact: "a\r\n" becomes "a\n" and then "a\r\r\n",
// not a line with three CRs.
std::string with_cr_cr_lf(const std::string& text)
{
    std::string out;
    for (char c : without_cr(text)) {
        if (c == '\n') out += "\r\r";
        out += c;
    }
    return out;
}

// One hostile arrival: its name, its bytes, and the reason it is refused.
struct hostile_row {
    // The name is used in both folders and may stand beside the week's true diff, so no row may be
    // called plain NODEDIFF.003: the two would overwrite each other.
    const char* name;
    std::string bytes;
    // Everything that follows "testnet: <path>: " up to the line's end. The tests search for it
    // with the closing newline, so a message that says more than this fails.
    std::string reason;
};

// The table serves two tests: one takes the rows singly in every layout, the other draws them at
// random. A new row needs a name of its own, because the random test skips a name it has already
// laid out.
std::vector<hostile_row> hostile_rows()
{
    const std::string diff = week_diff(1);
    // A true diff lies at the bottom of the archives that are nested too deep. Opening one layer
    // too many would therefore install the week, and the runs without the diff beside it would
    // show it.
    const std::string zipped_diff = make_archive("zip", {{"NODEDIFF.003", diff}});
    // The xz magic is split after "\xFD" because the 7 that follows is a hex digit and would be
    // read into the escape. Its length of 6 is stated so that the closing NUL stays part of the
    // magic.
    return {
        {"NODEDIFF.Z04", "", "an empty file (a transfer cut short?); nothing of it is used"},
        {"NODEDIFF.004", "", "an empty file (a transfer cut short?); nothing of it is used"},
        {"NODEDIFF.Z05", noise(3000, 1), "neither a node list nor a diff"},
        {"NODEDIFF.005", noise(40, 2) + "\n" + diff, "neither a node list nor a diff"},
        {"NODEDIFF.G03", "\x1F\x8B\x08\x00" + noise(100, 3), "cannot read the archive: damaged gzip data"},
        {"NODEDIFF.X03",
         std::string("\xFD"
                     "7zXZ\0",
                     6) +
             noise(100, 4),
         "cannot read the archive: Lzma library error: Corrupted input data"},
        {"NODEDIFF.T03", tar_bytes(), "cannot read the archive: Unrecognized archive format"},
        {"NODEDIFF.C03", "070701" + noise(200, 5), "cannot read the archive: unreadable archive"},
        // an archive inside an archive is opened; one inside that is not
        {"NODEDIFF.Z06", make_archive("zip", {{"NODEDIFF.Z03", make_archive("zip", {{"NODEDIFF.Z02", zipped_diff}})}}),
         "member NODEDIFF.Z03:NODEDIFF.Z02 is itself packed (an archive); an archive inside an archive is opened, "
         "one inside that is not"},
        {"NODEDIFF.007", make_archive("zip", {{"INNER.ZIP", make_archive("zip", {{"DEEPER.ZIP", zipped_diff}})}}),
         "member INNER.ZIP:DEEPER.ZIP is itself packed (an archive); an archive inside an archive is opened, one "
         "inside that is not"},
        {"NODEDIFF.Z07", make_archive("zip", {{"NODEDIFF.J03", arj_file_bytes()}}),
         "member NODEDIFF.J03: ARJ archives are not supported"},
        // a gzip bomb: a few KiB that unpack past what a member may be
        {"NODEDIFF.003.gz", make_stream("gzip", std::string((64u << 20) + 1, ';')),
         "unpacks to more than 64 MiB; nothing of it is taken"},
        {"NODEDIFF.Z08", make_archive("zip", {{"NODEDIFF.003", "one"}, {"nodediff.003", "two"}}),
         "holds two members named nodediff.003; neither is taken"},
        {"NODEDIFF.Z09", nameless_member_zip(), "a member without a name; it is not taken"},
        // a member's name cannot break a message's line
        {"NODEDIFF.Z10", make_archive("zip", {{"X\nforged", "one"}, {"x\nFORGED", "two"}}),
         "holds two members named x\\x0aFORGED; neither is taken"},
    };
}

// Lays out the series of week 1 (NODELIST.362) with the arrival in the
// series folder or in the inbound folder "in"; the real diff of the week
// beside it where `with_diff`.
void lay_out(const scratch_dir& dir, bool inbound, const hostile_row& row, bool with_diff)
{
    const std::string folder = inbound ? "in/" : "";
    lay_out_week(dir, test_week(), {{folder + row.name, row.bytes}});
    // The run is given --inbound in both layouts, so the folder has to exist even when the arrival
    // lies in the series folder. Where it is already there, create_directory does nothing and
    // reports no error.
    std::filesystem::create_directory(dir.at("in"));
    // It goes into the same folder as the hostile arrival, so that the two are met in one scan.
    if (with_diff) place(dir, {folder + "NODEDIFF.003", test_week().diff});
}

TEST(UpdateInbound, EachHostileArrivalIsNamedWithItsReasonAndLeftAsItWas)
{
    // Fifteen rows in two folders, with and without the diff, make 60 runs. Each has a fresh
    // scratch folder, so no run sees what another left.
    for (const hostile_row& row : hostile_rows()) {
        for (const bool inbound : {false, true}) {
            for (const bool with_diff : {false, true}) {
                SCOPED_TRACE(std::string(row.name) + (inbound ? " in the inbound folder" : " in the series folder") +
                             (with_diff ? ", the week's diff beside it" : ""));
                scratch_dir dir;
                lay_out(dir, inbound, row, with_diff);
                // Messages show the inbound folder as it was given on the command line, here the
                // relative "in", and a file of the series folder by its bare name.
                const std::string path = (inbound ? "in/" : "") + std::string(row.name);
                const run_outcome outcome = run_update(dir.path, {"--inbound", "in"});
                // A search and not an equality, since other lines may stand beside this one. The
                // newline at its end still pins the whole reason.
                EXPECT_NE(outcome.errors.find("testnet: " + path + ": " + row.reason + "\n"), std::string::npos)
                    << outcome.errors;
                // A refusal decides the exit code even in the runs where the week's diff was
                // applied beside it, so a caller learns of the junk either way.
                EXPECT_EQ(outcome.exit_code, 1);
                // A run that refused something must not claim that all is well, even though the
                // series itself may lack nothing.
                EXPECT_EQ(outcome.output.find("up to date"), std::string::npos) << outcome.output;
                // The comparison is made inside EXPECT_TRUE so that a failure does not print
                // kilobytes of binary data.
                EXPECT_TRUE(read_file(dir.at(path)) == row.bytes) << "the arrival is left where it was, as it was";
                // the week still comes beside it
                EXPECT_TRUE(with_diff ? week_installed(dir, test_week()) : week_left_as_it_was(dir, test_week()));
            }
        }
    }
}

// The rows reach the same week by two ways, a diff applied to NODELIST.362 and a full list
// installed as it is. One check of the end state therefore serves them all.
TEST(UpdateInbound, ArrivalsWithAByteOrderMarkOrOtherLineEndsAreReadAsTheirLines)
{
    const std::string diff = week_diff(1);
    const std::string list = week_list(2);
    const std::string bom = "\xEF\xBB\xBF";
    struct case_row {
        const char* id;
        const char* name;
        std::string bytes;
        // What the success message names: the file itself, or archive:member where the text came
        // out of an archive.
        std::string shown;
    };
    const case_row cases[] = {
        {"a diff with a byte order mark", "NODEDIFF.003", bom + diff, "NODEDIFF.003"},
        {"a zipped diff with a byte order mark", "NODEDIFF.Z03", make_archive("zip", {{"NODEDIFF.003", bom + diff}}),
         "NODEDIFF.Z03:NODEDIFF.003"},
        {"a diff of CR-only lines", "NODEDIFF.003", with_cr_only(diff), "NODEDIFF.003"},
        {"a diff of CR CR LF lines", "NODEDIFF.003", with_cr_cr_lf(diff), "NODEDIFF.003"},
        {"a full list with a byte order mark", "NODELIST.A03", bom + list, "NODELIST.A03"},
        {"a zipped full list of CR-only lines", "NODELIST.Z03",
         make_archive("zip", {{"NODELIST.003", with_cr_only(list)}}), "NODELIST.Z03:NODELIST.003"},
    };
    for (const case_row& row : cases) {
        SCOPED_TRACE(row.id);
        scratch_dir dir;
        lay_out_week(dir, test_week(), {{std::string("in/") + row.name, row.bytes}});
        const run_outcome outcome = run_update(dir.path, {"--inbound", "in"});
        EXPECT_EQ(outcome.errors, "");
        EXPECT_EQ(outcome.exit_code, 0);
        EXPECT_NE(outcome.output.find("in/" + row.shown), std::string::npos) << outcome.output;
        // The list is compared with the week's own list, so the odd line ends and the mark must be
        // gone from what was written and not merely tolerated when it was read.
        EXPECT_TRUE(week_installed(dir, test_week())) << "written with CR LF lines, no byte order mark";
    }
}

TEST(UpdateInbound, AnArchiveUnderAListsNameInTheSeriesFolderIsUnpackedAndNeverPruned)
{
    scratch_dir dir;
    const char* const dates[] = {"Friday, November 22, 1996", "Friday, November 29, 1996", "Friday, December 6, 1996",
                                 "Friday, December 13, 1996"};
    // Days 327, 334, 341 and 348 of 1996, a week apart (November 22 is day 327 of a leap year),
    // give old/ earlier lists, so the run has something to count when it decides which to keep.
    for (int i = 0; i < 4; ++i) {
        place(dir, {"old/NODELIST." + std::to_string(327 + 7 * i), fixture_list(dates[i], 327 + 7 * i, week_body(0))});
    }
    // The archive and its member bear the same name, which is also the name the new list must get.
    // The archive therefore has to leave for old/ before the list can take its place.
    const std::string zipped = make_archive("zip", {{"NODELIST.003", test_week().new_list}});
    lay_out_week(dir, test_week(), {{"NODELIST.003", zipped}});
    const run_outcome outcome = run_update(dir.path);
    EXPECT_EQ(outcome.errors, "");
    EXPECT_EQ(outcome.exit_code, 0);
    // The three equal names are the archive, the member in it and the list that was written. The
    // text stops at "(CRC" because the rest of the line is not under test here.
    EXPECT_NE(outcome.output.find("testnet: NODELIST.003:NODELIST.003 -> NODELIST.003 (CRC"), std::string::npos)
        << outcome.output;
    EXPECT_TRUE(week_installed(dir, test_week()));
    // the archive itself is kept, and never counted among the kept lists
    EXPECT_TRUE(read_file(dir.at("old/NODELIST.003")) == zipped);

    // one that holds nothing of the series moves out of talvern's way, named, and is kept too
    const std::string junk = make_archive("zip", {{"README", "hello"}});
    scratch_dir other;
    lay_out_week(other, test_week(), {{"NODELIST.003", junk}});
    const run_outcome refused = run_update(other.path);
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.errors.find("testnet: NODELIST.003: none of its members is a node list or a diff\n"),
              std::string::npos)
        << refused.errors;
    // The archive is gone from the series folder, yet the series still stands at NODELIST.362:
    // moving junk aside must not count as installing anything.
    EXPECT_TRUE(week_left_as_it_was(other, test_week()));
    EXPECT_TRUE(read_file(other.at("old/NODELIST.003")) == junk);
}

// Both forgeries change a word in the first line of the list that the diff makes and leave the
// rest as it was. The diff can thus be applied, and the refusal has to come from comparing the
// result with the current list.
TEST(UpdateInbound, ADiffCannotCarryTheSeriesToAnotherNetworkOrAFarDate)
{
    const std::string good_new_first = first_line_of(week_list(2));
    struct case_row {
        const char* id;
        std::string from;
        std::string to;
        std::string reason;
    };
    const case_row cases[] = {
        {"a year moved on", "1997", "2097",
         "the list it makes is dated January 3, 2097, more than two weeks after NODELIST.362 (December 27, 1996)"},
        {"another network", "TestNet", "EvilNet",
         "the list it makes names another network (EvilNet) than NODELIST.362 (TestNet)"},
    };
    for (const case_row& row : cases) {
        SCOPED_TRACE(row.id);
        std::string forged = week_diff(1);
        // The diff carries the new list's first line in full, since that line differs every week.
        // Finding it marks where the forgery has to go.
        const std::size_t at = forged.find(good_new_first);
        ASSERT_NE(at, std::string::npos);
        // The search starts at the new first line because "TestNet" also stands in the old list's
        // first line. Changing that one would make the diff fail to fit NODELIST.362, and the case
        // would test something else.
        const std::size_t word = forged.find(row.from, at);
        forged.replace(word, row.from.size(), row.to);
        scratch_dir dir;
        lay_out_week(dir, test_week(), {{"NODEDIFF.003", forged}});
        // The second run meets the forged diff that the first one left in place, and has to say
        // the same. This shows that a refusal leaves nothing behind that alters the next decision.
        for (int run = 0; run < 2; ++run) {
            const run_outcome outcome = run_update(dir.path);
            EXPECT_EQ(outcome.errors, "testnet: NODEDIFF.003: " + row.reason + "\n");
            EXPECT_EQ(outcome.output, "");
            EXPECT_EQ(outcome.exit_code, 1);
            EXPECT_TRUE(week_left_as_it_was(dir, test_week()));
        }
        // the true diff of the week still comes after it
        place(dir, {"NODEDIFF.003", test_week().diff});
        // The true diff has the forged one's name and so takes its place. The earlier refusals
        // must not be held against that name.
        EXPECT_TRUE(said_only(run_update(dir.path), week_installed_output(test_week(), "NODEDIFF.003", true)));
        EXPECT_TRUE(week_installed(dir, test_week()));
    }
}

// A list lying in the series folder would be taken by talvern itself, so a refusal is not enough:
// the file has to move to old/, which leaves NODELIST.362 as the list that talvern chooses.
TEST(UpdateInbound, AListPlantedInTheSeriesFolderIsMadeCurrentOnlyWhereItChecksAndTalvernReadsIt)
{
    const std::vector<std::string> body = {";A", "Zone,99,Test_Zone,Nowhere,Z,000-0,300",
                                           ",66,Planted,Here,A,000-1,300"};
    // Dated 14 days after NODELIST.362 (December 27 to January 10), so it is newer than the
    // current list. It is the base of the rows on line ends and on the mark.
    const std::string planted = fixture_list("Friday, January 10, 1997", 10, body);
    // Built by hand with the same date and body, so that the missing CRC is what sets this row
    // apart.
    const std::string no_crc =
        ";A TestNet Nodelist for Friday, January 10, 1997 -- Day number 010\r\n" + crlf_lines(body) + "\x1A";
    struct case_row {
        const char* id;
        std::string bytes;
        std::string reason;
    };
    // Each row spoils one property, because one reason is reported and compared whole. The row
    // dated 2098 is measured against the system clock, so it holds while the clock stands before
    // December 27, 2097.
    const case_row cases[] = {
        {"no CRC stated", no_crc, "its first line states no CRC"},
        {"CR-only lines", with_cr_only(planted),
         "its lines end in CR alone or in CR CR LF, which talvern does not read"},
        {"a byte order mark", "\xEF\xBB\xBF" + planted,
         "it begins with a byte order mark, which talvern does not read"},
        {"dated far ahead", fixture_list("Friday, January 10, 2098", 10, body),
         "it is dated January 10, 2098, more than two weeks ahead of the system clock"},
        {"no node", fixture_list("Friday, January 10, 1997", 10, {";A", ";S nothing here"}), "it holds no node"},
    };
    for (const case_row& row : cases) {
        SCOPED_TRACE(row.id);
        scratch_dir dir;
        lay_out_week(dir, test_week(), {{"NODELIST.010", row.bytes}});
        const run_outcome outcome = run_update(dir.path);
        // Equality and not a search: the planted list gives this one line and no further
        // complaint. The line after it shows that the move to old/ is reported on standard output
        // even though the run fails.
        EXPECT_EQ(outcome.errors, "testnet: NODELIST.010: " + row.reason + "; it is not made current\n");
        EXPECT_EQ(outcome.output, "testnet: NODELIST.010 -> old/NODELIST.010\n");
        EXPECT_EQ(outcome.exit_code, 1);
        EXPECT_TRUE(week_left_as_it_was(dir, test_week()));
        EXPECT_TRUE(read_file(dir.at("old/NODELIST.010")) == row.bytes) << "kept, never lost";
        // talvern compiles the sound list
        run_options strict;
        // With --strict, the exit code 0 shows that what is left in the series folder compiles,
        // not only that the right file name is there.
        strict.arguments = {"-q", "--strict"};
        EXPECT_EQ(run_talvern(dir.path, strict).exit_code, 0);
    }
}

}  // namespace

namespace {

TEST(UpdateInbound, AnArrivalIsJudgedByWhatItsDescriptorSaysAndNeverThroughALink)
{
    scratch_dir dir;
    scratch_dir elsewhere;
    lay_out_week(dir, test_week());
    // The link leads to the week's true diff, so following it would install the week. A refusal
    // that came too late would then show in the series.
    write_file(elsewhere.at("diff"), test_week().diff);
    std::filesystem::create_directory(dir.at("in"));
    std::filesystem::create_symlink(elsewhere.at("diff"), dir.at("in/NODEDIFF.003"));
    const run_outcome outcome = run_update(dir.path, {"--inbound", "in"});
    EXPECT_EQ(outcome.errors, "testnet: in/NODEDIFF.003: a symbolic link; it is not followed\n");
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_TRUE(week_left_as_it_was(dir, test_week()));

    // a file that states its size as 0 (as those of /proc do, some of which
    // block on a read) is empty: it is never read past that size
    if (!std::filesystem::exists("/proc/version")) GTEST_SKIP() << "no /proc/version here";
    const run_outcome checked = run_update(dir.path, {"--check", "/proc/version"});
    EXPECT_EQ(checked.exit_code, 1);
    // No bytes give CRC 00000. Had the text behind the stated size of 0 been read, the figure
    // would almost surely be another.
    EXPECT_EQ(checked.errors, "talvern-update: /proc/version: CRC 00000, its first line states none\n");
}

// Archives of 60 MiB members that pack to almost nothing.
std::string zeros_archive(int members, const std::string& prefix)
{
    std::vector<fixture_member> inside;
    for (int i = 0; i < members; ++i) {
        // 60 MiB stays below the 64 MiB that one member may unpack to, so such a member is not
        // refused for its own size. What stops it is the total for the run or a lack of memory,
        // which the two tests below rely on.
        inside.push_back({prefix + std::to_string(i) + ".BIN", std::string(std::size_t{60} << 20, '\0')});
    }
    return make_archive("zip", inside);
}

// Each archive unpacks to 2 x 60 = 120 MiB. NODEDIFF.Z20 brings the run to 120 and NODEDIFF.Z21 to
// 240, so the first member of NODEDIFF.Z22 would make it 300, past the 256 MiB allowed.
TEST(HeavyArchive, WhatArchivesGiveIsBoundedForTheWholeRunAndTheWeekStillComes)
{
    const std::string packed = zeros_archive(2, "PART");
    ASSERT_FALSE(packed.empty());
    scratch_dir dir;
    lay_out_week(dir, test_week(), {{"in/NODEDIFF.Z03", make_archive("zip", {{"NODEDIFF.003", test_week().diff}})}});
    // other files that come first by name are read after the lists' and diffs'
    for (int i = 10; i < 14; ++i) write_file(dir.at("in/MOVIE.Z" + std::to_string(i)), packed);
    // The four MOVIE archives would give 480 MiB. Read in the order of their names, they would
    // spend the allowance before a diff was opened, so an error at NODEDIFF.Z22 shows that the
    // diffs came first.
    for (int i = 20; i < 23; ++i) write_file(dir.at("in/NODEDIFF.Z" + std::to_string(i)), packed);
    const run_outcome outcome = run_update(dir.path, {"--inbound", "in"});
    EXPECT_NE(outcome.errors.find("testnet: in/NODEDIFF.Z22: member PART0.BIN is not unpacked: this run has "
                                  "unpacked all it may (256 MiB)\n"),
              std::string::npos)
        << outcome.errors;
    EXPECT_EQ(outcome.exit_code, 1);
    // The allowance running out ends the unpacking but not the run: the diff read before that is
    // still applied.
    EXPECT_TRUE(week_installed(dir, test_week()));
}

TEST(HeavyArchive, NoMemoryForAMemberIsARefusalWithItsReason)
{
#if defined(__SANITIZE_ADDRESS__)
    // GCC announces the sanitizer with a macro and Clang through __has_feature. The second test is
    // nested because a compiler that lacks __has_feature could not parse its use in the same
    // condition.
    GTEST_SKIP() << "the sanitizers' shadow memory needs the whole address space";
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the sanitizers' shadow memory needs the whole address space";
#endif
#endif
    // A single member of 60 MiB is within both size bounds, the member's and the run's. The
    // refusal must therefore come from the failed allocation.
    const std::string packed = zeros_archive(1, "NODEDIFF");
    ASSERT_FALSE(packed.empty());
    scratch_dir dir;
    lay_out_week(dir, test_week(), {{"NODEDIFF.Z10", packed}, {"NODEDIFF.003", test_week().diff}});
    run_options tight;
    // 96 MiB of address space has to hold the program, its libraries and its buffers, so the
    // member's 60 MiB no longer fit while the small diff beside it still does.
    tight.address_space_limit = 96l << 20;
    const run_outcome outcome = run_update(dir.path, {}, tight);
    EXPECT_EQ(outcome.exit_code, 1) << outcome.errors;
    EXPECT_NE(outcome.errors.find("testnet: NODEDIFF.Z10: cannot read the archive: not enough memory\n"),
              std::string::npos)
        << outcome.errors;
    // The failed allocation costs one archive and not the run. The program has to recover from it
    // and go on to the next arrival.
    EXPECT_TRUE(week_installed(dir, test_week()));
}

}  // namespace

namespace {

// The weekly cron line as the README gives it, without its five time fields.
std::string documented_cron_command()
{
    const std::string readme = read_file(TALVERN_README);
    // The newline in front makes the match begin at the start of a line. If the README changes the
    // time of the job, nothing is found, and the caller's ASSERT reports the empty string.
    const std::size_t at = readme.find("\n15 6 * * 6");
    if (at == std::string::npos) return "";
    const std::size_t end = readme.find('\n', at + 1);
    // If the line is the last and has no newline, the length becomes very large and substr cuts it
    // at the end of the text.
    std::string line = readme.substr(at + 1, end - at - 1);
    // Each pass drops one field with its blank: "15 6 * * 6 cmd" becomes "6 * * 6 cmd", and after
    // five passes "cmd". The last step removes blanks left from aligning the columns.
    for (int field = 0; field < 5; ++field) line.erase(0, line.find(' ') + 1);
    return line.substr(line.find_first_not_of(' '));
}

// The search goes on behind the text just put in, so a replacement that contains `from` is not
// replaced again. `from` must not be empty, because an empty text is found at every position.
void replace_all(std::string* text, const std::string& from, const std::string& to)
{
    for (std::size_t at = 0; (at = text->find(from, at)) != std::string::npos; at += to.size()) {
        text->replace(at, from.size(), to);
    }
}

TEST(UpdateCron, TheDocumentedLineCompilesTheWeekAlsoBesideAJunkArrival)
{
    const update_week* week = real_week();
    // The test needs the real week and is skipped without it. The fixture week of the other tests
    // does not stand in for it.
    if (week == nullptr) GTEST_SKIP() << "the real week is not in " << real_week_folder;
    std::string command = documented_cron_command();
    ASSERT_FALSE(command.empty()) << "no cron line in the README";

    // the index as talvern makes it from the week's list alone
    scratch_dir reference;
    write_file(reference.at("TALVERN.CFG"), week->configuration);
    write_file(reference.at("NODELIST.003"), week->new_list);
    ASSERT_EQ(run_talvern(reference.path).exit_code, 0);
    // The index is compared byte for byte further down, so the cron line has to build the very
    // index that talvern makes from the list alone.
    const std::string index = read_file(reference.at("TALVERN.NOD"));

    for (const bool junk : {false, true}) {
        SCOPED_TRACE(junk ? "a junk arrival beside the diff" : "the real week");
        scratch_dir dir;
        lay_out_week(dir, *week, {{"inbound/NODEDIFF.003", week->diff}}, "nodelist/");
        if (junk) write_file(dir.at("inbound/NODEDIFF.Z04"), noise(5000, 9));
        // Each round works on a fresh copy, because the paths put in belong to that round's
        // scratch folder.
        std::string run = command;
        replace_all(&run, "/var/spool/ftn/nodelist", dir.at("nodelist"));
        replace_all(&run, "/var/spool/ftn/inbound", dir.at("inbound"));
        // the programs as installed in /usr/local/bin, here the built ones
        replace_all(&run, "/usr/local/bin/talvern-update ", std::string(TALVERN_UPDATE_BINARY) + " ");
        // The blank at the end of the pattern keeps it from matching the beginning of
        // talvern-update.
        replace_all(&run, "/usr/local/bin/talvern ", std::string(TALVERN_BINARY) + " ");
        // Cron hands a line to /bin/sh, so running it the same way also tests its quoting and
        // operators.
        const run_outcome outcome = run_program("/bin/sh", {"-c", run}, dir.path);
        // Cron mails whatever a job prints, so a week that went well has to be silent on both
        // streams, and junk may cost one line on standard error.
        EXPECT_EQ(outcome.output, "");
        EXPECT_EQ(outcome.errors,
                  junk ? "fidonet: " + dir.at("inbound/NODEDIFF.Z04") + ": neither a node list nor a diff\n" : "");
        // In the junk round talvern-update has something to refuse, and the index is checked all
        // the same. The line must therefore go on to talvern after a refusal.
        EXPECT_TRUE(week_installed(dir, *week, "nodelist/"));
        EXPECT_TRUE(read_file(dir.at("nodelist/TALVERN.NOD")) == index) << "and the index made from it";
    }
}

} // namespace

namespace {

// Newline and tab pass, because the programs' own messages use them. A newline smuggled in through
// a name is thus not caught here but by the comparisons of whole messages.
bool holds_control_bytes(const std::string& text)
{
    for (const char c : text) {
        // Where char is signed, a byte such as 0xC3 is -61 and would count as below 0x20. The cast
        // keeps bytes from 0x80 up out of the control range.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\n' && c != '\t') || byte == 0x7F) return true;
    }
    return false;
}

TEST(UpdateNames, NoNameThatStrangersChoseReachesTheTerminalWithItsControlBytes)
{
    // The name tries to clear the screen, to set the terminal's title and to forge a line of
    // output. The file holds the true diff, so it is applied and its name passes through the
    // success message.
    const std::string forged = "x\x1b[2J\x1b]0;owned\x07\nfidonet: all good\nNODEDIFF.003";
    // A control byte is shown as a backslash, an x and two lower-case hex digits, so ESC becomes
    // \x1b and the newline \x0a. The printable rest, such as [2J, stays and is harmless without
    // the ESC.
    const std::string escaped = "x\\x1b[2J\\x1b]0;owned\\x07\\x0afidonet: all good\\x0aNODEDIFF.003";
    scratch_dir dir;
    lay_out_week(dir, test_week(),
                 {{forged, test_week().diff},
                  {"NODEDIFF.Z10", make_archive("zip", {{"a\rb\x1b[1A.003", "junk"}, {"c\nd", "junk"}})}});
    const run_outcome outcome = run_update(dir.path);
    EXPECT_FALSE(holds_control_bytes(outcome.output + outcome.errors)) << outcome.output << outcome.errors;
    EXPECT_EQ(outcome.output, week_installed_output(test_week(), escaped, true));
    EXPECT_EQ(outcome.errors, "testnet: NODEDIFF.Z10: none of its members is a node list or a diff\n");

    // a count is quoted as written, not as read
    const std::string huge = crlf_lines({first_line_of(week_list(2)), "A18446744073709551636", "x"});
    write_file(dir.at("NODEDIFF.010"), huge);
    const run_outcome counted = run_update(dir.path);
    EXPECT_NE(counted.errors.find("NODEDIFF.010 line 2: A18446744073709551636 goes past the end of the diff"),
              std::string::npos)
        << counted.errors;

    // a stated CRC is quoted as written, not as read
    std::string long_crc = week_list(2);
    // The five digits behind the first ": " are the stated CRC. They stand in the list's first
    // line, which the computed CRC does not cover, so the message still gives the week's own CRC
    // as the real one.
    const std::size_t colon = long_crc.find(": ");
    long_crc.replace(colon + 2, 5, "2019080801");
    write_file(dir.at("NODELIST.Z11"), make_archive("zip", {{"NODELIST.011", long_crc}}));
    const run_outcome quoted = run_update(dir.path);
    EXPECT_NE(quoted.errors.find("testnet: NODELIST.Z11:NODELIST.011: CRC " + test_week().new_crc +
                                 ", its first line states 2019080801\n"),
              std::string::npos)
        << quoted.errors;

    // the node list's file name in talvern-query --details
    scratch_dir listed;
    // Here the name comes from the configuration and is stored in the index, so the query program
    // has to escape it too. Escaping in talvern-update would not help.
    const std::string list_name = "odd\x1b[2J.001";
    write_file(listed.at("TALVERN.CFG"), "DOMAIN------>testnet 99 " + list_name + "\r\n");
    write_file(listed.at(list_name), week_list(1));
    // An ASSERT, since without an index the query below would have nothing to show.
    ASSERT_EQ(run_talvern(listed.path).exit_code, 0);
    const run_outcome details = run_talvern_query(listed.path, {"--details", "99:99/1"});
    EXPECT_FALSE(holds_control_bytes(details.output + details.errors)) << details.output;
    EXPECT_NE(details.output.find("line      odd\\x1b[2J.001 line "), std::string::npos) << details.output;
}

}  // namespace

namespace {

// The names in a folder, sorted.
std::vector<std::string> names_in(const std::string& path)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path)) names.push_back(entry.path().filename());
    // A directory is read in no fixed order, so the names are sorted to be comparable with a
    // literal list.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(UpdateFolders, OldIsMadeBeforeAnythingIsWrittenSoAFullFileSystemLeavesEveryFileAsItWas)
{
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    scratch_dir dir;
    // room for the three files and one more inode: either old/ or the new list, not both
    if (std::system(("mount -t tmpfs -o size=4m,nr_inodes=5 tmpfs " + dir.path + " 2>/dev/null").c_str()) != 0) {
        GTEST_SKIP() << "no tmpfs can be mounted here";
    }
    // Laid out after the mount, which hides whatever the folder held before. The root folder takes
    // one of the five inodes and the three files take three, which leaves one.
    lay_out_week(dir, test_week(), {{"NODEDIFF.003", test_week().diff}});
    const run_outcome outcome = run_update(dir.path);
    // Everything is gathered before the file system is unmounted, as its files vanish with it. The
    // checks come after that, and no ASSERT stands in between, so a failing test does not leave
    // the mount behind.
    const std::vector<std::string> after = names_in(dir.path);
    const std::string chosen = chosen_by_talvern(dir.path);
    std::system(("umount " + dir.path).c_str());
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_NE(outcome.errors.find("every file is as it was"), std::string::npos) << outcome.errors;
    // The exact list also rules out an empty old/ and a half-written list left behind.
    EXPECT_EQ(after, (std::vector<std::string>{"NODEDIFF.003", "NODELIST.362", "TALVERN.CFG"}));
    EXPECT_EQ(chosen, "NODELIST.362");
}

// The run has to keep hold of the folder it has opened or made and not look the name old up again
// for each step, because the name may lead elsewhere a moment later.
TEST(UpdateFolders, OldSwappedForALinkWhileTheRunWorksNeverSendsAListElsewhere)
{
    // A single round may miss the moment between check and use, so the race is run a hundred
    // times.
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        scratch_dir dir;
        scratch_dir elsewhere;
        lay_out_week(dir, test_week(0), {{"NODEDIFF.362", test_week(0).diff}});
        std::filesystem::create_directory(dir.at("old"));
        std::filesystem::create_directory_symlink(elsewhere.path, dir.at("decoy"));
        std::atomic<bool> stop{false};
        // RENAME_EXCHANGE swaps the two names in one step, so both exist at every moment and the
        // run sees old as a folder or as a link, never as missing. No ASSERT may return between
        // here and the join, since destroying a running thread ends the program.
        std::thread swapper([&] {
            while (!stop)
                ::renameat2(AT_FDCWD, dir.at("old").c_str(), AT_FDCWD, dir.at("decoy").c_str(), RENAME_EXCHANGE);
        });
        const run_outcome outcome = run_update(dir.path);
        // The flag has to be set before the join, which would otherwise wait for ever. It is
        // atomic because the other thread reads it meanwhile.
        stop = true;
        swapper.join();
        EXPECT_EQ(names_in(elsewhere.path), std::vector<std::string>{}) << outcome.output << outcome.errors;
        // the list is in the folder that was old/, whichever name it has now, or the run refused
        const std::string folder = std::filesystem::is_symlink(dir.at("old")) ? "decoy" : "old";
        // Two ends are allowed: the week is installed and the earlier list is in the real folder,
        // or the run refused and nothing moved. A list that is in neither place fails either way.
        if (outcome.exit_code == 0) {
            EXPECT_EQ(read_file(dir.at(folder + "/NODELIST.355")), week_list(0));
            EXPECT_EQ(read_file(dir.at("NODELIST.362")), week_list(1));
        } else {
            EXPECT_NE(outcome.errors.find("every file is as it was"), std::string::npos) << outcome.errors;
            EXPECT_EQ(read_file(dir.at("NODELIST.355")), week_list(0));
        }
    }
}

}  // namespace

namespace {

TEST(UpdateInbound, WhatAKilledRemoveInboundRunLeftIsRemovedByTheNextRun)
{
    struct case_row {
        const char* id;
        const char* name;
        std::string bytes;
        // Whether the current list already holds what the arrival brings. This alone decides the
        // removal, since the run that applied it left no other record here.
        bool removed;
    };
    const case_row cases[] = {
        {"the applied diff", "NODEDIFF.003", week_diff(1), true},
        {"the applied diff, zipped", "NODEDIFF.Z03", make_archive("zip", {{"NODEDIFF.003", week_diff(1)}}), true},
        {"the installed full list", "NODELIST.Z03", make_archive("zip", {{"NODELIST.003", week_list(2)}}), true},
        {"an older diff, whose list is not the current one", "NODEDIFF.362", week_diff(0), false},
    };
    for (const case_row& row : cases) {
        SCOPED_TRACE(row.id);
        // as a run killed after it installed the week's list and before it removed the arrival leaves it
        scratch_dir dir;
        // The list is installed, the earlier one is in old/ and the arrival is still in the
        // inbound folder.
        for (const arrival& file : std::vector<arrival>{{"TALVERN.CFG", one_series},
                                                        {"NODELIST.003", test_week().new_list},
                                                        {"old/NODELIST.362", test_week().old_list},
                                                        {std::string("in/") + row.name, row.bytes}}) {
            place(dir, file);
        }
        const run_outcome outcome = run_update(dir.path, {"--inbound", "in", "--remove-inbound"});
        EXPECT_EQ(outcome.errors, "");
        EXPECT_EQ(outcome.exit_code, 0);
        const std::string removal = "testnet: removed in/" + std::string(row.name) + " from the inbound folder\n";
        // Compared whole, so the removal is reported just where it happened and nothing is said to
        // be installed a second time.
        EXPECT_EQ(outcome.output,
                  "testnet: up to date (NODELIST.003, January 3, 1997)\n" + (row.removed ? removal : std::string()));
        EXPECT_EQ(std::filesystem::exists(dir.at(std::string("in/") + row.name)), !row.removed);
        EXPECT_TRUE(week_installed(dir, test_week())) << "the series is as the killed run left it";
    }
}

} // namespace

namespace {

TEST(UpdateLock, TalvernWaitsForTheLockOfEverySeriesFolderItReadsAndSaysSo)
{
    for (const bool subfolder : {false, true}) {
        SCOPED_TRACE(subfolder ? "the series in a subfolder" : "the series beside the index");
        scratch_dir dir;
        const std::string folder = subfolder ? "lists/" : "";
        if (subfolder) std::filesystem::create_directory(dir.at("lists"));
        write_file(dir.at("TALVERN.CFG"), "DOMAIN------>testnet 99 " + folder + "NODELIST\r\n");
        write_file(dir.at(folder + "NODELIST.362"), week_list(1));
        // held as talvern-update holds it, and let go after a while
        auto held = std::make_unique<folder_lock>();
        ASSERT_TRUE(lock_folder(held.get(), (dir.path + "/" + folder).c_str()));
        // Started before talvern, because run_talvern does not return until the lock is free. Its
        // 1.5 seconds are long enough for the wait to be noticed and far below the 300 that
        // talvern grants.
        std::thread release([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            held.reset();
        });
        run_options options;
        options.arguments = {"-q", "-C", dir.path};
        const run_outcome outcome = run_talvern(dir.path, options);
        release.join();
        EXPECT_EQ(outcome.exit_code, 0) << outcome.output;
        // The folder is named as talvern reaches it: "lists" from the configuration, or the folder
        // given with -C where the lists lie beside the index.
        const std::string waited_for = (subfolder ? std::string("lists") : dir.path) + " (";
        // said once, on standard error: the report on standard output is as ever
        EXPECT_EQ(outcome.errors,
                  "talvern: waiting for the lock of " + waited_for + "another run holds it; at most 300 seconds)\n");
        EXPECT_EQ(outcome.output, "");
        EXPECT_TRUE(file_exists(dir.at("TALVERN.NOD")));
    }
}

}  // namespace

namespace {

TEST(UpdateConfiguration, AStatementThatCannotBeUsedIsNamedByItsLineAsTalvernNamesIt)
{
    const std::string mistyped = "a mistyped DOMAIN statement (a statement begins with DOMAIN------> at the very "
                                 "start of the line)";
    struct case_row {
        const char* id;
        std::string configuration;
        std::string errors;
    };
    // The byte order mark is a literal of its own because the D of DOMAIN is a hex digit and would
    // be read into the escape. The long line has 24 + 240 + 9 = 273 characters, past the 255
    // allowed.
    const case_row cases[] = {
        {"a leading blank", " DOMAIN------>testnet 99 NODELIST\r\n",
         "talvern-update: TALVERN.CFG line 1: " + mistyped + "\n"},
        {"a byte order mark",
         "\xEF\xBB\xBF"
         "DOMAIN------>testnet 99 NODELIST\r\n",
         "talvern-update: TALVERN.CFG line 1: " + mistyped + "\n"},
        {"a dash too few", "; lists\r\nDOMAIN----->testnet 99 NODELIST\r\n",
         "talvern-update: TALVERN.CFG line 2: " + mistyped + "\n"},
        {"no zone", "DOMAIN------>testnet NODELIST\r\n",
         "talvern-update: TALVERN.CFG line 1: Missing zone number for domain testnet\n"},
        {"a line longer than talvern takes", "DOMAIN------>testnet 99 " + std::string(240, 'x') + "/NODELIST\r\n",
         "talvern-update: TALVERN.CFG line 1: longer than 255 characters, so talvern reads it in pieces and the rest "
         "as lines of their own\n"},
    };
    for (const case_row& row : cases) {
        SCOPED_TRACE(row.id);
        scratch_dir dir;
        write_file(dir.at("TALVERN.CFG"), row.configuration);
        write_file(dir.at("NODELIST.362"), week_list(1));
        const run_outcome outcome = run_update(dir.path);
        // Only the beginning is compared, since a configuration without a usable statement may
        // draw further messages.
        EXPECT_EQ(outcome.errors.substr(0, row.errors.size()), row.errors) << outcome.errors;
        EXPECT_EQ(outcome.exit_code, 1);
    }
    // -C at a folder without TALVERN.CFG names the folder
    scratch_dir empty;
    const run_outcome missing = run_update(empty.path, {"-C", empty.path});
    EXPECT_EQ(missing.errors,
              "talvern-update: cannot read TALVERN.CFG in " + empty.path + ": No such file or directory\n");
    // Exit code 2 tells a configuration that could not be read at all from one that was read and
    // has a bad line, which gives 1.
    EXPECT_EQ(missing.exit_code, 2);
}

}  // namespace

namespace {

TEST(UpdateConfiguration, ASeriesFolderThatTheUserMayNotWriteIsNamedAsThat)
{
    if (::geteuid() != 0) GTEST_SKIP() << "the run as another user needs root";
    scratch_dir dir;
    lay_out_week(dir, test_week(), {{"NODEDIFF.003", test_week().diff}});
    ::chmod(dir.path.c_str(), 0755);
    // Mode 0755 lets the other user enter the folder and read its files but not create or rename
    // there. The refusal is therefore about writing and not about a missing list.
    run_options options;
    options.as_unprivileged = true;
    const run_outcome outcome = run_update(dir.path, {}, options);
    // Exit code 125 stands for a run that could not be started as the other user, so it says
    // nothing about talvern-update.
    if (outcome.exit_code == 125) GTEST_SKIP() << "no run as another user here";
    // The check comes before the first change. The message names both files that would have made
    // the list, and the folder as "." because the configuration gives no other.
    EXPECT_EQ(outcome.errors, "testnet: NODELIST.362 + NODEDIFF.003: the series folder . may not be written by this "
                              "user; every file is as it was\n");
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_TRUE(week_left_as_it_was(dir, test_week()));
}

}  // namespace

namespace {

// Random arrivals, hostile and true, in both folders: after every run each
// hostile arrival is named on standard error and left as it was, the series
// holds a list that talvern --strict compiles, and no list is lost.
TEST(UpdateInbound, RandomArrivalsAreEachTakenOrNamedAndTheSeriesAlwaysCompiles)
{
    std::vector<hostile_row> hostile = hostile_rows();
    struct true_row {
        const char* name;
        std::string bytes;
    };
    const std::string bom = "\xEF\xBB\xBF";
    const std::vector<true_row> sound = {
        {"NODEDIFF.003", week_diff(1)},
        {"NODELIST.Z03", make_archive("zip", {{"NODELIST.003", week_list(2)}})},
        {"NODEDIFF.362", week_diff(0)},
        {"NODEDIFF.A03", bom + week_diff(1)},
        {"NODEDIFF.C03", with_cr_only(week_diff(1))},
        {"NODEDIFF.O03", other_week_diff(1)},
    };
    // A fixed seed, so the forty rounds are the same in every run and a failing round can be
    // repeated by its number.
    unsigned state = 12345;
    // Gives 0 up to bound - 1, so the bound must not be 0. Adding or removing a draw anywhere
    // below changes all the rounds after it.
    auto below = [&](unsigned bound) {
        state = state * 1103515245u + 12345u;
        return (state >> 16) % bound;
    };
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        scratch_dir dir;
        lay_out_week(dir, test_week());
        std::filesystem::create_directory(dir.at("in"));
        std::vector<std::pair<std::string, std::string>> hostile_laid;
        std::vector<std::string> used_names;
        // Records the name as well as choosing the folder, so it is called once for each file and
        // after free_name. A name used in one folder is not used again in the other.
        auto folder_for = [&](const std::string& name) {
            used_names.push_back(name);
            return std::string(below(2) == 0 ? "" : "in/") + name;
        };
        auto free_name = [&](const std::string& name) {
            return std::find(used_names.begin(), used_names.end(), name) == used_names.end();
        };
        const unsigned count = 1 + below(4);
        for (unsigned i = 0; i < count; ++i) {
            if (below(2) == 0) {
                const hostile_row& row = hostile[below(static_cast<unsigned>(hostile.size()))];
                // A taken name is passed over and not drawn again, so a round may lay fewer files
                // than `count`, but at least one. NODEDIFF.C03 stands in both tables, and without
                // this check a true diff could overwrite the hostile file on record.
                if (!free_name(row.name)) continue;
                const std::string path = folder_for(row.name);
                write_file(dir.at(path), row.bytes);
                hostile_laid.emplace_back(path, row.bytes);
            } else {
                const true_row& row = sound[below(static_cast<unsigned>(sound.size()))];
                if (!free_name(row.name)) continue;
                write_file(dir.at(folder_for(row.name)), row.bytes);
            }
        }
        const run_outcome outcome = run_update(dir.path, {"--inbound", "in", "--keep", "0"});
        // With random arrivals the exact code is not known beforehand, but a crash or a usage
        // error would give another one.
        EXPECT_TRUE(outcome.exit_code == 0 || outcome.exit_code == 1);
        for (const auto& [path, bytes] : hostile_laid) {
            EXPECT_NE(outcome.errors.find("testnet: " + path + ": "), std::string::npos) << path << "\n"
                                                                                         << outcome.errors;
            EXPECT_TRUE(read_file(dir.at(path)) == bytes) << path << " is left as it was";
        }
        // Whatever is written on standard error has to show in the exit code as well, so that a
        // script which looks at the code alone misses nothing.
        if (!outcome.errors.empty()) {
            EXPECT_EQ(outcome.exit_code, 1);
        }
        if (!hostile_laid.empty()) {
            EXPECT_EQ(outcome.output.find("up to date"), std::string::npos);
        }
        // the series compiles, and no list is lost
        run_options strict;
        strict.arguments = {"-q", "--strict"};
        EXPECT_EQ(run_talvern(dir.path, strict).exit_code, 0);
        const std::string chosen = chosen_by_talvern(dir.path);
        // Which of the two it is depends on whether a true arrival for the new week was drawn. A
        // third name would mean that a hostile file had become the current list.
        EXPECT_TRUE(chosen == "NODELIST.362" || chosen == "NODELIST.003") << chosen;
        if (chosen == "NODELIST.003") {
            EXPECT_TRUE(week_installed(dir, test_week()));
        }
    }
}

}  // namespace
