// talvern-update with every form a network ships its list in: lists and
// diffs compressed by gzip, bzip2, xz or zstd (NODEDIFF.003.gz, or gzip data
// under a packed name), tars, info packs of many members (named with
// --pack where their own name has no list form), an archive inside an
// archive, two lists of one series in one archive; --check on each.
#include "talvern/shared.h"
#include "test_support.h"
#include "update_archives.h"
#include "update_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The other members of a network's info pack: rules, echo lists, a
// FILE_ID.DIZ, none of them a list or a diff.
std::vector<fixture_member> info_pack_members()
{
    // None of these names has the form of a list or a diff, such as NODELIST.003 or NODEDIFF.Z03,
    // so a run has to pass over them to reach the member that a test adds.
    std::vector<fixture_member> members = {
        {"FILE_ID.DIZ", "TestNet info pack for the week\r\n"},
        {"RULES.TXT", "TestNet rules\r\n1. Be nice.\r\n"},
        {"ECHOLIST.TXT", "TEST.GENERAL  General chat\r\n"},
        {"POLICY.TXT", "TestNet policy, as amended\r\n"},
    };
    // DOC0.TXT to DOC11.TXT bring the pack to sixteen members before a test adds its own.
    for (int i = 0; i < 12; ++i) {
        members.push_back({"DOC" + std::to_string(i) + ".TXT", "Document " + std::to_string(i) + "\r\n"});
    }
    return members;
}

// `members` is taken by value, so the caller's vector stays as it was. The additions go to the end
// in their own order, so a list added to the info pack members is the seventeenth element.
std::vector<fixture_member> with(std::vector<fixture_member> members, const std::vector<fixture_member>& more)
{
    members.insert(members.end(), more.begin(), more.end());
    return members;
}

// One arrival and what a run with `arguments` does with it.
struct form_row {
    const char* id;
    const char* path;  // where it arrives: in the series folder, or "in/" for the inbound folder
    std::string bytes;
    // These follow "--inbound in" on the command line; a row with an empty vector runs with the
    // inbound folder alone.
    std::vector<std::string> arguments;
    std::string said;  // a line the run says, "" for none in particular
};

// The test network's week 1 and an inbound folder "in".
void lay_out_week_one(const scratch_dir& dir)
{
    lay_out_week(dir, test_week());
    // Rows whose path starts with "in/" write here, and the run is given the folder by the same
    // relative name.
    std::filesystem::create_directory(dir.at("in"));
}

// Each row brings week 2: the run installs it or applies its diff.
void expect_each_brings_the_week(const std::vector<form_row>& rows)
{
    for (const form_row& row : rows) {
        SCOPED_TRACE(row.id);
        // Empty bytes would mean that the row has no archive to test. A failed ASSERT returns from
        // this helper, so the rows after it are not run either.
        ASSERT_FALSE(row.bytes.empty());
        // A new folder for each row keeps the list installed by one row from satisfying the next.
        scratch_dir dir;
        lay_out_week_one(dir);
        write_file(dir.at(row.path), row.bytes);
        std::vector<std::string> arguments = {"--inbound", "in"};
        arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
        const run_outcome outcome = run_update(dir.path, arguments);
        EXPECT_EQ(outcome.exit_code, 0) << outcome.output << outcome.errors;
        // Exit code 0 is not enough here: the run must also have written nothing to its error
        // stream.
        EXPECT_EQ(outcome.errors, "");
        EXPECT_TRUE(week_installed(dir, test_week()));
        if (!row.said.empty()) {
            EXPECT_NE(outcome.output.find(row.said), std::string::npos) << outcome.output;
        }
        // The same arguments, --pack patterns included, make the second run look in the same
        // places again, now with week 2 as the current list.
        EXPECT_TRUE(second_run_does_nothing(dir, test_week(), arguments));
    }
}

TEST(UpdateForms, CompressedListsAndDiffsAndTarsBringTheWeek)
{
    // The indexes count weeks: list 0 is NODELIST.355 (December 20, 1996), list 1 is NODELIST.362
    // and list 2 is NODELIST.003 (January 3, 1997). 1996 has 366 days, so 362 + 7 = 369 becomes
    // day 3 of the next year. Diff 1 leads from list 1 to list 2.
    const std::string diff = week_diff(1);
    const std::string list = week_list(2);
    // A packed name keeps the last two digits of the day number, 003 becoming Z03 or T03.
    // NODEDIFF.Z03 holds a bare gzip stream in one row and a gzipped tar in another, so the name
    // alone cannot tell how to unpack it.
    expect_each_brings_the_week({
        {"a gzipped diff in the inbound folder", "in/NODEDIFF.003.gz", make_stream("gzip", diff), {}, ""},
        {"a gzipped diff in the series folder", "NODEDIFF.003.GZ", make_stream("gzip", diff), {}, ""},
        {"an xz diff", "in/NODEDIFF.003.xz", make_stream("xz", diff), {}, ""},
        {"a bzip2 diff", "in/NODEDIFF.003.bz2", make_stream("bzip2", diff), {}, ""},
        {"a zstd diff", "in/NODEDIFF.003.zst", make_stream("zstd", diff), {}, ""},
        {"a compress(1) diff", "in/NODEDIFF.003.Z", make_stream("compress", diff), {}, ""},
        {"an xz list", "in/NODELIST.003.xz", make_stream("xz", list), {}, ""},
        {"gzip data under a packed name", "in/NODEDIFF.Z03", make_stream("gzip", diff), {}, ""},
        {"a tar under a packed name", "in/NODELIST.T03", make_archive("tar", {{"NODELIST.003", list}}), {}, ""},
        {"a gzipped tar under a packed name",
         "in/NODEDIFF.Z03",
         make_archive("tar.gz", {{"NODEDIFF.003", diff}}),
         {},
         ""},
        {"a gzipped tar named with --pack",
         "in/testnet-week.tar.gz",
         make_archive("tar.gz", {{"nodelist/NODELIST.003", list}}),
         {"--pack", "*.tar.gz"},
         ""},
    });
}

TEST(UpdateForms, CheckTakesEveryForm)
{
    const std::string list = week_list(2);
    // The exit code is what separates this list from the sound one: the text expected for both
    // stops at "CRC", before the verdict.
    const std::string damaged = week_list(2, 1);
    struct case_row {
        const char* name;
        std::string bytes;
        int exit_code;
        std::string said;
    };
    // A colon joins each archive to its member, outermost first, as in
    // INFO.ZIP:NODELIST.Z03:NODELIST.003. The oversized streams unpack to (64 << 20) + 1 =
    // 67,108,865 bytes, one more than 64 MiB, yet a run of one repeated character packs small.
    // BOMB.ZIP also holds a sound list, and the exit code must be 1 all the same.
    const case_row cases[] = {
        {"NODELIST.003.gz", make_stream("gzip", list), 0, "NODELIST.003.gz: CRC"},
        {"NODELIST.003.xz", make_stream("xz", damaged), 1, "NODELIST.003.xz: CRC"},
        {"NODELIST.T03", make_archive("tar", {{"NODELIST.003", list}}), 0, "NODELIST.T03:NODELIST.003: CRC"},
        {"INFO.ZIP",
         make_archive("zip",
                      with(info_pack_members(), {{"NODELIST.Z03", make_archive("zip", {{"NODELIST.003", list}})}})),
         0, "INFO.ZIP:NODELIST.Z03:NODELIST.003: CRC"},
        {"NODELIST.Z04", make_stream("gzip", std::string((64u << 20) + 1, ';')), 1,
         "NODELIST.Z04: unpacks to more than 64 MiB; nothing of it is taken"},
        // the bounds hold inside an info pack too
        {"BOMB.ZIP",
         make_archive("zip", {{"NODELIST.003.gz", make_stream("gzip", std::string((64u << 20) + 1, ';'))},
                              {"NODELIST.Z03", make_archive("zip", {{"NODELIST.003", list}})}}),
         1, "BOMB.ZIP:NODELIST.003.gz: unpacks to more than 64 MiB; nothing of it is taken"},
    };
    for (const case_row& row : cases) {
        SCOPED_TRACE(row.name);
        // The folder gets the file to check and nothing else from this test, no TALVERN.CFG and no
        // current list, so --check has to work without a series laid out.
        scratch_dir dir;
        write_file(dir.at(row.name), row.bytes);
        const run_outcome outcome = run_update(dir.path, {"--check", row.name});
        EXPECT_EQ(outcome.exit_code, row.exit_code) << outcome.output << outcome.errors;
        // Both streams are searched as one text, so the test does not fix which of them carries a
        // verdict.
        EXPECT_NE((outcome.output + outcome.errors).find(row.said), std::string::npos)
            << outcome.output << outcome.errors;
    }
}

TEST(UpdateForms, InfoPacksAndArchivesInsideThemBringTheWeek)
{
    const std::string diff = week_diff(1);
    const std::string list = week_list(2);
    // The inner archives are made first because their finished bytes become the content of a
    // member of the outer one.
    const std::string zipped_list = make_archive("zip", {{"NODELIST.003", list}});
    const std::string zipped_diff = make_archive("zip", {{"NODEDIFF.003", diff}});
    // Several rows differ from their pattern in letter case, such as FSXINFO.ZIP against fsx*.zip,
    // and one gives --pack twice where a single match has to be enough. In the last row the pack
    // offers the same list by two paths, and the expected line names the plain member as the
    // source.
    expect_each_brings_the_week({
        {"an info pack named with --pack, holding the list",
         "in/FSXINFO.ZIP",
         make_archive("zip", with(info_pack_members(), {{"NODELIST.003", list}})),
         {"--pack", "FSXINFO.ZIP"},
         ""},
        {"the pattern matched without regard to letter case",
         "in/ghostnetinfo.zip",
         make_archive("zip", with(info_pack_members(), {{"NODEDIFF.003", diff}})),
         {"--pack", "*INFO.ZIP"},
         ""},
        {"one of several patterns, in the series folder",
         "FSXINFO.ZIP",
         make_archive("zip", with(info_pack_members(), {{"NODELIST.003", list}})),
         {"--pack", "OTHER.ZIP", "--pack", "fsx*.zip"},
         ""},
        {"the packed list inside the info pack",
         "in/FSXINFO.ZIP",
         make_archive("zip", with(info_pack_members(), {{"NODELIST.Z03", zipped_list}})),
         {"--pack", "FSXINFO.ZIP"},
         ""},
        {"the packed diff inside a 7-Zip info pack",
         "in/FSXINFO.7Z",
         make_archive("7zip", with(info_pack_members(), {{"NODEDIFF.Z03", zipped_diff}})),
         {"--pack", "*.7z"},
         ""},
        {"a gzipped diff inside the info pack",
         "in/FSXINFO.ZIP",
         make_archive("zip", with(info_pack_members(), {{"NODEDIFF.003.gz", make_stream("gzip", diff)}})),
         {"--pack", "FSXINFO.ZIP"},
         ""},
        {"an archive of a list's form is searched without --pack",
         "in/NODELIST.Z03",
         make_archive("zip", with(info_pack_members(), {{"NODELIST.Z03", zipped_list}})),
         {},
         ""},
        {"the same list plain and packed in one info pack is taken once",
         "in/FSXINFO.ZIP",
         make_archive("zip", with(info_pack_members(), {{"NODELIST.003", list}, {"NODELIST.Z03", zipped_list}})),
         {"--pack", "FSXINFO.ZIP"},
         "testnet: in/FSXINFO.ZIP:NODELIST.003 -> NODELIST.003 (CRC"},
    });
}

TEST(UpdateForms, AnInfoPackThatNoPatternNamesIsNotLookedAt)
{
    scratch_dir dir;
    lay_out_week_one(dir);
    // The pack holds a sound list of week 2, so opening it would move the series on and fail the
    // checks below.
    const std::string pack = make_archive("zip", with(info_pack_members(), {{"NODELIST.003", week_list(2)}}));
    write_file(dir.at("in/FSXINFO.ZIP"), pack);
    // A pattern is given, but for another name: the use of --pack must not open every archive in
    // the folder.
    const run_outcome outcome = run_update(dir.path, {"--inbound", "in", "--pack", "OTHERINFO.ZIP"});
    EXPECT_EQ(outcome.exit_code, 0) << outcome.errors;
    EXPECT_EQ(outcome.errors, "");
    EXPECT_NE(outcome.output.find("testnet: up to date (NODELIST.362"), std::string::npos) << outcome.output;
    EXPECT_TRUE(week_left_as_it_was(dir, test_week()));
    // Comparing inside EXPECT_TRUE keeps the bytes of the archive out of the message when the
    // check fails.
    EXPECT_TRUE(read_file(dir.at("in/FSXINFO.ZIP")) == pack);
}

TEST(UpdateForms, OfTwoListsOfTheSeriesInOneArchiveTheNewerIsTakenAndTheOtherNamed)
{
    // Day 355 is the higher number but the earlier date, so the choice has to rest on the full
    // date with its year. The older list also lies before the current one, NODELIST.362.
    const std::string older = week_list(0);
    const std::string newer = week_list(2);
    const std::string zipped_older = make_archive("zip", {{"NODELIST.355", older}});
    struct case_row {
        const char* id;
        std::vector<fixture_member> members;
        std::string taken;
        std::string passed_over;
    };
    // The two rows reverse the order of the members, so neither the first nor the last place can
    // decide which list is taken. The second also puts the older list one archive deeper, and its
    // longer path must appear in the message.
    const case_row cases[] = {
        {"the newer first",
         {{"NODELIST.003", newer}, {"NODELIST.355", older}},
         "in/FSXINFO.ZIP:NODELIST.003 (January 3, 1997)",
         "in/FSXINFO.ZIP:NODELIST.355 (December 20, 1996)"},
        {"the older first, packed inside",
         {{"NODELIST.Z55", zipped_older}, {"NODELIST.003", newer}},
         "in/FSXINFO.ZIP:NODELIST.003 (January 3, 1997)",
         "in/FSXINFO.ZIP:NODELIST.Z55:NODELIST.355 (December 20, 1996)"},
    };
    for (const case_row& row : cases) {
        SCOPED_TRACE(row.id);
        scratch_dir dir;
        lay_out_week_one(dir);
        write_file(dir.at("in/FSXINFO.ZIP"), make_archive("zip", with(info_pack_members(), row.members)));
        const run_outcome outcome = run_update(dir.path, {"--inbound", "in", "--pack", "FSXINFO.ZIP"});
        EXPECT_EQ(outcome.exit_code, 0) << outcome.errors;
        EXPECT_EQ(outcome.errors, "");
        EXPECT_NE(outcome.output.find("testnet: " + row.taken + " is taken; " + row.passed_over +
                                      " is an older list of NODELIST in the same archive and is passed over\n"),
                  std::string::npos)
            << outcome.output;
        EXPECT_TRUE(week_installed(dir, test_week()));
    }
}

TEST(UpdateForms, PackTakesANameAndGoesWithoutCheck)
{
    scratch_dir dir;
    // The configuration and the list are in place, so a refusal below comes from the arguments and
    // not from a file that is absent.
    write_file(dir.at("TALVERN.CFG"), one_series);
    write_file(dir.at("NODELIST.003"), week_list(2));
    // Wrong use of the options gives exit code 2, apart from the 1 that a damaged list gives under
    // --check.
    const run_outcome empty = run_update(dir.path, {"--pack", ""});
    EXPECT_EQ(empty.exit_code, 2);
    EXPECT_NE(empty.errors.find("--pack takes a name or a shell pattern"), std::string::npos) << empty.errors;
    const run_outcome with_check = run_update(dir.path, {"--pack", "*.ZIP", "--check", "NODELIST.003"});
    EXPECT_EQ(with_check.exit_code, 2);
    EXPECT_NE(with_check.errors.find("--check cannot be given with --pack"), std::string::npos) << with_check.errors;
}

// The real week of FidoNet: NODELIST.362, and its NODEDIFF.003 (or the
// expected NODELIST.003 itself) zipped by zip(1) inside an info pack zipped
// by zip(1) beside other files; the list made is the expected one, byte
// for byte.
TEST(UpdateForms, TheRealWeekInsideAnInfoPackGivesTheExpectedListByteForByte)
{
    // The rows below point into this week's strings instead of copying them, so it has to stay
    // valid through the loop.
    const update_week* week = real_week();
    if (week == nullptr) GTEST_SKIP() << "the real week is not in " << real_week_folder;
    if (std::system("command -v zip >/dev/null 2>&1") != 0) GTEST_SKIP() << "zip is not installed";
    struct case_row {
        const char* inner_name;    // the packed member of the info pack
        const char* packed;        // the file it packs
        const std::string* bytes;  // and its bytes
    };
    for (const case_row& row : {case_row{"NODEDIFF.Z03", "NODEDIFF.003", &week->diff},
                                case_row{"NODELIST.Z03", "NODELIST.003", &week->new_list}}) {
        SCOPED_TRACE(row.inner_name);
        scratch_dir dir;
        lay_out_week(dir, *week);
        std::filesystem::create_directory(dir.at("in"));
        // The pack is built in a folder of its own. Left in the series folder, the inner
        // NODEDIFF.Z03 could be found directly and the info pack would go untested.
        scratch_dir work;
        write_file(work.at(row.packed), *row.bytes);
        write_file(work.at("FILE_ID.DIZ"), "FidoNet info pack\r\n");
        write_file(work.at("RULES.TXT"), "Policy 4.07\r\n");
        // The steps are chained with &&, so the first that fails ends the command with a status
        // other than 0, which the ASSERT catches. The last step copies into "in", which therefore
        // has to exist by now.
        const std::string make = "cd '" + work.path + "' && zip -q -X " + row.inner_name + " " + row.packed +
                                 " && rm " + row.packed + " && zip -q -X FIDOINFO.ZIP " + row.inner_name +
                                 " FILE_ID.DIZ RULES.TXT && cp FIDOINFO.ZIP '" + dir.at("in") + "/'";
        ASSERT_EQ(std::system(make.c_str()), 0);
        // The pattern is in lower case and the file is FIDOINFO.ZIP, so this run too depends on
        // matching without regard to case.
        const run_outcome outcome = run_update(dir.path, {"--inbound", "in", "--pack", "fidoinfo.zip"});
        EXPECT_EQ(outcome.exit_code, 0) << outcome.output << outcome.errors;
        EXPECT_EQ(outcome.errors, "");
        EXPECT_TRUE(week_installed(dir, *week));
        // --check takes the info pack's list (a diff is no list to check)
        if (std::string(row.inner_name) == "NODELIST.Z03") {
            // The pack is named directly and --pack is left out, since the two options are refused
            // together.
            const run_outcome check = run_update(dir.path, {"--check", "in/FIDOINFO.ZIP"});
            EXPECT_EQ(check.exit_code, 0) << check.output << check.errors;
            EXPECT_NE(check.output.find("in/FIDOINFO.ZIP:NODELIST.Z03:NODELIST.003: CRC"), std::string::npos)
                << check.output;
        }
    }
}

}  // namespace
