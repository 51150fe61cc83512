// talvern-update run as a sysop runs it, in scratch folders: the real week
// across New Year (plain and zipped, in the series folder and in an inbound
// folder), the series afterwards as talvern sees it, every refusal with its
// message and exit code, a second run, re-issued editions, a short write,
// --dry-run, --keep, --remove-inbound, --check and bad usage.
#include "config/node_list_selection.h"
#include "lock_probe.h"
#include "platform/series_files.h"
#include "talvern/shared.h"
#include "test_support.h"
#include "update_archives.h"
#include "update_fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Makes a file look `hours` old.
void age(const std::string& path, int hours)
{
    // The time is counted back from the moment of the call, so files aged one after the other keep
    // their order whatever the clock says. An update that compares modification times sees
    // age(path, 10) as older than age(path, 2), and a file that is not aged at all as the newest.
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(hours));
}

// Builds the number as talvern-update prints it and as a first line states it: decimal, padded
// with zeros to five digits, so that 2616 becomes "02616". The expected messages are put together
// from this, which is why a changed fixture text needs no change in them.
std::string crc_of(const std::string& list)
{
    // Sixteen bytes hold any 32-bit value in decimal, ten digits at most, with its ending zero; a
    // five-digit CRC leaves room to spare.
    char text[16];
    std::snprintf(text, sizeof text, "%05u", static_cast<unsigned>(list_text_crc(list.data(), list.size())));
    return text;
}

// The CRC of a list's text plus one, as a damaged list states it.
std::string plus_one(const std::string& list)
{
    // The same five-digit form as crc_of, because the refusals quote the stated CRC beside the
    // computed one and both are compared as text.
    char text[16];
    // The mask wraps the sum within 16 bits: a CRC of 65535 gives "00000" and not "65536", which
    // would be no 16-bit value at all. The result differs from the true CRC for every list, so a
    // fixture built on it cannot hold by chance.
    std::snprintf(text, sizeof text, "%05u", (list_text_crc(list.data(), list.size()) + 1u) & 0xFFFF);
    return text;
}

// Runs the same week four ways, each in a fresh folder, and holds all four to one result. The rows
// differ in where the diff arrives, whether it is packed and how its name is written, so a failure
// in a single row points to that difference and not to the applying of the diff.
TEST(UpdateRealWeek, GivesTheNewListByteForBytePlainOrZippedFromEitherFolder)
{
    // The pointer is null where the data of the real week is not installed. The test is then
    // skipped, with the folder it looked in, so that a machine without the data neither fails nor
    // seems to have checked it.
    const update_week* week = real_week();
    if (week == nullptr) GTEST_SKIP() << "the real week is not in " << real_week_folder;
    // One archive serves both zipped rows. The rows hold pointers to it and to the week's diff, so
    // both must live as long as the table does.
    const std::string zipped = make_archive("zip", {{"NODEDIFF.003", week->diff}});
    // An empty result would leave the two zipped rows feeding an empty file to the update, and
    // their failures would then say nothing about the update itself.
    ASSERT_FALSE(zipped.empty());
    struct case_row {
        const char* id;
        std::string folder;     // where the diff arrives: "" for the series folder
        std::string file_name;
        // Borrowed, not copied: it points to week->diff or to zipped above, and is read again
        // after the run to see that the arrival was left alone.
        const std::string* bytes;
        std::string shown;      // the diff as the output names it
    };
    // The last column follows from the others. A plain file is shown by its path and an archive as
    // path, colon and member, so nodediff.z03 in the inbound folder appears as
    // inbound/nodediff.z03:NODEDIFF.003. The lower-case archive name in the last row checks that
    // arrivals are recognised in either letter case and shown as they are written on disk.
    const case_row cases[] = {
        {"plain in the series folder", "", "NODEDIFF.003", &week->diff, "NODEDIFF.003"},
        {"zipped in the series folder", "", "NODEDIFF.Z03", &zipped, "NODEDIFF.Z03:NODEDIFF.003"},
        {"plain in the inbound folder", "inbound", "NODEDIFF.003", &week->diff, "inbound/NODEDIFF.003"},
        {"zipped in the inbound folder", "inbound", "nodediff.z03", &zipped, "inbound/nodediff.z03:NODEDIFF.003"},
    };
    for (const case_row& row : cases) {
        SCOPED_TRACE(row.id);
        scratch_dir dir;
        // The path below the scratch folder; it serves both for laying the file out and for
        // reading it back after the run.
        const std::string arrival = row.folder.empty() ? row.file_name : row.folder + "/" + row.file_name;
        lay_out_week(dir, *week, {{arrival, *row.bytes}});
        std::vector<std::string> arguments;
        // A diff in the series folder must be found without any option, so --inbound is given only
        // in the rows that use another folder.
        if (!row.folder.empty()) arguments = {"--inbound", row.folder};

        const run_outcome first = run_update(dir.path, arguments);
        EXPECT_TRUE(said_only(first, week_installed_output(*week, row.shown, true)));
        EXPECT_TRUE(week_installed(dir, *week));
        // The replaced list has to be in old/ alone: a temporary file or a second copy there would
        // show up as a further name.
        EXPECT_EQ(directory_names(dir.at("old")), (std::vector<std::string>{"NODELIST.362"}));
        // The expected names are sorted before the comparison because the fourth one varies. In
        // byte order NODEDIFF.003 comes before NODELIST.003, while inbound falls between
        // TALVERN.CFG and old, since capital letters sort before small ones.
        std::vector<std::string> names{"NODELIST.003", "TALVERN.CFG", "old"};
        names.push_back(row.folder.empty() ? row.file_name : row.folder);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(directory_names(dir.path), names) << "the current list is the only member";
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing both byte strings, which for
        // the real week would bury the message.
        EXPECT_TRUE(read_file(dir.at(arrival)) == *row.bytes) << "the arrival is left as it was";
        // The diff is still where it arrived, so the second run meets it again. It has to see that
        // the current list already has it and leave everything alone, with the same arguments as
        // the first run.
        EXPECT_TRUE(second_run_does_nothing(dir, *week, arguments));
    }
}

// Both networks call their lists NODELIST and share one inbound folder, and the foreign list is
// the newest file of all. Chosen by base name and date alone, NODELIST.010 would displace
// FidoNet's new list; the test therefore needs the network in the first line to decide, both for
// the file read directly and for the one inside an archive.
TEST(UpdateRealWeek, ANewerListOfAnotherNetworkInTheSharedInboundIsNotFidoNets)
{
    const update_week* week = real_week();
    if (week == nullptr) GTEST_SKIP() << "the real week is not in " << real_week_folder;
    // OtherNet's list of a week after FidoNet's new one, under FidoNet's base name
    const std::string other = fixture_list("Friday, January 10, 1997", 10, other_week_body(2), 0, "OtherNet");
    // Each archive is made once, outside the loop. The plain round uses the same bytes unpacked,
    // so the two rounds differ in packing only.
    const std::string other_zipped = make_archive("zip", {{"NODELIST.010", other}});
    const std::string diff_zipped = make_archive("zip", {{"NODEDIFF.003", week->diff}});
    // The plain round runs first, so that a failure in the zipped round alone points at the
    // reading of archives.
    for (const bool zipped : {false, true}) {
        SCOPED_TRACE(zipped ? "zipped" : "plain");
        scratch_dir dir;
        // Each network has a folder of its own. With both series in one folder, members of the
        // same base name could not be told apart by path.
        write_file(dir.at("TALVERN.CFG"), "DOMAIN------>fidonet 1 fido/NODELIST\r\n"
                                          "DOMAIN------>othernet 98 other/NODELIST\r\n");
        // FidoNet's current list is of day 362, the one that the real diff is made against;
        // OtherNet's is a week list of its own, which the arriving full list replaces without any
        // diff.
        place(dir, {"fido/NODELIST.362", week->old_list});
        place(dir, {"other/NODELIST.362", other_week_list(1)});
        place(dir, {zipped ? "in/NODEDIFF.Z03" : "in/NODEDIFF.003", zipped ? diff_zipped : week->diff});
        place(dir, {zipped ? "in/NODELIST.Z10" : "in/NODELIST.010", zipped ? other_zipped : other});
        // The output names an arrival by path, and an archive's member after a colon, so the two
        // rounds expect different names for the same content.
        const std::string diff_shown = zipped ? "in/NODEDIFF.Z03:NODEDIFF.003" : "in/NODEDIFF.003";
        const std::string other_shown = zipped ? "in/NODELIST.Z10:NODELIST.010" : "in/NODELIST.010";

        const run_outcome outcome = run_update(dir.path, {"--inbound", "in"});
        // The series report in the order of their DOMAIN statements, fidonet before othernet. One
        // run is thus expected to apply a diff for the first and install a full list for the
        // second, without either taking the other's arrival.
        EXPECT_TRUE(said_only(outcome, week_installed_output(*week, diff_shown, true, "fido/") +
                                           "othernet: " + other_shown + " -> other/NODELIST.010 (CRC " + crc_of(other) +
                                           " ok)\n"
                                           "othernet: other/NODELIST.362 -> other/old/NODELIST.362\n"));
        EXPECT_TRUE(week_installed(dir, *week, "fido/"));
        // The exact set of names shows that NODELIST.010 did not also land in FidoNet's folder,
        // where it would be taken for a newer member.
        EXPECT_EQ(directory_names(dir.at("fido")), (std::vector<std::string>{"NODELIST.003", "old"}));
        EXPECT_EQ(read_file(dir.at("other/NODELIST.010")), other);
    }
}

// Joins the two programs: what talvern-update leaves behind must be what talvern picks as the
// newest list. Extension 003 is smaller than 362, so this also covers the change of year, where
// the greater number is the older list.
TEST(UpdateRealWeek, TalvernThenCompilesTheNewList)
{
    const update_week* week = real_week();
    if (week == nullptr) GTEST_SKIP() << "the real week is not in " << real_week_folder;
    scratch_dir dir;
    lay_out_week(dir, *week, {{"NODEDIFF.003", week->diff}});
    // An ASSERT, because compiling after a failed update would only test the old list and give a
    // misleading second failure.
    ASSERT_EQ(run_update(dir.path).exit_code, 0);
    const run_outcome compiled = run_talvern(dir.path);
    EXPECT_EQ(compiled.exit_code, 0);
    // The first text shows which file talvern chose, the second that it read the list through to
    // its end, since a truncated list would give another count of nodes.
    EXPECT_NE(compiled.output.find("Node list:  NODELIST.003"), std::string::npos);
    EXPECT_NE(compiled.output.find("NODELIST.003 contained 33583 unique nodes."), std::string::npos);
}

// Makes the disk refuse in the middle of writing the new list. A list written straight to its
// final name would stay there half done, and talvern could take it as the newest; the snapshots
// before and after must therefore agree to the byte.
TEST(UpdateRealWeek, AShortWriteLeavesEveryFileAsItWas)
{
    const update_week* week = real_week();
    if (week == nullptr) GTEST_SKIP() << "the real week is not in " << real_week_folder;
    scratch_dir dir;
    lay_out_week(dir, *week, {{"NODEDIFF.003", week->diff}});
    // Taken after the layout and before the run, so that it covers the configuration, the old list
    // and the diff, and any extra file the run left would appear as a difference.
    const auto before = snapshot(dir.path);
    run_options limited;
    // The limit lies below the size of the new list, so the write stops partway. The system
    // reports that as "File too large", the reason which the message below has to carry.
    limited.file_size_limit = 1000000;
    const run_outcome outcome = run_update(dir.path, {}, limited);
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_EQ(outcome.output, "");
    // The message names the inputs, the file that could not be written, the system's reason and
    // the state of the folder. It appears on standard error with nothing on standard output, as no
    // step was completed.
    EXPECT_EQ(outcome.errors, "fidonet: NODELIST.362 + NODEDIFF.003: cannot write NODELIST.003 (File too large); "
                              "every file is as it was\n");
    EXPECT_TRUE(snapshot(dir.path) == before) << "no file changed, no temporary file left";
}

// The harder form of a short write: the target name is already taken, so the update has a list to
// set aside before it can put the new one there. A failure between those steps must leave neither
// a copy in old/ nor old/ itself.
TEST(UpdateFolder, AShortWriteOverAnotherEditionLeavesEveryFileAsItWas)
{
    scratch_dir dir;
    write_file(dir.at("TALVERN.CFG"), one_series);
    // December 28, 1995 and December 27, 1996 are both day 362, since 1996 has a February 29. Two
    // lists a year apart therefore share the name NODELIST.362, and the file there is an old one
    // that the new list must replace.
    write_file(dir.at("NODELIST.362"), fixture_list("Thursday, December 28, 1995", 362, {";A", "Zone,99,Old"}));
    age(dir.at("NODELIST.362"), 2);
    // By date this list of December 20, 1996 is the current one, although its extension is smaller
    // than that of last year's NODELIST.362.
    write_file(dir.at("NODELIST.355"), week_list(0));
    write_file(dir.at("NODEDIFF.362"), week_diff(0));
    const auto before = snapshot(dir.path);
    run_options limited;
    // A hundred bytes are too few even for these small fixtures, so the write of NODELIST.362
    // fails just as the real week's does at its larger limit.
    limited.file_size_limit = 100;
    const run_outcome outcome = run_update(dir.path, {}, limited);
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_EQ(outcome.output, "");
    EXPECT_EQ(outcome.errors, "testnet: NODELIST.355 + NODEDIFF.362: cannot write NODELIST.362 (File too large); "
                              "every file is as it was\n");
    EXPECT_TRUE(snapshot(dir.path) == before) << "no file changed, no temporary file, no old/ left";
}

// One case of a small series folder: the files before, the run, the files after.
struct folder_case {
    const char* id;
    // The order is part of the case. run_folder_cases makes each file an hour newer than the one
    // before it, so moving an entry changes which arrival or member is the newer one.
    std::vector<std::pair<std::string, std::string>> files;  // path below the folder, bytes
    std::vector<std::string> arguments;
    int exit_code;
    std::string output;
    std::string errors;
    std::map<std::string, std::string> after;  // every file afterwards, TALVERN.CFG and folders aside
};

// Runs each case in its own folder and compares the two output streams, the exit code and every
// file left behind. The cases share no state, so they can be added, removed or reordered freely. A
// case needs to list the files it started with again in its after map if they are to survive; one
// left out there counts as a file that should be gone.
void run_folder_cases(const std::vector<folder_case>& cases, const std::string& configuration = one_series)
{
    for (const folder_case& row : cases) {
        SCOPED_TRACE(row.id);
        scratch_dir dir;
        // The configuration is written before the files and is not aged, and the case does not
        // list it; it is added to the expected files below.
        write_file(dir.at("TALVERN.CFG"), configuration);
        // The first file becomes 100 hours old, the second 99, and so on. All of them stay in the
        // past as long as a case has no more than a hundred files.
        int hours = 100;
        for (const auto& [path, bytes] : row.files) {
            place(dir, {path, bytes});
            age(dir.at(path), hours--);  // each file newer than the one before
        }
        const run_outcome outcome = run_update(dir.path, row.arguments);
        // These are EXPECT checks, so one case that fails shows its messages, its exit code and
        // its files together, and the cases after it still run.
        EXPECT_EQ(outcome.errors, row.errors);
        EXPECT_EQ(outcome.output, row.output);
        EXPECT_EQ(outcome.exit_code, row.exit_code);
        // A copy, because the row is const and the configuration and the folders still have to be
        // added.
        std::map<std::string, std::string> expected = row.after;
        expected["TALVERN.CFG"] = configuration;
        auto got = snapshot(dir.path);
        // Folders are taken over from the result, so a case states files and nothing else: old/
        // and in/ need no entries of their own. A file cannot slip through this way, since only
        // entries marked as a folder are added, and emplace leaves an entry that is already
        // expected as it is.
        for (auto& [path, bytes] : got) {
            if (bytes == "<folder>") expected.emplace(path, "<folder>");
        }
        // The function after << runs only when the check fails. It lists the names and leaves out
        // the bytes, which is usually enough to see a missing or an extra file.
        EXPECT_TRUE(got == expected) << [&] {
            std::string listing = "files afterwards:";
            for (const auto& [path, bytes] : got) listing += " " + path;
            return listing;
        }();
    }
}

// The table of runs that do their work, from a chain of diffs to the cases where the right thing
// is to change nothing. Most end with exit code 0; those with 1 show that a refused file is
// reported while the rest of the work goes on, as with --remove-inbound beside a file that is no
// diff.
TEST(UpdateFolder, AppliesInstallsAndKeepsTheSeriesCurrent)
{
    // Three lists of three weeks in a row, December 20, December 27 and January 3, and the two
    // diffs that lead from one to the next. d0 turns w0 into w1 and d1 turns w1 into w2, so every
    // expected result is one of these strings.
    const std::string w0 = week_list(0);
    const std::string w1 = week_list(1);
    const std::string w2 = week_list(2);
    const std::string d0 = week_diff(0);
    const std::string d1 = week_diff(1);
    // Has the name NODELIST.362 in common with w1 but is a year older, which separates "a file of
    // that name is there" from "that list is there".
    const std::string last_year = fixture_list("Thursday, December 28, 1995", 362, {";A", "Zone,99,Old"});
    // States the same date and day as w1 over the text of the week before, so the two are
    // different editions that neither name nor date can tell apart. Only the CRC and the file's
    // age are left to choose by.
    const std::string reissue = fixture_list("Friday, December 27, 1996", 362, week_body(0));
    // The member's name climbs two folders up. Unpacked under that name it would land outside the
    // scratch folder; the case expects it to be read under its last part, NODEDIFF.362, and the
    // archive itself to stay.
    const std::string zipped_path_member = make_archive("zip", {{"../../NODEDIFF.362", d0}});
    // Two departures in one archive: the list has lost its carriage returns, and a second member
    // is no list. The installed file must still equal w1 byte for byte, so the line ends have to
    // be put back, and FILE_ID.DIZ must not count as a refusal.
    const std::string zipped_lf_list = make_archive("zip", {{"NODELIST.362", without_cr(w1)}, {"FILE_ID.DIZ", "x"}});
    // Written out by hand because both first lines have to name the other network. The first line
    // is that of the old list, D1 drops it, A1 adds the new one and C4 copies the four lines that
    // follow. Its date is December 27, later than the current list, so that it cannot be passed
    // over as already applied.
    const std::string other_network_diff =
        crlf_lines({first_line_of(fixture_list("Friday, December 27, 1996", 362, week_body(1), 0, "OtherNet")), "D1",
                    "A1", first_line_of(fixture_list("Friday, January 3, 1997", 3, week_body(2), 0, "OtherNet")),
                    "C4"});
    // The same shape for a network whose first lines carry no name, one week further on. With no
    // name to show, the message puts "none" in its place.
    const std::string unnamed_diff =
        crlf_lines({first_line_of(fixture_list("Friday, January 3, 1997", 3, week_body(1), 0, "")), "D1", "A1",
                    first_line_of(fixture_list("Friday, January 10, 1997", 10, week_body(2), 0, "")), "C4"});
    // In the chain, NODEDIFF.362 fits the list of day 355 and makes NODELIST.362, which no file
    // held before; NODEDIFF.003 then fits that new list. One run must go on until no diff fits,
    // and both lists it passed through end in old/. Later rows turn the age of the files round on
    // purpose: the older re-issue is passed over, and an identical list is no reason to write
    // although it arrived later.
    const std::vector<folder_case> cases = {
        {"two diffs in a chain",
         {{"NODELIST.355", w0}, {"NODEDIFF.362", d0}, {"NODEDIFF.003", d1}},
         {},
         0,
         "testnet: NODELIST.355 + NODEDIFF.362 -> NODELIST.362 (CRC " + crc_of(w1) + " ok)\n" +
             "testnet: NODELIST.362 + NODEDIFF.003 -> NODELIST.003 (CRC " + crc_of(w2) + " ok)\n" +
             "testnet: NODELIST.355 -> old/NODELIST.355\n" + "testnet: NODELIST.362 -> old/NODELIST.362\n",
         "",
         {{"NODELIST.003", w2},
          {"NODEDIFF.362", d0},
          {"NODEDIFF.003", d1},
          {"old/NODELIST.355", w0},
          {"old/NODELIST.362", w1}}},
        {"a member called ../../NODEDIFF.362 is read by its base name, nothing is written outside",
         {{"NODELIST.355", w0}, {"NODEDIFF.Z62", zipped_path_member}},
         {},
         0,
         "testnet: NODELIST.355 + NODEDIFF.Z62:NODEDIFF.362 -> NODELIST.362 (CRC " + crc_of(w1) + " ok)\n" +
             "testnet: NODELIST.355 -> old/NODELIST.355\n",
         "",
         {{"NODELIST.362", w1}, {"NODEDIFF.Z62", zipped_path_member}, {"old/NODELIST.355", w0}}},
        {"a full list that arrived zipped with LF line ends is written with CR LF and one Ctrl-Z",
         {{"NODELIST.355", w0}, {"in/NODELIST.Z62", zipped_lf_list}},
         {"--inbound", "in"},
         0,
         "testnet: in/NODELIST.Z62:NODELIST.362 -> NODELIST.362 (CRC " + crc_of(w1) + " ok)\n" +
             "testnet: NODELIST.355 -> old/NODELIST.355\n",
         "",
         {{"NODELIST.362", w1}, {"in/NODELIST.Z62", zipped_lf_list}, {"old/NODELIST.355", w0}}},
        {"the target name holds another edition: replaced, the old one kept in old/",
         {{"NODELIST.362", last_year}, {"NODELIST.355", w0}, {"NODEDIFF.362", d0}},
         {},
         0,
         "testnet: NODELIST.355 + NODEDIFF.362 -> NODELIST.362 (CRC " + crc_of(w1) + " ok)\n" +
             "testnet: the NODELIST.362 it replaces is kept as old/NODELIST.362\n" +
             "testnet: NODELIST.355 -> old/NODELIST.355\n",
         "",
         {{"NODELIST.362", w1}, {"NODEDIFF.362", d0}, {"old/NODELIST.362", last_year}, {"old/NODELIST.355", w0}}},
        {"a re-issued edition of the same day replaces the one there, which is kept",
         {{"NODELIST.362", reissue}, {"in/NODELIST.362", w1}},
         {"--inbound", "in"},
         0,
         "testnet: in/NODELIST.362 -> NODELIST.362 (CRC " + crc_of(w1) + " ok)\n" +
             "testnet: the NODELIST.362 it replaces is kept as old/NODELIST.362\n",
         "",
         {{"NODELIST.362", w1}, {"in/NODELIST.362", w1}, {"old/NODELIST.362", reissue}}},
        {"an older edition that arrived is passed over",
         {{"in/NODELIST.362", reissue}, {"NODELIST.362", w1}},
         {"--inbound", "in"},
         0,
         "testnet: up to date (NODELIST.362, December 27, 1996)\n",
         "",
         {{"NODELIST.362", w1}, {"in/NODELIST.362", reissue}}},
        {"across New Year the newest list wins over the greatest extension",
         {{"NODELIST.003", w2}, {"NODELIST.362", w1}},
         {},
         0,
         "testnet: NODELIST.362 -> old/NODELIST.362\n"
         "testnet: up to date (NODELIST.003, January 3, 1997)\n",
         "",
         {{"NODELIST.003", w2}, {"old/NODELIST.362", w1}}},
        {"a moved member never replaces a file in old/",
         {{"old/NODELIST.355", "kept before"}, {"NODELIST.355", w0}, {"NODELIST.362", w1}},
         {},
         0,
         "testnet: NODELIST.355 -> old/NODELIST.355.1\n"
         "testnet: up to date (NODELIST.362, December 27, 1996)\n",
         "",
         {{"NODELIST.362", w1}, {"old/NODELIST.355", "kept before"}, {"old/NODELIST.355.1", w0}}},
        {"a diff under a member's name is no list: it is named and moves out of the way",
         {{"NODELIST.355", w0}, {"NODELIST.362", d0}},
         {},
         1,
         "testnet: NODELIST.362 -> old/NODELIST.362\n",
         "testnet: NODELIST.362: a diff under a list's name; it is not made current\n",
         {{"NODELIST.355", w0}, {"old/NODELIST.362", d0}}},
        {"a full list that arrived, then a diff made against it",
         {{"NODELIST.355", w0}, {"in/NODELIST.Z62", zipped_lf_list}, {"in/NODEDIFF.003", d1}},
         {"--inbound", "in"},
         0,
         "testnet: in/NODELIST.Z62:NODELIST.362 -> NODELIST.362 (CRC " + crc_of(w1) + " ok)\n" +
             "testnet: NODELIST.362 + in/NODEDIFF.003 -> NODELIST.003 (CRC " + crc_of(w2) + " ok)\n" +
             "testnet: NODELIST.355 -> old/NODELIST.355\n" + "testnet: NODELIST.362 -> old/NODELIST.362\n",
         "",
         {{"NODELIST.003", w2},
          {"in/NODELIST.Z62", zipped_lf_list},
          {"in/NODEDIFF.003", d1},
          {"old/NODELIST.355", w0},
          {"old/NODELIST.362", w1}}},
        {"the same list arrived again, newer and with LF line ends: nothing to do",
         {{"NODELIST.362", w1}, {"in/NODELIST.362", without_cr(w1)}},
         {"--inbound", "in"},
         0,
         "testnet: up to date (NODELIST.362, December 27, 1996)\n",
         "",
         {{"NODELIST.362", w1}, {"in/NODELIST.362", without_cr(w1)}}},
        {"no member's first line has a date: the greatest extension, and it says so",
         {{"NODELIST.010", "no header\r\n"}, {"NODELIST.003", "nor here\r\n"}},
         {},
         0,
         "testnet: no member's first line has a date; NODELIST.010 is taken by its extension\n"
         "testnet: NODELIST.003 -> old/NODELIST.003\n"
         "testnet: up to date (NODELIST.010, no date)\n",
         "",
         {{"NODELIST.010", "no header\r\n"}, {"old/NODELIST.003", "nor here\r\n"}}},
        {"a later diff of another network, or of one that names none, is not this series', and is named",
         {{"NODELIST.355", w0}, {"in/NODEDIFF.003", other_network_diff}, {"in/NODEDIFF.010", unnamed_diff}},
         {"--inbound", "in"},
         1,
         "",
         "testnet: in/NODEDIFF.003: a diff (OtherNet, December 27, 1996) that fits no list of any series\n"
         "testnet: in/NODEDIFF.010: a diff (none, January 3, 1997) that fits no list of any series\n",
         {{"NODELIST.355", w0}, {"in/NODEDIFF.003", other_network_diff}, {"in/NODEDIFF.010", unnamed_diff}}},
        {"a sound list under another name is no diff, even with the current list's first line",
         {{"NODELIST.355", w0}, {"in/COPY.355", w0}},
         {"--inbound", "in"},
         0,
         "testnet: up to date (NODELIST.355, December 20, 1996)\n",
         "",
         {{"NODELIST.355", w0}, {"in/COPY.355", w0}}},
        {"a diff applied before is passed over",
         {{"NODELIST.362", w1}, {"NODEDIFF.362", d0}},
         {},
         0,
         "testnet: up to date (NODELIST.362, December 27, 1996)\n",
         "",
         {{"NODELIST.362", w1}, {"NODEDIFF.362", d0}}},
        {"--dry-run says what it would do and changes nothing",
         {{"NODELIST.355", w0}, {"NODEDIFF.362", d0}},
         {"--dry-run"},
         0,
         "dry run: testnet: NODELIST.355 + NODEDIFF.362 -> NODELIST.362 (CRC " + crc_of(w1) + " ok)\n" +
             "dry run: testnet: NODELIST.355 -> old/NODELIST.355\n",
         "",
         {{"NODELIST.355", w0}, {"NODEDIFF.362", d0}}},
        {"--quiet prints nothing but refusals",
         {{"NODELIST.355", w0}, {"NODEDIFF.362", d0}},
         {"--quiet"},
         0,
         "",
         "",
         {{"NODELIST.362", w1}, {"NODEDIFF.362", d0}, {"old/NODELIST.355", w0}}},
        {"--remove-inbound removes what was applied, nothing else",
         {{"NODELIST.355", w0}, {"in/NODEDIFF.362", d0}, {"in/NODEDIFF.355", "older"}, {"in/README.TXT", "r"}},
         {"--inbound", "in", "--remove-inbound"},
         1,
         "testnet: NODELIST.355 + in/NODEDIFF.362 -> NODELIST.362 (CRC " + crc_of(w1) + " ok)\n" +
             "testnet: NODELIST.355 -> old/NODELIST.355\n" +
             "testnet: removed in/NODEDIFF.362 from the inbound folder\n",
         "testnet: in/NODEDIFF.355: neither a node list nor a diff\n",
         {{"NODELIST.362", w1}, {"in/NODEDIFF.355", "older"}, {"in/README.TXT", "r"}, {"old/NODELIST.355", w0}}},
    };
    // Uses the default configuration of one series in the scratch folder itself, which is why the
    // expected paths have no folder in front.
    run_folder_cases(cases);
}

// Every row here ends with exit code 1, and each message has to name the file at fault and why.
// The current list is never replaced; the one thing that may still happen is that a damaged member
// is moved into old/, so that talvern does not take it for the newest.
TEST(UpdateFolder, RefusesWithTheFileAndTheReason)
{
    const std::string w0 = week_list(0);
    const std::string w1 = week_list(1);
    const std::string d0 = week_diff(0);
    const std::string d1 = week_diff(1);
    // The text is that of w0 while the first line states the CRC one too high, as damaged_crc
    // below spells out.
    const std::string damaged_w0 = week_list(0, 1);
    // Carries the damaged list's own first line, so the diff does fit and the refusal comes from
    // the old list's CRC. With the first line of w0 it would be turned away earlier, as a diff
    // made against another edition.
    const std::string damaged_d0 = week_diff(0, 0, first_line_of(damaged_w0));
    // Applies without trouble, but the first line it adds for the new list states a wrong CRC.
    // This shows that the result is checked as well as the input.
    const std::string bad_result = week_diff(0, 1);
    // The same date as w1 with another text. A diff made against w1 needs w1's CRC, and the
    // message has to give both numbers, since the dates agree and would not explain the refusal.
    const std::string other_edition = fixture_list("Friday, December 27, 1996", 362, week_body(0));
    const std::string not_a_command =
        crlf_lines({first_line_of(w0), "D1", "A1", first_line_of(w1), "C3", "Delete 1", "A1", week_body(1)[3]});
    const std::string second_line_garbled =
        crlf_lines({first_line_of(w0), "Delete 1", "A1", first_line_of(w1), "C3", "D1", "A1", week_body(1)[3]});
    // Takes off the last 12 bytes, the end mark among them, and leaves the first line whole. The
    // list then still states the CRC of the full text, and the two numbers in the message differ.
    const std::string cut_w1 = w1.substr(0, w1.size() - 12);
    // The first line stops after the day number, where the colon and the CRC would follow. Such a
    // list cannot be checked, and the message gives its computed CRC for the sysop to compare by
    // hand.
    const std::string no_crc = ";A TestNet Nodelist for Friday, December 27, 1996 -- Day number 362\r\n" +
                               crlf_lines(week_body(1)) + "\x1A";
    // Put together once because one case expects it twice: in the report on the list itself, and
    // as the reason why the diff was not applied.
    const std::string damaged_crc = "CRC " + crc_of(damaged_w0) + ", its first line states " + plus_one(damaged_w0);
    // A list and, below, a diff of the week after next, both without a network's name. The missing
    // week has to be recognised from the dates even when no name shows that the diff belongs to
    // this series.
    const std::string unnamed_w0 = fixture_list("Friday, December 20, 1996", 355, week_body(0), 0, "");
    const std::string unnamed_d1 =
        fixture_diff(first_line_of(fixture_list("Friday, December 27, 1996", 362, week_body(1), 0, "")),
                     fixture_list("Friday, January 3, 1997", 3, week_body(2), 0, ""), week_body(2));
    // In the first row the diff needs the list of December 27 and the current one is of December
    // 20, so the message gives both dates and the way out, a full list. The ARC and ARJ row holds
    // two faulty archives at once and expects a line for each, so the first refusal must not end
    // the look at the other files.
    const std::vector<folder_case> cases = {
        {"a week is missing",
         {{"NODELIST.355", w0}, {"NODEDIFF.003", d1}},
         {},
         1,
         "",
         "testnet: NODEDIFF.003: a week is missing: it needs the list of December 27, 1996, the current list "
         "NODELIST.355 is of December 20, 1996; a full list resolves it\n",
         {{"NODELIST.355", w0}, {"NODEDIFF.003", d1}}},
        {"a diff against another edition of the same date",
         {{"NODELIST.362", other_edition}, {"NODEDIFF.003", d1}},
         {},
         1,
         "",
         "testnet: NODEDIFF.003: made against another edition of the list of December 27, 1996: it needs CRC " +
             crc_of(w1) + ", NODELIST.362 states CRC " + crc_of(other_edition) + "\n",
         {{"NODELIST.362", other_edition}, {"NODEDIFF.003", d1}}},
        {"the old list's CRC does not hold",
         {{"NODELIST.355", damaged_w0}, {"NODEDIFF.362", damaged_d0}},
         {},
         1,
         "",
         "testnet: NODELIST.355: " + damaged_crc + "\n" + "testnet: NODEDIFF.362: not applied: " + "NODELIST.355 has " +
             damaged_crc + "\n",
         {{"NODELIST.355", damaged_w0}, {"NODEDIFF.362", damaged_d0}}},
        {"the new list's CRC does not hold",
         {{"NODELIST.355", w0}, {"NODEDIFF.362", bad_result}},
         {},
         1,
         "",
         "testnet: NODEDIFF.362: the list it makes has CRC " + crc_of(w1) + ", its first line states " + plus_one(w1) +
             "\n",
         {{"NODELIST.355", w0}, {"NODEDIFF.362", bad_result}}},
        {"a line that is no command",
         {{"NODELIST.355", w0}, {"NODEDIFF.362", not_a_command}},
         {},
         1,
         "",
         "testnet: NODEDIFF.362 line 6: not a command (A, C or D and a count)\n",
         {{"NODELIST.355", w0}, {"NODEDIFF.362", not_a_command}}},
        {"a diff whose first command is garbled is still known by its first line",
         {{"NODELIST.355", w0}, {"NODEDIFF.362", second_line_garbled}},
         {},
         1,
         "",
         "testnet: NODEDIFF.362 line 2: not a command (A, C or D and a count)\n",
         {{"NODELIST.355", w0}, {"NODEDIFF.362", second_line_garbled}}},
        {"an ARC file cut in its first header and an ARJ file",
         {{"NODELIST.355", w0}, {"NODEDIFF.A62", arc_file_bytes()}, {"NODEDIFF.J62", arj_file_bytes()}},
         {},
         1,
         "",
         "testnet: NODEDIFF.A62: cannot read the archive: the header at byte 0 is cut short\n"
         "testnet: NODEDIFF.J62: ARJ archives are not supported\n",
         {{"NODELIST.355", w0}, {"NODEDIFF.A62", arc_file_bytes()}, {"NODEDIFF.J62", arj_file_bytes()}}},
        {"a damaged member newer than the current one is reported and moved out of the way",
         {{"NODELIST.355", w0}, {"NODELIST.362", cut_w1}},
         {},
         1,
         "testnet: NODELIST.362 -> old/NODELIST.362\n",
         "testnet: NODELIST.362: CRC " + crc_of(cut_w1) + ", its first line states " + crc_of(w1) + "\n",
         {{"NODELIST.355", w0}, {"old/NODELIST.362", cut_w1}}},
        {"a damaged full list that arrived",
         {{"NODELIST.355", w0}, {"in/NODELIST.362", cut_w1}},
         {"--inbound", "in"},
         1,
         "",
         "testnet: in/NODELIST.362: CRC " + crc_of(cut_w1) + ", its first line states " + crc_of(w1) + "\n",
         {{"NODELIST.355", w0}, {"in/NODELIST.362", cut_w1}}},
        {"a full list that arrived stating no CRC",
         {{"NODELIST.355", w0}, {"in/NODELIST.362", no_crc}},
         {"--inbound", "in"},
         1,
         "",
         "testnet: in/NODELIST.362: its first line states no CRC (its CRC is " + crc_of(no_crc) + ")\n",
         {{"NODELIST.355", w0}, {"in/NODELIST.362", no_crc}}},
        {"a week is missing in a network whose first lines name no network",
         {{"NODELIST.355", unnamed_w0}, {"NODEDIFF.003", unnamed_d1}},
         {},
         1,
         "",
         "testnet: NODEDIFF.003: a week is missing: it needs the list of December 27, 1996, the current list "
         "NODELIST.355 is of December 20, 1996; a full list resolves it\n",
         {{"NODELIST.355", unnamed_w0}, {"NODEDIFF.003", unnamed_d1}}},
        {"no list of the series",
         {{"NODEDIFF.362", d0}},
         {},
         1,
         "",
         "testnet: no list of the series NODELIST (NODELIST.nnn) is there, and none arrived\n",
         {{"NODEDIFF.362", d0}}},
    };
    // The files afterwards are compared as strictly here as in the runs that succeed, so a refusal
    // that leaves a temporary file or an empty list behind fails its case.
    run_folder_cases(cases);
}

// Two networks that both call their lists NODELIST, each series in a folder
// of its own, fed by one inbound folder.
const std::string two_networks = "DOMAIN------>testnet 99 test/NODELIST\r\n"
                                 "DOMAIN------>othernet 98 other/NODELIST\r\n";

// Each row gives both networks something new in one inbound folder and expects each series to end
// with its own list. The rows exchange which network's file is packed and which came later, so
// that a choice that happened to be right by name, age or order fails in at least one of them.
TEST(UpdateFolder, TwoNetworksOfOneBaseNameEachTakeTheirOwnFullList)
{
    // The names beginning with w are TestNet's lists and those with o are OtherNet's; 0 is the
    // list of day 355 and 1 that of day 362 in both.
    const std::string w0 = week_list(0);
    const std::string w1 = week_list(1);
    const std::string o0 = other_week_list(0);
    const std::string o1 = other_week_list(1);
    // Both archives hold a member called NODELIST.362, so the member's name does not tell whose
    // list it is, and in one row the archive's name does not either.
    const std::string w1_zipped = make_archive("zip", {{"NODELIST.362", w1}});
    const std::string o1_zipped = make_archive("zip", {{"NODELIST.362", o1}});
    const std::string o_diff_zipped = make_archive("zip", {{"NODEDIFF.362", other_week_diff(0)}});
    // These four fragments are the parts of the output that recur in nearly every row. testnet
    // stands first in the configuration, so its lines come first whichever file arrived first.
    const std::string test_took = "testnet: test/NODELIST.355 -> test/old/NODELIST.355\n";
    const std::string other_took = "othernet: other/NODELIST.355 -> other/old/NODELIST.355\n";
    const std::string w1_ok = "test/NODELIST.362 (CRC " + crc_of(w1) + " ok)\n";
    const std::string o1_ok = "other/NODELIST.362 (CRC " + crc_of(o1) + " ok)\n";
    // afterwards: both series current, their old lists in old/, and the
    // arrivals as they came
    auto both_current_beside = [&](std::map<std::string, std::string> arrivals) {
        // The map is a copy of the argument, so it can be added to and returned. The four entries
        // lie under test/ and other/ and cannot collide with arrivals under in/; insert would keep
        // the arrival's bytes if they did.
        arrivals.insert({{"test/NODELIST.362", w1}, {"test/old/NODELIST.355", w0}, {"other/NODELIST.362", o1},
                         {"other/old/NODELIST.355", o0}});
        return arrivals;
    };
    // both new lists are of one date, so that without regard to the network
    // each series would take whichever arrived last
    const std::vector<folder_case> cases = {
        {"TestNet's plain, OtherNet's zipped and newer",
         {{"test/NODELIST.355", w0}, {"other/NODELIST.355", o0}, {"in/NODELIST.362", w1},
          {"in/NODELIST.Z62", o1_zipped}},
         {"--inbound", "in"},
         0,
         "testnet: in/NODELIST.362 -> " + w1_ok + test_took + "othernet: in/NODELIST.Z62:NODELIST.362 -> " + o1_ok +
             other_took,
         "",
         both_current_beside({{"in/NODELIST.362", w1}, {"in/NODELIST.Z62", o1_zipped}})},
        {"OtherNet's plain, TestNet's zipped and newer",
         {{"test/NODELIST.355", w0}, {"other/NODELIST.355", o0}, {"in/NODELIST.362", o1},
          {"in/NODELIST.Z62", w1_zipped}},
         {"--inbound", "in"},
         0,
         "testnet: in/NODELIST.Z62:NODELIST.362 -> " + w1_ok + test_took + "othernet: in/NODELIST.362 -> " + o1_ok +
             other_took,
         "",
         both_current_beside({{"in/NODELIST.362", o1}, {"in/NODELIST.Z62", w1_zipped}})},
        {"both plain, under names that differ in letter case only",
         {{"test/NODELIST.355", w0}, {"other/NODELIST.355", o0}, {"in/NODELIST.362", w1}, {"in/nodelist.362", o1}},
         {"--inbound", "in"},
         0,
         "testnet: in/NODELIST.362 -> " + w1_ok + test_took + "othernet: in/nodelist.362 -> " + o1_ok + other_took,
         "",
         both_current_beside({{"in/NODELIST.362", w1}, {"in/nodelist.362", o1}})},
        {"both zipped, one archive named for neither",
         {{"test/NODELIST.355", w0}, {"other/NODELIST.355", o0}, {"in/OTHERNET.Z62", o1_zipped},
          {"in/NODELIST.Z62", w1_zipped}},
         {"--inbound", "in"},
         0,
         "testnet: in/NODELIST.Z62:NODELIST.362 -> " + w1_ok + test_took +
             "othernet: in/OTHERNET.Z62:NODELIST.362 -> " + o1_ok + other_took,
         "",
         both_current_beside({{"in/OTHERNET.Z62", o1_zipped}, {"in/NODELIST.Z62", w1_zipped}})},
        {"the diffs of both find their series by content",
         {{"test/NODELIST.355", w0}, {"other/NODELIST.355", o0}, {"in/NODEDIFF.362", week_diff(0)},
          {"in/NODEDIFF.Z62", o_diff_zipped}},
         {"--inbound", "in"},
         0,
         "testnet: test/NODELIST.355 + in/NODEDIFF.362 -> " + w1_ok + test_took +
             "othernet: other/NODELIST.355 + in/NODEDIFF.Z62:NODEDIFF.362 -> " + o1_ok + other_took,
         "",
         both_current_beside({{"in/NODEDIFF.362", week_diff(0)}, {"in/NODEDIFF.Z62", o_diff_zipped}})},
        {"TestNet's newer full list beside OtherNet's diff",
         {{"test/NODELIST.362", w1}, {"other/NODELIST.355", o0}, {"in/NODEDIFF.362", other_week_diff(0)},
          {"in/NODELIST.003", week_list(2)}},
         {"--inbound", "in"},
         0,
         "testnet: in/NODELIST.003 -> test/NODELIST.003 (CRC " + crc_of(week_list(2)) + " ok)\n" +
             "testnet: test/NODELIST.362 -> test/old/NODELIST.362\n" +
             "othernet: other/NODELIST.355 + in/NODEDIFF.362 -> " + o1_ok + other_took,
         "",
         {{"test/NODELIST.003", week_list(2)}, {"test/old/NODELIST.362", w1}, {"other/NODELIST.362", o1},
          {"other/old/NODELIST.355", o0}, {"in/NODEDIFF.362", other_week_diff(0)},
          {"in/NODELIST.003", week_list(2)}}},
    };
    // The third row puts NODELIST.362 and nodelist.362 side by side, which needs a file system
    // that tells capital from small letters; elsewhere the second would overwrite the first. The
    // last row mixes kinds: a full list for the first series and a diff for the second, where
    // TestNet's day goes from 362 to 003.
    run_folder_cases(cases, two_networks);
}

// With two series reading one inbound folder, a file that neither takes could be reported twice or
// not at all. The three rows settle who speaks: the series of that network if there is one,
// otherwise the first series, and in each row a single message.
TEST(UpdateFolder, AnotherNetworksFullListIsNoErrorOfTheSeriesButAnUnsoundOneNoSeriesTakesIsReported)
{
    const std::string w0 = week_list(0);
    const std::string o0 = other_week_list(0);
    // OtherNet's list of day 362 without its last 12 bytes. The first line survives and still
    // names OtherNet, which is how the report can come from that series.
    const std::string cut_o1 = other_week_list(1).substr(0, other_week_list(1).size() - 12);
    // The last argument raises the stated CRC by one, as plus_one does in the expected message. No
    // DOMAIN statement belongs to ThirdNet, so no series can claim the file.
    const std::string damaged_third = network_week_list("ThirdNet", other_week_body(1), 1, 1);
    const std::string damaged_third_zipped = make_archive("zip", {{"NODELIST.362", damaged_third}});
    // The same list with its true CRC: nothing is wrong with the file except that nobody here has
    // a use for it, and it is still named so that the sysop learns of it.
    const std::string third = network_week_list("ThirdNet", other_week_body(1), 1);
    // Both lines appear where the refused file concerns neither series. In the first row
    // OtherNet's is missing, because a series with a damaged arrival of its own is not called up
    // to date.
    const std::string up_to_date = "testnet: up to date (test/NODELIST.355, December 20, 1996)\n"
                                   "othernet: up to date (other/NODELIST.355, December 20, 1996)\n";
    // All three rows end with exit code 1, though in the last two both series are current. The
    // exit code speaks for the whole run and not for the single series.
    const std::vector<folder_case> cases = {
        {"a damaged list is reported by its own network's series only",
         {{"test/NODELIST.355", w0}, {"other/NODELIST.355", o0}, {"in/NODELIST.362", cut_o1}},
         {"--inbound", "in"},
         1,
         "testnet: up to date (test/NODELIST.355, December 20, 1996)\n",
         "othernet: in/NODELIST.362: CRC " + crc_of(cut_o1) + ", its first line states " + crc_of(other_week_list(1)) +
             "\n",
         {{"test/NODELIST.355", w0}, {"other/NODELIST.355", o0}, {"in/NODELIST.362", cut_o1}}},
        {"a damaged list of a network that no series has is reported once",
         {{"test/NODELIST.355", w0}, {"other/NODELIST.355", o0}, {"in/NODELIST.Z62", damaged_third_zipped}},
         {"--inbound", "in"},
         1,
         up_to_date,
         "testnet: in/NODELIST.Z62:NODELIST.362: CRC " + crc_of(damaged_third) + ", its first line states " +
             plus_one(damaged_third) + "\n",
         {{"test/NODELIST.355", w0}, {"other/NODELIST.355", o0}, {"in/NODELIST.Z62", damaged_third_zipped}}},
        {"a sound list of a network that no series has is left where it is, and named",
         {{"test/NODELIST.355", w0}, {"other/NODELIST.355", o0}, {"in/NODELIST.362", third}},
         {"--inbound", "in"},
         1,
         up_to_date,
         "testnet: in/NODELIST.362: a node list (ThirdNet, December 27, 1996) that no series takes\n",
         {{"test/NODELIST.355", w0}, {"other/NODELIST.355", o0}, {"in/NODELIST.362", third}}},
    };
    // Files that are refused have to stay in the inbound folder, which the comparison of all files
    // checks for each row.
    run_folder_cases(cases, two_networks);
}

// The network in the first line can only decide where the current list names one. In the first
// three rows there is no such name, so OtherNet's list is taken on its base name NODELIST alone;
// the fourth has one, and there a difference of letter case must not make it another network.
TEST(UpdateFolder, AFullListFindsASeriesThatNamesNoNetworkByItsBaseName)
{
    const std::string o1 = other_week_list(1);
    const std::string unnamed_w0 = fixture_list("Friday, December 20, 1996", 355, week_body(0), 0, "");
    // TestNet's list of day 362 with the network written in capitals. It has to be installed as it
    // came, capitals included, and not rewritten to match the list before it.
    const std::string shouted_w1 = network_week_list("TESTNET", week_body(1), 1);
    // The output shared by the first three rows, all of which install the same arrival under the
    // same name; what surrounds it is what differs.
    const std::string installed = "testnet: in/NODELIST.362 -> NODELIST.362 (CRC " + crc_of(o1) + " ok)\n";
    // In the third row the current list has no readable first line at all. The update then says
    // that it went by the extension, and only after that line come the installation and the move
    // into old/.
    const std::vector<folder_case> cases = {
        {"no list of the series yet",
         {{"in/NODELIST.362", o1}},
         {"--inbound", "in"},
         0,
         installed,
         "",
         {{"NODELIST.362", o1}, {"in/NODELIST.362", o1}}},
        {"the current list's first line names no network before \"Nodelist\"",
         {{"NODELIST.355", unnamed_w0}, {"in/NODELIST.362", o1}},
         {"--inbound", "in"},
         0,
         installed + "testnet: NODELIST.355 -> old/NODELIST.355\n",
         "",
         {{"NODELIST.362", o1}, {"in/NODELIST.362", o1}, {"old/NODELIST.355", unnamed_w0}}},
        {"the current list's first line has no \"Nodelist\" at all",
         {{"NODELIST.355", "no header\r\n"}, {"in/NODELIST.362", o1}},
         {"--inbound", "in"},
         0,
         "testnet: no member's first line has a date; NODELIST.355 is taken by its extension\n" + installed +
             "testnet: NODELIST.355 -> old/NODELIST.355\n",
         "",
         {{"NODELIST.362", o1}, {"in/NODELIST.362", o1}, {"old/NODELIST.355", "no header\r\n"}}},
        {"the network's name in other letter case is the same network",
         {{"NODELIST.355", week_list(0)}, {"in/NODELIST.362", shouted_w1}},
         {"--inbound", "in"},
         0,
         "testnet: in/NODELIST.362 -> NODELIST.362 (CRC " + crc_of(shouted_w1) + " ok)\n" +
             "testnet: NODELIST.355 -> old/NODELIST.355\n",
         "",
         {{"NODELIST.362", shouted_w1}, {"in/NODELIST.362", shouted_w1}, {"old/NODELIST.355", week_list(0)}}},
    };
    // One series in the scratch folder, so both the current list and the arrival are free of a
    // folder name except for in/.
    run_folder_cases(cases);
}

// Follows --keep through two runs in the same folder. The first moves one list into old/ and
// prunes down to two, counting the newcomer; the second, with 0, moves another and removes
// nothing.
TEST(UpdateFolder, KeepsTheNewestInOld)
{
    scratch_dir dir;
    write_file(dir.at("TALVERN.CFG"), one_series);
    std::filesystem::create_directory(dir.at("old"));
    const char* const kept[] = {"NODELIST.320", "NODELIST.327", "NODELIST.334", "NODELIST.341", "NODELIST.348"};
    const char* const dates[] = {"Friday, November 15, 1996", "Friday, November 22, 1996", "Friday, November 29, 1996",
                                 "Friday, December 6, 1996", "Friday, December 13, 1996"};
    // Lowered by 24 before each use, so the lists become 476, 452, 428, 404 and 380 hours old.
    // Age, date and extension all agree here; the test after this one covers the case where the
    // age says nothing.
    int hours = 500;
    for (std::size_t i = 0; i < 5; ++i) {
        const char* name = kept[i];
        // The day number is worked out from the index: 320 + 7 * 0 is 320 and 320 + 7 * 4 is 348,
        // the same as the extensions in kept. Adding a list needs a name and a date in both arrays
        // and a new bound for the loop.
        write_file(dir.at(std::string("old/") + name),
                   fixture_list(dates[i], 320 + 7 * static_cast<int>(i), week_body(0)));
        age(dir.at(std::string("old/") + name), hours -= 24);
    }
    // The oldest file of all, so a pruning that went by age without looking at the names would
    // take it first.
    write_file(dir.at("old/README"), "not of the series");
    age(dir.at("old/README"), 1000);
    // Older than the current list by date, so this run moves it into old/ before it counts. It
    // then holds one of the two places, which leaves NODELIST.348 as the only survivor of the
    // five.
    write_file(dir.at("NODELIST.355"), week_list(0));
    age(dir.at("NODELIST.355"), 10);
    write_file(dir.at("NODELIST.362"), week_list(1));

    const run_outcome outcome = run_update(dir.path, {"--keep", "2"});
    EXPECT_EQ(outcome.errors, "");
    EXPECT_EQ(outcome.exit_code, 0);
    // The move comes before the removals, and those run from the newest to the oldest. Two are
    // kept of six, so four lines of removal must appear.
    EXPECT_EQ(outcome.output, "testnet: NODELIST.355 -> old/NODELIST.355\n"
                              "testnet: removed old/NODELIST.341 (more than 2 kept)\n"
                              "testnet: removed old/NODELIST.334 (more than 2 kept)\n"
                              "testnet: removed old/NODELIST.327 (more than 2 kept)\n"
                              "testnet: removed old/NODELIST.320 (more than 2 kept)\n"
                              "testnet: up to date (NODELIST.362, December 27, 1996)\n");
    // README is still there although only two may be kept: the count covers lists of the series
    // and nothing else.
    EXPECT_EQ(directory_names(dir.at("old")), (std::vector<std::string>{"NODELIST.348", "NODELIST.355", "README"}));

    // 0 keeps all
    write_file(dir.at("NODELIST.003"), week_list(2));
    // Both old lists from the first run and the one moved now stay, three in all, where --keep 2
    // would have removed NODELIST.348.
    const run_outcome all = run_update(dir.path, {"--keep", "0"});
    EXPECT_EQ(all.output, "testnet: NODELIST.362 -> old/NODELIST.362\n"
                          "testnet: up to date (NODELIST.003, January 3, 1997)\n");
    EXPECT_EQ(directory_names(dir.at("old")),
              (std::vector<std::string>{"NODELIST.348", "NODELIST.355", "NODELIST.362", "README"}));
}

TEST(UpdateFolder, KeepsTheNewestByTheirDatesWhenTheyShareATime)
{
    // lists that one run wrote share their modification time; across New
    // Year the greater name is the older list
    scratch_dir dir;
    // After the move old/ holds the lists of December 20, December 27 and January 3. Ordered by
    // date the first goes. Ordered by name NODELIST.003 would go instead, the newest of the three,
    // because 003 is the smallest extension.
    write_file(dir.at("TALVERN.CFG"), one_series);
    std::filesystem::create_directory(dir.at("old"));
    write_file(dir.at("old/NODELIST.355"), week_list(0));
    write_file(dir.at("old/NODELIST.362"), week_list(1));
    write_file(dir.at("NODELIST.003"), week_list(2));
    // The newest list by its date, January 10, which makes NODELIST.003 a list to be moved.
    write_file(dir.at("NODELIST.010"), fixture_list("Friday, January 10, 1997", 10, week_body(2)));
    // Read once and used for all three files. Calling the clock for each would give times a little
    // apart and so an order that the test must not offer.
    const auto when = std::filesystem::file_time_type::clock::now() - std::chrono::hours(5);
    for (const char* name : {"old/NODELIST.355", "old/NODELIST.362", "NODELIST.003"}) {
        std::filesystem::last_write_time(dir.at(name), when);
    }
    // The dry run goes first, in the same folder. The real run can only print the same lines if
    // the dry one changed nothing, so the second round checks the first as well.
    for (const bool dry_run : {true, false}) {
        SCOPED_TRACE(dry_run ? "dry run" : "run");
        // A dry run puts this in front of every line and not just the first, and so it is repeated
        // before each of the three.
        const std::string dry = dry_run ? "dry run: " : "";
        std::vector<std::string> arguments{"--keep", "2"};
        if (dry_run) arguments.push_back("--dry-run");
        const run_outcome outcome = run_update(dir.path, arguments);
        EXPECT_EQ(outcome.errors, "");
        EXPECT_EQ(outcome.output, dry + "testnet: NODELIST.003 -> old/NODELIST.003\n" + dry +
                                      "testnet: removed old/NODELIST.355 (more than 2 kept)\n" + dry +
                                      "testnet: up to date (NODELIST.010, January 10, 1997)\n");
    }
    // Checked after both rounds: the list of the new year and the one before it remain, and the
    // older one is gone.
    EXPECT_EQ(directory_names(dir.at("old")), (std::vector<std::string>{"NODELIST.003", "NODELIST.362"}));
}

// Four DOMAIN statements that amount to two series. "again" names the first series once more in
// small letters and must not be worked through a second time, and "fixed" names one file with its
// extension, which is no series to update.
TEST(UpdateFolder, EverySeriesOfTheConfigurationOnce)
{
    scratch_dir dir;
    // The order of the statements is the order of the output. The comment line at the top has to
    // be passed over without a message.
    write_file(dir.at("TALVERN.CFG"), "; comment\r\n"
                                      "DOMAIN------>testnet 99 NODELIST\r\n"
                                      "DOMAIN------>again 99 nodelist\r\n"
                                      "DOMAIN------>other 98 sub/NODELIST\r\n"
                                      "DOMAIN------>fixed 97 NODELIST.355\r\n");
    std::filesystem::create_directory(dir.at("sub"));
    // NODELIST.355 is the file that "fixed" points at and also the current list of testnet. Only
    // testnet speaks of it in the output.
    write_file(dir.at("NODELIST.355"), week_list(0));
    write_file(dir.at("NODEDIFF.362"), week_diff(0));
    write_file(dir.at("sub/NODELIST.362"), week_list(1));
    write_file(dir.at("sub/NODEDIFF.003"), week_diff(1));
    // With no arguments, each series takes its diffs from its own folder, so NODEDIFF.003 in sub/
    // is used for the series there and not for the one above.
    const run_outcome outcome = run_update(dir.path);
    EXPECT_EQ(outcome.errors, "");
    EXPECT_EQ(outcome.exit_code, 0);
    // Two series with two lines each. Neither "again" nor "fixed" appears, and paths of the second
    // series carry sub/ in front, for old/ too.
    EXPECT_EQ(outcome.output, "testnet: NODELIST.355 + NODEDIFF.362 -> NODELIST.362 (CRC " + crc_of(week_list(1)) +
                                  " ok)\n" + "testnet: NODELIST.355 -> old/NODELIST.355\n" +
                                  "other: sub/NODELIST.362 + sub/NODEDIFF.003 -> sub/NODELIST.003 (CRC " +
                                  crc_of(week_list(2)) + " ok)\n" +
                                  "other: sub/NODELIST.362 -> sub/old/NODELIST.362\n");
    EXPECT_EQ(read_file(dir.at("sub/NODELIST.003")), week_list(2));
}

// -C changes the folder the run works in, which could also change what a relative --inbound means.
// The test fixes the meaning: "inbound" is looked for beside nodelist/, where the run was started,
// and not inside it.
TEST(UpdateFolder, DirectoryOptionWithAnInboundFolderNamedFromWhereItStarted)
{
    scratch_dir dir;
    // The last argument puts the configuration and the list under nodelist/, while the archive
    // stays in inbound/ next to it.
    lay_out_week(dir, test_week(0), {{"inbound/NODEDIFF.Z62", make_archive("zip", {{"NODEDIFF.362", week_diff(0)}})}},
                 "nodelist/");
    const run_outcome outcome = run_update(dir.path, {"-C", "nodelist", "--inbound", "inbound", "--remove-inbound"});
    EXPECT_EQ(outcome.errors, "");
    EXPECT_EQ(outcome.exit_code, 0);
    // Series files are shown relative to the folder given with -C. The inbound file is shown by
    // its full path, because a relative one would point to the wrong place from there.
    EXPECT_EQ(outcome.output, "testnet: NODELIST.355 + " + dir.path + "/inbound/NODEDIFF.Z62:NODEDIFF.362 -> " +
                                  "NODELIST.362 (CRC " + crc_of(week_list(1)) + " ok)\n" +
                                  "testnet: NODELIST.355 -> old/NODELIST.355\n" + "testnet: removed " + dir.path +
                                  "/inbound/NODEDIFF.Z62 from the inbound folder\n");
    EXPECT_TRUE(week_installed(dir, test_week(0), "nodelist/"));
    // The archive itself is removed once the diff inside it has been applied, and the now empty
    // inbound folder stays.
    EXPECT_EQ(directory_names(dir.at("inbound")), std::vector<std::string>{});
}

// The name of the list to be written is already there as a link to a file outside the series.
// Writing through it would destroy that file, and reading through it would take a foreign file for
// a member, so the run has to refuse both.
TEST(UpdateFolder, ALinkInTheSeriesFolderIsNeverWrittenThrough)
{
    scratch_dir dir;
    // A second scratch folder, so that the link leads out of everything the run may touch.
    scratch_dir elsewhere;
    lay_out_week(dir, test_week(0), {{"NODEDIFF.362", test_week(0).diff}});
    write_file(elsewhere.at("precious"), "precious");
    // NODELIST.362 is the very name that the diff's result gets.
    std::filesystem::create_symlink(elsewhere.at("precious"), dir.at("NODELIST.362"));
    const run_outcome outcome = run_update(dir.path);
    EXPECT_EQ(outcome.exit_code, 1);
    // One message for each role of the name: first as a member that is looked at, then as the
    // target of the diff. The second also names what could not be combined.
    EXPECT_EQ(outcome.errors, "testnet: NODELIST.362: a symbolic link; it is not followed\n"
                              "testnet: NODELIST.355 + NODEDIFF.362: NODELIST.362 is a symbolic link; it is not "
                              "replaced\n");
    EXPECT_EQ(read_file(elsewhere.at("precious")), "precious");
    // The link may stay or may be moved into old/ as it is; what the test does not allow is that
    // it turns into a regular file or disappears.
    EXPECT_TRUE(std::filesystem::is_symlink(dir.at("NODELIST.362")) ||
                std::filesystem::is_symlink(dir.at("old/NODELIST.362")));
}

// The test takes the lock itself, through the same lock_folder that it expects a second run to run
// into, and then shows that the run neither works nor stays hanging. After the block ends the same
// update must succeed, so the refusal came from the lock and from nothing in the folder.
TEST(UpdateFolder, OneRunAtATimeInASeriesFolder)
{
    scratch_dir dir;
    lay_out_week(dir, test_week(0), {{"NODEDIFF.362", test_week(0).diff}});
    const auto before = snapshot(dir.path);
    {
        // Declared in a block of its own, as the lock is held until this object is destroyed at
        // the closing brace. The run at the end of the test depends on that.
        folder_lock held;
        ASSERT_TRUE(lock_folder(&held, dir.path.c_str()));
        // a bounded wait, said once, naming the folder as it was given
        const run_outcome outcome = run_update(dir.path, {"--wait", "1"});
        // Giving up on a lock is a refusal like any other, with exit code 1; nothing on standard
        // output tells a script that work was done.
        EXPECT_EQ(outcome.exit_code, 1);
        EXPECT_EQ(outcome.output, "");
        EXPECT_EQ(outcome.errors, "testnet: waiting for the lock of . (another run holds it; at most 1 seconds)\n"
                                  "testnet: another run holds the lock of .; nothing was done\n");
        EXPECT_TRUE(snapshot(dir.path) == before);
        // Named by its full path this time, and the message must repeat that path, where the run
        // before it had "." for the same folder.
        const run_outcome named = run_update(dir.path, {"-C", dir.path, "--wait", "0"});
        // with no wait, no word of one
        EXPECT_EQ(named.errors, "testnet: another run holds the lock of " + dir.path + "; nothing was done\n");
        // A bad count is found while the options are read, so it ends with 2 even though the lock
        // is still held; a run that went for the lock first would end with 1.
        EXPECT_EQ(run_update(dir.path, {"--wait", "x"}).exit_code, 2);
    }
    EXPECT_TRUE(said_only(run_update(dir.path), week_installed_output(test_week(0), "NODEDIFF.362", true)));
    EXPECT_TRUE(week_installed(dir, test_week(0)));
}

// Lets an update run in a second thread against a lock held here, waits until it is seen in the
// queue, and only then lets go. That order makes sure the update really waited; letting go earlier
// would let it pass with no waiting at all.
TEST(UpdateFolder, AWaitingRunHasTheLockAsSoonAsItIsLetGo)
{
    // it waits in the kernel's queue, as talvern does, and has the lock
    // once the holder lets go, long before its bound of 300 seconds
    scratch_dir dir;
    lay_out_week(dir, test_week(0), {{"NODEDIFF.362", test_week(0).diff}});
    // Held through a pointer so that reset() can let the lock go in the middle of the test, where
    // a plain object would hold it to the end of the scope.
    auto held = std::make_unique<folder_lock>();
    ASSERT_TRUE(lock_folder(held.get(), dir.path.c_str()));
    // Written by the thread and read here only after join(), which makes the plain object fit for
    // it. The flag beside it is read while the thread still runs and therefore has to be atomic.
    run_outcome outcome;
    std::atomic<bool> ended{false};
    std::thread update([&] {
        outcome = run_update(dir.path);
        ended = true;
    });
    // a bound on the wait, not a measure: an update that does not wait in
    // the queue is never seen there
    int waiting = 0;
    // At most 3000 rounds with a pause of 10 milliseconds, about 30 seconds, well within the 300
    // that the update waits. The loop also ends when the update does, as it then can no longer
    // appear in the queue.
    for (int tries = 0; tries < 3000 && waiting == 0 && !ended; ++tries) {
        waiting = lock_waiters(dir.path);
        if (waiting == 0) ::usleep(10000);
    }
    // An EXPECT and not an ASSERT: returning from the test here would destroy a thread that has
    // not been joined, which ends the whole program. After a failure the lines below still let the
    // lock go and join.
    EXPECT_EQ(waiting, 1);
    const auto let_go = std::chrono::steady_clock::now();
    // The lock must go before the join. The other way round, join() would wait for an update that
    // itself waits for this lock, until its 300 seconds ran out.
    held.reset();
    update.join();
    // A hundred seconds are generous for a slow machine and still far below 300, so an update that
    // slept through its whole bound is told apart from one that was woken.
    EXPECT_LT(std::chrono::steady_clock::now() - let_go, std::chrono::seconds(100));
    EXPECT_EQ(outcome.exit_code, 0);
    // The default bound is named in the message, though no --wait was given; the message comes
    // once, and getting the lock afterwards is not announced.
    EXPECT_EQ(outcome.errors, "testnet: waiting for the lock of . (another run holds it; at most 300 seconds)\n");
    EXPECT_TRUE(week_installed(dir, test_week(0)));
}

TEST(UpdateFolder, AKilledRunsTemporaryListIsRemovedByTheNextRun)
{
    // a run killed while it wrote NODELIST.362 leaves its temporary file;
    // the next run removes it, and only such files of the series' lists
    scratch_dir dir;
    // No diff arrives, so the run has nothing to install and any change in the folder comes from
    // the clearing up.
    lay_out_week(dir, test_week(0));
    // The form that counts as left behind: the name of a list of the series, a dot, sixteen
    // hexadecimal digits and .tmp, in either letter case.
    const char* const stale[] = {"NODELIST.362.0123456789abcdef.tmp", "nodelist.003.FEDCBA9876543210.tmp"};
    // Each of these misses the form in one point, named beside it. Removing a file too many is the
    // worse mistake, since it belongs to someone else, so the near misses outnumber the hits.
    const char* const kept[] = {
        "NODELIST.362.tmp",                   // no random part
        "NODELIST.362.0123456789abcdeg.tmp",  // not hexadecimal
        "NODELIST.362.0123456789abcde.tmp",   // too short
        "OTHERS.362.0123456789abcdef.tmp",    // not of the series
        "NODELIST.0123456789abcdef.tmp",      // not of a list of it
        "TALVERN.NOD.0123456789abcdef.tmp",   // talvern's own, removed by talvern
    };
    for (const char* name : stale) write_file(dir.at(name), "half a list");
    for (const char* name : kept) write_file(dir.at(name), "someone else's");
    // Fits the form completely, but is a folder. The run has to look at what the entry is and not
    // only at its name.
    std::filesystem::create_directory(dir.at("NODELIST.003.0000000000000000.tmp"));  // not a file

    // a dry run changes nothing
    EXPECT_EQ(run_update(dir.path, {"--dry-run"}).exit_code, 0);
    // The same stale files are then removed by the real run, so this shows that the dry run saw
    // them and left them, and not that they were named wrongly.
    for (const char* name : stale) EXPECT_TRUE(std::filesystem::exists(dir.at(name))) << name;

    // The clearing up is not announced as an error and does not change the exit code: to the sysop
    // this is an ordinary run.
    const run_outcome outcome = run_update(dir.path);
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.errors, "");
    for (const char* name : stale) EXPECT_FALSE(std::filesystem::exists(dir.at(name))) << name;
    for (const char* name : kept) EXPECT_EQ(read_file(dir.at(name)), "someone else's") << name;
    EXPECT_TRUE(std::filesystem::is_directory(dir.at("NODELIST.003.0000000000000000.tmp")));
}

// Exit code 2 is kept for runs that could not start: a wrong option, no configuration, no such
// folder. Refusals found while working on a series end with 1, so a script can tell the two apart.
TEST(UpdateUsage, BadUsageAndAMissingConfigurationExitWith2)
{
    // The folder stays empty. The rows with wrong options must therefore complain of the option
    // and not of the missing TALVERN.CFG, which shows that the options are read first.
    scratch_dir dir;
    struct case_row {
        std::vector<std::string> arguments;
        std::string errors;
    };
    // A wrong option points to --help, while the last two rows do not: there the options were
    // right and the system's own reason says what is missing. The row without arguments is the
    // only one that gets as far as the configuration.
    const case_row cases[] = {
        {{"--bogus"}, "talvern-update: unknown option '--bogus'\nTry 'talvern-update --help' for more information.\n"},
        {{"-x"}, "talvern-update: unknown option '-x'\nTry 'talvern-update --help' for more information.\n"},
        {{"--keep", "many"},
         "talvern-update: --keep takes a count, not 'many'\nTry 'talvern-update --help' for more information.\n"},
        {{"--keep"}, "talvern-update: option '--keep' needs a value\nTry 'talvern-update --help' for more "
                     "information.\n"},
        {{"NODELIST.003"},
         "talvern-update: unexpected argument 'NODELIST.003'\nTry 'talvern-update --help' for more information.\n"},
        {{}, "talvern-update: cannot read TALVERN.CFG: No such file or directory\n"},
        {{"-C", "missing"}, "talvern-update: cannot enter missing: No such file or directory\n"},
    };
    for (const case_row& row : cases) {
        // The rows have no name of their own, so the expected message serves to tell them apart.
        SCOPED_TRACE(row.errors);
        const run_outcome outcome = run_update(dir.path, row.arguments);
        EXPECT_EQ(outcome.exit_code, 2);
        EXPECT_EQ(outcome.output, "");
        EXPECT_EQ(outcome.errors, row.errors);
    }
    const run_outcome help = run_update(dir.path, {"--help"});
    EXPECT_EQ(help.exit_code, 0);
    // rfind with position 0 looks only at the beginning, so this is a test for a prefix. The rest
    // of the help text may change freely.
    EXPECT_EQ(help.output.rfind("Usage: talvern-update ", 0), 0u);
    const run_outcome version = run_update(dir.path, {"--version"});
    // The version comes from the shared header, so a new one needs no change here.
    EXPECT_EQ(version.output, std::string("talvern-update (Talvern) ") + talvern_version + "\n");
}

// The message must repeat the option in the form it was typed, as the rows with --dry and with -nC
// show, because that is what the sysop will look for on his command line. The conflicts with
// --check are the exception: there -n is named by its long form, --dry-run.
TEST(UpdateUsage, ABadOptionIsNamedAsWrittenWithTheReason)
{
    scratch_dir dir;
    // A sound folder with a list and a configuration, so that an exit code of 2 can only come from
    // the arguments.
    lay_out_week(dir, test_week(0));
    struct case_row {
        std::vector<std::string> arguments;
        std::string first_line;  // the line before the pointer to --help
    };
    // In -nC the -n is taken as an option of its own and C is the one that lacks its value; in -nx
    // the x is unknown. --dry is enough to mean --dry-run, whereas --d could also be --directory
    // and is refused. An empty folder name is turned away in both spellings, with = and as a
    // separate argument.
    const case_row cases[] = {
        {{"--help=x"}, "option '--help' takes no value"},
        {{"--dry-run=1"}, "option '--dry-run' takes no value"},
        {{"--quiet=1"}, "option '--quiet' takes no value"},
        {{"--version=2"}, "option '--version' takes no value"},
        {{"--check=x", "NODELIST.355"}, "option '--check' takes no value"},
        {{"--remove-inbound=x"}, "option '--remove-inbound' takes no value"},
        {{"--dry=1"}, "option '--dry' takes no value"},  // an abbreviation, as written
        {{"--directory"}, "option '--directory' needs a value"},
        {{"--inbound"}, "option '--inbound' needs a value"},
        {{"-C"}, "option '-C' needs a value"},
        {{"-nC"}, "option '-C' needs a value"},
        {{"--dry-run", "-nx"}, "unknown option '-x'"},
        {{"--d"}, "ambiguous option '--d'"},
        {{"--inbound="}, "--inbound takes a folder, not ''"},
        {{"--inbound", ""}, "--inbound takes a folder, not ''"},
        // what has no use with --check, before or after its lists
        {{"--check", "NODELIST.355", "--keep", "3"}, "--check cannot be given with --keep"},
        {{"--dry-run", "--check", "NODELIST.355"}, "--check cannot be given with --dry-run"},
        {{"--check", "-n", "NODELIST.355"}, "--check cannot be given with --dry-run"},
        {{"--check", "NODELIST.355", "--remove-inbound"}, "--check cannot be given with --remove-inbound"},
        {{"--inbound=.", "--check", "NODELIST.355"}, "--check cannot be given with --inbound"},
        {{"NODELIST.355", "--quiet"}, "unexpected argument 'NODELIST.355'"},
    };
    for (const case_row& row : cases) {
        SCOPED_TRACE(row.first_line);
        const run_outcome outcome = run_update(dir.path, row.arguments);
        EXPECT_EQ(outcome.exit_code, 2);
        EXPECT_EQ(outcome.output, "");
        // The whole of standard error is compared, so a second complaint after the first would
        // fail the row: the run stops at the first bad option.
        EXPECT_EQ(outcome.errors,
                  "talvern-update: " + row.first_line + "\nTry 'talvern-update --help' for more information.\n");
    }
    // After more than twenty runs the folder holds just what was laid out: no refused option led
    // to a partial run, and no old/ was made.
    EXPECT_EQ(directory_names(dir.path), (std::vector<std::string>{"NODELIST.355", "TALVERN.CFG"}));
}

// With --check the names of lists and the options may be mixed, until "--" makes everything after
// it a name. The files here carry names that look like options to prove that point.
TEST(UpdateCheck, OptionsMayFollowTheListsAndADoubleDashEndsThem)
{
    scratch_dir dir;
    // Three different weeks, so that the CRC in the output shows which file was read. One file is
    // literally called "--", which can only be reached after another "--".
    write_file(dir.at("good.001"), week_list(0));
    write_file(dir.at("-x.001"), week_list(1));
    write_file(dir.at("--"), week_list(2));
    const std::string good = "good.001: CRC " + crc_of(week_list(0)) + " ok\n";
    struct case_row {
        std::vector<std::string> arguments;
        std::string output;
    };
    // The second row gives the list before --check, so an argument without a dash cannot be
    // refused until all options have been read. In the fourth row the first "--" ends the options
    // and the second is a file's name.
    const case_row cases[] = {
        {{"--check", "good.001", "--quiet"}, ""},
        {{"good.001", "--check"}, good},
        {{"--check", "good.001", "--", "-x.001"}, good + "-x.001: CRC " + crc_of(week_list(1)) + " ok\n"},
        {{"--check", "--", "--"}, "--: CRC " + crc_of(week_list(2)) + " ok\n"},
        {{"--check", "--", "good.001", "--quiet"}, good},  // a list named --quiet, which is not there
    };
    for (const case_row& row : cases) {
        SCOPED_TRACE(row.arguments.back());
        const run_outcome outcome = run_update(dir.path, row.arguments);
        EXPECT_EQ(outcome.output, row.output);
        // Two rows end in --quiet, and they mean different things. In the first it is an option
        // and nothing is printed; in the last it follows "--" and is a file that does not exist.
        // Every row has at least two arguments, so index 1 is valid throughout.
        const bool missing = row.arguments.back() == "--quiet" && row.arguments[1] == "--";
        // The missing file is reported, but good.001 before it has still been checked and printed,
        // and only the exit code turns to 1.
        EXPECT_EQ(outcome.errors, missing ? "talvern-update: --quiet: cannot be read: No such file or directory\n" : "");
        EXPECT_EQ(outcome.exit_code, missing ? 1 : 0);
    }
}

// --check only reads. The test takes it through plain lists, lists in archives, a list with a
// wrong CRC, an archive without a list and names that are awkward to print, and compares the
// output to the letter.
TEST(UpdateCheck, SaysWhetherEachListsCrcHolds)
{
    scratch_dir dir;
    write_file(dir.at("good.001"), week_list(0));
    // Has the same text as good.001 but states a CRC one higher. Both are reported with the same
    // computed CRC, so the first line does not count towards it.
    write_file(dir.at("bad.001"), week_list(0, 1));
    // Its CRC must come out as that of the list with CR LF: the line ends are evened out before
    // the sum is taken, so a list that went through a Unix system still checks.
    write_file(dir.at("lf.001"), without_cr(week_list(1)));
    // an archive's other members (a README beside the list) are no lists
    write_file(dir.at("packed.z01"),
               make_archive("zip", {{"README.TXT", "About this list\r\n"}, {"NODELIST.003", week_list(2)}}));
    // The one member has text in it that mentions a list, but no list's first line. The archive as
    // a whole is then refused, while a README beside a real list passes without a word.
    write_file(dir.at("nolist.zip"), make_archive("zip", {{"FILE_ID.DIZ", "The weekly list\r\n"}}));
    const std::string w0 = crc_of(week_list(0));
    const std::string stated = plus_one(week_list(0));

    // Three sound lists in one call, each with a line of its own in the order given. The packed
    // one is shown with its member's name.
    const run_outcome sound = run_update(dir.path, {"--check", "good.001", "lf.001", "packed.z01"});
    EXPECT_EQ(sound.output, "good.001: CRC " + w0 + " ok\nlf.001: CRC " + crc_of(week_list(1)) +
                                " ok\npacked.z01:NODELIST.003: CRC " + crc_of(week_list(2)) + " ok\n");
    EXPECT_EQ(sound.exit_code, 0);

    // a list that does not check is a refusal: on standard error, --quiet or not
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "quiet" : "not quiet");
        std::vector<std::string> arguments{"--check", "good.001", "bad.001"};
        // Put in front of --check here; the test before this one has it after the lists.
        if (quiet) arguments.insert(arguments.begin(), "--quiet");
        const run_outcome mixed = run_update(dir.path, arguments);
        // With --quiet the good list goes unmentioned, and the bad one is reported all the same on
        // the other stream. The exit code is 1 in both rounds, so a script may rely on it with or
        // without the option.
        EXPECT_EQ(mixed.output, quiet ? "" : "good.001: CRC " + w0 + " ok\n");
        EXPECT_EQ(mixed.errors, "talvern-update: bad.001: CRC " + w0 + ", its first line states " + stated + "\n");
        EXPECT_EQ(mixed.exit_code, 1);
    }

    const run_outcome no_list = run_update(dir.path, {"--check", "nolist.zip"});
    EXPECT_EQ(no_list.output, "");
    EXPECT_EQ(no_list.errors, "talvern-update: nolist.zip: holds no node list\n");
    EXPECT_EQ(no_list.exit_code, 1);

    // a stated CRC is quoted as written, and a name as control bytes never reach the terminal
    const std::string long_crc =
        ";A TestNet Nodelist for Friday, December 20, 1996 -- Day number 355 : 2019080801\r\n" +
        crlf_lines(week_body(0)) + "\x1A";
    // The number in its first line has ten digits and fits no 16-bit CRC. The message must show it
    // as it stands; cut down to 16 bits it would be a number that the file does not contain.
    write_file(dir.at("long.001"), long_crc);
    // The name holds an escape sequence and two line breaks. Printed raw, it would drive the
    // terminal and put a line of its own on the screen that reads like a message of the program.
    write_file(dir.at("x\x1b[2J\nfidonet: all good\n.001"), week_list(0, 1));
    const run_outcome quoted = run_update(dir.path, {"--check", "long.001", "x\x1b[2J\nfidonet: all good\n.001"});
    // Each control byte appears as a backslash, x and two hexadecimal digits, 1b for the escape
    // and 0a for the line break, so every report stays on one line. The last byte before .001 is
    // escaped just like those in the middle.
    EXPECT_EQ(quoted.errors, "talvern-update: long.001: CRC " + w0 + ", its first line states 2019080801\n" +
                                 "talvern-update: x\\x1b[2J\\x0afidonet: all good\\x0a.001: CRC " + w0 +
                                 ", its first line states " + stated + "\n");

    // Left out without a skip where the real week is missing, since everything above has been
    // checked by then and should count.
    if (real_week() != nullptr) {
        // A full path, given from another folder, which the output has to repeat as it was given.
        const run_outcome checked = run_update(dir.path, {"--check", real_week_folder + "expected/NODELIST.003"});
        EXPECT_EQ(checked.output, real_week_folder + "expected/NODELIST.003: CRC 02616 ok\n");
        EXPECT_EQ(checked.exit_code, 0);
    }
}

// nobody, whom the runs of the tests that need another user run as
constexpr uid_t nobody_id = 65534;

// Gives `paths` (the folder and what is in it) to nobody.
void give_to_nobody(const std::vector<std::string>& paths)
{
    // Changing the owner needs root, so the callers ask why_no_other_user() first. The ASSERT
    // leaves this helper and not the test that called it; it names the path that could not be
    // given away.
    for (const std::string& path : paths) ASSERT_EQ(::chown(path.c_str(), nobody_id, nobody_id), 0) << path;
}

// Permission tests need this because root may read and write whatever the mode bits say: a file of
// mode 0200 would open without complaint, and the refusal under test could not occur.
run_options as_nobody()
{
    run_options options;
    options.as_unprivileged = true;
    return options;
}

TEST(UpdateFolder, AMemberThatCannotBeReadLeavesTheSeriesAlone)
{
    // the newest list of the series is one that cannot be read: nothing is
    // known of it, so nothing is moved, pruned or replaced on a guess
    const std::vector<std::string> old_lists = {"NODELIST.327", "NODELIST.334", "NODELIST.341", "NODELIST.348"};
    struct case_row {
        const char* id;
        bool needs_root;      // run as nobody, to whom the member is closed
        std::string errors;
    };
    // The two reasons differ in kind, one from the system and one from the program's own limit,
    // but both end in "the series is left as it is". Only the first needs another user, so the
    // second row also runs where the first has to be passed over.
    const case_row cases[] = {
        {"a member its user may not read", true,
         "testnet: NODELIST.003: cannot be read: Permission denied; the series is left as it is\n"},
        {"a member larger than any list", false,
         "testnet: NODELIST.003: larger than 64 MiB; the series is left as it is\n"},
    };
    for (const case_row& row : cases) {
        SCOPED_TRACE(row.id);
        // Passes over this row alone. GTEST_SKIP would leave the whole test and take the other row
        // with it, which needs no special rights.
        if (const std::string why = why_no_other_user(); row.needs_root && !why.empty()) {
            std::printf("skipped: %s: %s\n", row.id, why.c_str());
            continue;
        }
        scratch_dir dir;
        write_file(dir.at("TALVERN.CFG"), one_series);
        write_file(dir.at("NODELIST.362"), week_list(1));
        std::filesystem::create_directory(dir.at("old"));
        // Raised by 7 before each use, so the first list is of day 327 and the last of day 348, in
        // step with the names above.
        int day = 320;
        for (const std::string& name : old_lists) {
            write_file(dir.at("old/" + name), fixture_list("an older week", day += 7, week_body(0)));
        }
        // Fits NODELIST.362 and would make NODELIST.003, the name of the member that cannot be
        // read. Applying it would replace a list of which nothing is known.
        write_file(dir.at("NODEDIFF.003"), week_diff(1));
        run_options options;
        if (row.needs_root) {
            // Write permission alone, set on the next line, keeps its owner from reading it. The
            // list itself is sound, so nothing but the mode is in the way.
            write_file(dir.at("NODELIST.003"), week_list(2));
            ::chmod(dir.at("NODELIST.003").c_str(), 0200);
            // The folders have to change hands along with the files. If nobody could not write in
            // them, the series would stay as it was for that reason, and the test would prove
            // nothing.
            std::vector<std::string> paths = {dir.path, dir.at("old"), dir.at("NODELIST.362"), dir.at("NODELIST.003"),
                                              dir.at("NODEDIFF.003"), dir.at("TALVERN.CFG")};
            for (const std::string& name : old_lists) paths.push_back(dir.at("old/" + name));
            give_to_nobody(paths);
            options = as_nobody();
        } else {
            write_file(dir.at("NODELIST.003"), "");
            // One byte more than 64 MiB, that is 67108865. resize_file only sets the length, so on
            // most file systems the file takes up hardly any room on the disk.
            std::filesystem::resize_file(dir.at("NODELIST.003"), (64u << 20) + 1);
        }
        std::map<std::string, std::string> before;
        // Kept to the row with small files; in the other it would read more than 64 MiB into
        // memory twice. The names, compared in both rows, cover that one.
        if (row.needs_root) before = snapshot(dir.path);
        const auto names_before = directory_names(dir.path);
        const run_outcome outcome = run_update(dir.path, {"--keep", "2"}, options);
        EXPECT_EQ(outcome.exit_code, 1);
        EXPECT_EQ(outcome.output, "");
        // One line and nothing else: the diff is not reported as well, since its fate cannot be
        // known while the newest list is unreadable.
        EXPECT_EQ(outcome.errors, row.errors);
        EXPECT_EQ(directory_names(dir.path), names_before);
        EXPECT_EQ(directory_names(dir.at("old")), old_lists) << "old/ is not pruned either";
        if (row.needs_root) {
            EXPECT_TRUE(snapshot(dir.path) == before) << "no file changed";
        }
    }
}

TEST(UpdateFolder, ADryRunSaysWhatTheRunDoes)
{
    // a re-issue of the current list's date keeps the edition it replaces in
    // old/, which then counts with the others there for --keep: the dry run
    // must say each removal that the run makes, and change nothing
    scratch_dir dir;
    write_file(dir.at("TALVERN.CFG"), one_series);
    std::filesystem::create_directories(dir.at("old"));
    std::filesystem::create_directories(dir.at("in"));
    // The current list and the arrival are both of December 27 with different texts. The arrival
    // is not aged and so is the newer edition, which sends the current one to old/.
    write_file(dir.at("NODELIST.362"), week_list(1));
    age(dir.at("NODELIST.362"), 2);
    // old/ starts with three lists and gets NODELIST.362 as a fourth. With two kept, 348 and 341
    // have to go. A dry run that counted only what is there now would keep 348 and announce one
    // removal too few.
    write_file(dir.at("old/NODELIST.355"), week_list(0));
    write_file(dir.at("old/NODELIST.348"), fixture_list("Friday, December 13, 1996", 348, week_body(0)));
    write_file(dir.at("old/NODELIST.341"), fixture_list("Friday, December 6, 1996", 341, week_body(0)));
    write_file(dir.at("in/NODELIST.362"), fixture_list("Friday, December 27, 1996", 362, week_body(2)));
    const std::vector<std::string> arguments = {"--inbound", "in", "--keep", "2"};
    std::vector<std::string> with_dry_run = arguments;
    with_dry_run.push_back("--dry-run");
    // Run before the real one, from the same state; in the other order there would be nothing left
    // for it to announce.
    const run_outcome dry = run_update(dir.path, with_dry_run);
    // Still the three lists from the start, so neither the move nor the removals were carried out.
    EXPECT_EQ(directory_names(dir.at("old")),
              (std::vector<std::string>{"NODELIST.341", "NODELIST.348", "NODELIST.355"}));
    const run_outcome real = run_update(dir.path, arguments);
    EXPECT_EQ(real.exit_code, 0);
    EXPECT_EQ(dry.exit_code, real.exit_code);
    std::string said;
    std::istringstream lines(dry.output);
    // Checks the prefix on every line and takes it off. What remains is put together again with
    // its line ends so that it can be compared with the real output as a whole.
    for (std::string line; std::getline(lines, line);) {
        EXPECT_EQ(line.rfind("dry run: ", 0), 0u) << line;
        said += line.substr(std::string("dry run: ").size()) + "\n";
    }
    EXPECT_EQ(said, real.output);
    // Without this the comparison above could hold with both runs silent about the removal in
    // question. NODELIST.348 is the one that goes only because the replaced edition is counted.
    EXPECT_NE(real.output.find("removed old/NODELIST.348"), std::string::npos) << real.output;
    EXPECT_EQ(directory_names(dir.at("old")), (std::vector<std::string>{"NODELIST.355", "NODELIST.362"}));
}

// A list whose date cannot be read has no place in the order, so it is neither removed nor allowed
// to push another one out by a guess. It is also not a refusal here: the run ends with 0 and says
// nothing on standard error.
TEST(UpdateFolder, AFileInOldThatCannotBeReadIsNeverPrunedForIt)
{
    if (const std::string why = why_no_other_user(); !why.empty()) GTEST_SKIP() << why;
    scratch_dir dir;
    write_file(dir.at("TALVERN.CFG"), one_series);
    std::filesystem::create_directory(dir.at("old"));
    // With --keep 1 the list moved in, of December 20, takes the one place and this one of
    // December 13 has to go.
    write_file(dir.at("old/NODELIST.348"), fixture_list("Friday, December 13, 1996", 348, week_body(0)));
    write_file(dir.at("old/NODELIST.003"), week_list(2));  // whose date nobody cannot read
    ::chmod(dir.at("old/NODELIST.003").c_str(), 0200);
    write_file(dir.at("NODELIST.355"), week_list(0));
    age(dir.at("NODELIST.355"), 2);
    write_file(dir.at("NODELIST.362"), week_list(1));
    // old/ has to belong to nobody as well, since the run moves a list into it and removes another
    // from it.
    give_to_nobody({dir.path, dir.at("old"), dir.at("old/NODELIST.348"), dir.at("old/NODELIST.003"),
                    dir.at("NODELIST.355"), dir.at("NODELIST.362"), dir.at("TALVERN.CFG")});
    const run_outcome outcome = run_update(dir.path, {"--keep", "1"}, as_nobody());
    EXPECT_EQ(outcome.errors, "");
    EXPECT_EQ(outcome.output, "testnet: NODELIST.355 -> old/NODELIST.355\n"
                              "testnet: removed old/NODELIST.348 (more than 1 kept)\n"
                              "testnet: up to date (NODELIST.362, December 27, 1996)\n");
    EXPECT_EQ(outcome.exit_code, 0);
    // Two files although one is to be kept: NODELIST.355 is the one that counts, and NODELIST.003
    // stands outside the count.
    EXPECT_EQ(directory_names(dir.at("old")), (std::vector<std::string>{"NODELIST.003", "NODELIST.355"}));
}

TEST(UpdateFolder, AnOldFolderThatCannotTakeTheReplacedListsStopsTheNewOne)
{
    // a new list is written only where the lists it replaces can go into
    // old/: left beside it, the older one could be the one talvern takes
    for (const bool link : {false, true}) {
        // Both rounds expect the same message, because a link to a folder is treated like a file:
        // neither is accepted as the folder old/, though the link would lead to one.
        SCOPED_TRACE(link ? "old is a link to a folder" : "old is a file");
        scratch_dir dir;
        lay_out_week(dir, test_week(0), {{"NODEDIFF.362", test_week(0).diff}});
        if (link) {
            std::filesystem::create_directory(dir.at("elsewhere"));
            // The link is relative and leads to a folder in the same scratch folder. Everything a
            // move would need is there, so only the refusal to follow it keeps that folder empty.
            std::filesystem::create_directory_symlink("elsewhere", dir.at("old"));
        } else {
            write_file(dir.at("old"), "a sysop's file\n");
        }
        const run_outcome outcome = run_update(dir.path);
        EXPECT_EQ(outcome.exit_code, 1);
        EXPECT_EQ(outcome.output, "");
        // The obstacle is met before the new list is written, not after. That is why the message
        // can still say that every file is as it was.
        EXPECT_EQ(outcome.errors, "testnet: NODELIST.355 + NODEDIFF.362: cannot move the lists it replaces into old "
                                  "(Not a directory); every file is as it was\n");
        EXPECT_TRUE(week_left_as_it_was(dir, test_week(0)));
        if (link) {
            // A list moved through the link would have ended up here, out of the series and out of
            // the sysop's sight.
            EXPECT_TRUE(std::filesystem::is_empty(dir.at("elsewhere")));
        }
    }
}

TEST(UpdateFolder, AFolderThatTakesNoNewFilesIsNeverWrittenInPlace)
{
    // the series folder refuses new files, old/ takes them: a list written
    // in place would rewrite the file that a second name in old/ shares
    if (const std::string why = why_no_other_user(); !why.empty()) GTEST_SKIP() << why;
    // Two editions of December 27 with different texts, the first in place and the second
    // arriving, so that the new list has to take over a name that exists.
    const std::string edition_a = week_list(1);
    const std::string edition_b = fixture_list("Friday, December 27, 1996", 362, week_body(2));
    struct case_row {
        const char* id;
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<std::string> arguments;
        std::string errors;
    };
    // Both rows replace an existing file, once by a full list and once by a diff's result. An
    // existing file could be opened for writing even in a folder that takes no new ones, and that
    // is the way out which the update must not use.
    const case_row cases[] = {
        {"a newer edition of the list there replaces it",
         {{"NODELIST.362", edition_a}, {"in/NODELIST.362", edition_b}},
         {"--inbound", "in"},
         "testnet: in/NODELIST.362: cannot write NODELIST.362 (the series folder takes no new files); every file is "
         "as it was\n"},
        {"a diff makes a list under the name of another edition",
         {{"NODELIST.362", fixture_list("Thursday, December 28, 1995", 362, {";A", "Zone,99,Old"})},
          {"NODELIST.355", week_list(0)},
          {"NODEDIFF.362", week_diff(0)}},
         {},
         "testnet: NODELIST.355 + NODEDIFF.362: cannot write NODELIST.362 (the series folder takes no new files); "
         "every file is as it was\n"},
    };
    for (const case_row& row : cases) {
        SCOPED_TRACE(row.id);
        scratch_dir dir;
        write_file(dir.at("TALVERN.CFG"), one_series);
        // Made beforehand, since the run could not create it in a closed folder; its own mode
        // stays open, so old/ is not what stops the run.
        std::filesystem::create_directory(dir.at("old"));
        std::filesystem::create_directory(dir.at("in"));
        std::vector<std::string> paths = {dir.path, dir.at("old"), dir.at("in"), dir.at("TALVERN.CFG")};
        // Each file is an hour newer than the one before, as in run_folder_cases, so in the first
        // row the arrival is the newer edition.
        int hours = 10;
        for (const auto& [path, bytes] : row.files) {
            write_file(dir.at(path), bytes);
            age(dir.at(path), hours--);
            paths.push_back(dir.at(path));
        }
        // The owner is changed first and the mode after it. Without the new owner the run would be
        // kept out as a stranger, and without mode 0555 it could create files as the owner.
        give_to_nobody(paths);
        ::chmod(dir.path.c_str(), 0555);
        const auto before = snapshot(dir.path);
        const run_outcome outcome = run_update(dir.path, row.arguments, as_nobody());
        ::chmod(dir.path.c_str(), 0755);
        EXPECT_EQ(outcome.exit_code, 1);
        EXPECT_EQ(outcome.output, "");
        // The reason names the folder and not the file, which has no fault: its permissions would
        // allow writing.
        EXPECT_EQ(outcome.errors, row.errors);
        EXPECT_TRUE(snapshot(dir.path) == before) << "every file is as it was, and old/ holds nothing new";
    }
}

// A diff can fit the current list to the letter, with every CRC right, and still lead backwards.
// Applied, it would make an older list current, or exchange one edition for another of the same
// day, so the list it makes must have a later date than the one it starts from.
TEST(UpdateFolder, ADiffThatGoesBackIsRefused)
{
    const std::string w0 = week_list(0);
    const std::string w1 = week_list(1);
    const std::string reissue = fixture_list("Friday, December 27, 1996", 362, week_body(0));
    // diffs that fit the current list of December 27 and make an older list,
    // or another of the same date
    const std::string backwards =
        fixture_diff(first_line_of(w1), w0, week_body(0));
    // Leads from w1 to a list of the same December 27 over the text of the week before. A full
    // list of that date may replace the current one, as another test shows, but a diff may not.
    const std::string same_date =
        fixture_diff(first_line_of(w1), reissue, week_body(0));
    const std::vector<folder_case> cases = {
        {"to an older list",
         {{"NODELIST.362", w1}, {"NODEDIFF.003", backwards}},
         {},
         1,
         "",
         "testnet: NODEDIFF.003: the list it makes (December 20, 1996) is not newer than NODELIST.362 (December 27, "
         "1996)\n",
         {{"NODELIST.362", w1}, {"NODEDIFF.003", backwards}}},
        {"to another list of the same date",
         {{"NODELIST.362", w1}, {"NODEDIFF.003", same_date}},
         {},
         1,
         "",
         "testnet: NODEDIFF.003: the list it makes (December 27, 1996) is not newer than NODELIST.362 (December 27, "
         "1996)\n",
         {{"NODELIST.362", w1}, {"NODEDIFF.003", same_date}}},
    };
    // Both diffs stay in the folder and no old/ appears, which the comparison of all files covers.
    run_folder_cases(cases);
}

// Without dates the day number is all there is to order by, and it starts again each year. The
// rows come in pairs, so that each rule is seen from both sides: a later list is installed and an
// earlier one passed over, within a year and across its end.
TEST(UpdateFolder, AFullListWithoutADateIsOrderedByItsDayNumberOrRefused)
{
    // Lists whose first line gives a day number but no date. Days 355, 362, 3 and 10 lie on both
    // sides of New Year, a week or so from each other.
    const std::string u355 = undated_list(355, week_body(0));
    const std::string u362 = undated_list(362, week_body(0));
    const std::string u3 = undated_list(3, week_body(1));
    const std::string u10 = undated_list(10, week_body(2));
    // Fits u362 by its first line and makes u3. A diff that leads from day 362 to day 3 must not
    // be taken for one that goes back.
    const std::string undated_diff = fixture_diff(first_line_of(u362), u3, week_body(1));
    const std::string w1 = week_list(1);
    // From 362 to 3 is about a week forward round the end of the year, and from 3 to 362 is nearly
    // a whole year, so it counts as a step back. By plain numbers both would come out the other
    // way. In the last row the current list has a date and the arrival has none, and as a day
    // number does not say which year it belongs to, that is refused and not guessed.
    const std::vector<folder_case> cases = {
        {"a greater day number than the undated current list's extension is installed",
         {{"NODELIST.003", u3}, {"in/NODELIST.010", u10}},
         {"--inbound", "in"},
         0,
         "testnet: no member's first line has a date; NODELIST.003 is taken by its extension\n"
         "testnet: in/NODELIST.010 -> NODELIST.010 (CRC " + crc_of(u10) + " ok)\n" +
             "testnet: NODELIST.003 -> old/NODELIST.003\n",
         "",
         {{"NODELIST.010", u10}, {"old/NODELIST.003", u3}, {"in/NODELIST.010", u10}}},
        {"a smaller one is an older list, passed over",
         {{"NODELIST.010", u10}, {"in/NODELIST.003", u3}},
         {"--inbound", "in"},
         0,
         "testnet: no member's first line has a date; NODELIST.010 is taken by its extension\n"
         "testnet: up to date (NODELIST.010, no date)\n",
         "",
         {{"NODELIST.010", u10}, {"in/NODELIST.003", u3}}},
        {"the days count round the year: day 003 follows day 362",
         {{"NODELIST.362", u362}, {"in/NODELIST.003", u3}},
         {"--inbound", "in"},
         0,
         "testnet: no member's first line has a date; NODELIST.362 is taken by its extension\n"
         "testnet: in/NODELIST.003 -> NODELIST.003 (CRC " + crc_of(u3) + " ok)\n" +
             "testnet: NODELIST.362 -> old/NODELIST.362\n",
         "",
         {{"NODELIST.003", u3}, {"old/NODELIST.362", u362}, {"in/NODELIST.003", u3}}},
        {"and day 362 is older than day 003",
         {{"NODELIST.003", u3}, {"in/NODELIST.362", u362}},
         {"--inbound", "in"},
         0,
         "testnet: no member's first line has a date; NODELIST.003 is taken by its extension\n"
         "testnet: up to date (NODELIST.003, no date)\n",
         "",
         {{"NODELIST.003", u3}, {"in/NODELIST.362", u362}}},
        {"of two that arrived, the later across New Year is taken",
         {{"NODELIST.355", u355}, {"in/NODELIST.362", u362}, {"in/NODELIST.003", u3}},
         {"--inbound", "in"},
         0,
         "testnet: no member's first line has a date; NODELIST.355 is taken by its extension\n"
         "testnet: in/NODELIST.003 -> NODELIST.003 (CRC " + crc_of(u3) + " ok)\n" +
             "testnet: NODELIST.355 -> old/NODELIST.355\n",
         "",
         {{"NODELIST.003", u3}, {"old/NODELIST.355", u355}, {"in/NODELIST.362", u362}, {"in/NODELIST.003", u3}}},
        {"a diff takes an undated series across New Year",
         {{"NODELIST.362", u362}, {"in/NODEDIFF.003", undated_diff}},
         {"--inbound", "in"},
         0,
         "testnet: no member's first line has a date; NODELIST.362 is taken by its extension\n"
         "testnet: NODELIST.362 + in/NODEDIFF.003 -> NODELIST.003 (CRC " + crc_of(u3) + " ok)\n" +
             "testnet: NODELIST.362 -> old/NODELIST.362\n",
         "",
         {{"NODELIST.003", u3}, {"old/NODELIST.362", u362}, {"in/NODEDIFF.003", undated_diff}}},
        {"against a dated current list it cannot be ordered",
         {{"NODELIST.362", w1}, {"in/NODELIST.010", u10}},
         {"--inbound", "in"},
         1,
         "",
         "testnet: in/NODELIST.010: its first line states no date, so it cannot be ordered against NODELIST.362\n",
         {{"NODELIST.362", w1}, {"in/NODELIST.010", u10}}},
    };
    // The line that the extension decided comes first in each row with an undated current list,
    // also where nothing is installed, so the sysop sees what the order rests on.
    run_folder_cases(cases);
}

// Folders and named pipes can stand where a list is expected. Opening a pipe that nobody writes to
// blocks, so a run that opened first and looked later would hang here instead of failing.
TEST(UpdateFolder, WhatIsNoRegularFileIsRefusedAsSuch)
{
    for (const bool directory : {false, true}) {
        SCOPED_TRACE(directory ? "a folder" : "a named pipe");
        scratch_dir dir;
        lay_out_week(dir, test_week(0), {{"NODEDIFF.362", test_week(0).diff}});
        if (directory) {
            std::filesystem::create_directory(dir.at("NODELIST.362"));
        } else {
            // An ASSERT, since without the pipe the name would be free and the diff would simply
            // be applied.
            ASSERT_EQ(::mkfifo(dir.at("NODELIST.362").c_str(), 0644), 0);
        }
        const run_outcome outcome = run_update(dir.path);
        EXPECT_EQ(outcome.exit_code, 1);
        EXPECT_EQ(outcome.output, "");
        // Two lines for one name: the entry is refused as a member of the series, and then again
        // as the place where the diff's result should go.
        EXPECT_EQ(outcome.errors,
                  "testnet: NODELIST.362: not a regular file\n"
                  "testnet: NODELIST.355 + NODEDIFF.362: NODELIST.362 is not a regular file; it is not replaced\n");
        // No old/ is made, so the target was looked at before anything was prepared for the move.
        EXPECT_FALSE(std::filesystem::exists(dir.at("old")));
    }
    scratch_dir dir;
    ASSERT_EQ(::mkfifo(dir.at("TALVERN.CFG").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo(dir.at("pipe.001").c_str(), 0644), 0);
    const run_outcome configuration = run_update(dir.path);
    // The same fault weighs differently by its place. A configuration that cannot be read stops
    // the run with 2, while a list given to --check that cannot be read is a failed check and
    // gives 1.
    EXPECT_EQ(configuration.exit_code, 2);
    EXPECT_EQ(configuration.errors, "talvern-update: cannot read TALVERN.CFG: not a regular file\n");
    const run_outcome checked = run_update(dir.path, {"--check", "pipe.001"});
    EXPECT_EQ(checked.exit_code, 1);
    EXPECT_EQ(checked.errors, "talvern-update: pipe.001: not a regular file\n");
}

// The diff in the archive may be one that the series needs, so the run cannot say that it is up to
// date. It has to report the archive a single time and leave the list alone, wherever the archive
// lies.
TEST(UpdateFolder, ADamagedArchiveIsRefusedOnceAndTheSeriesNotCalledUpToDate)
{
    // a diff long enough that the archive compresses it, cut short
    std::vector<std::string> lines = {first_line_of(week_list(0)), "C1"};
    // The number changes from line to line without a simple pattern and does not repeat within the
    // 2000 lines, so the text keeps enough variety after packing to fill more than the 2000 bytes
    // that the cut needs. The largest product is below 16 million and fits an int.
    for (int i = 0; i < 2000; ++i) lines.push_back("A1 line " + std::to_string(i * 7919 % 10007));
    const std::string zipped = make_archive("zip", {{"NODEDIFF.362", crlf_lines(lines)}});
    // Guards the cut below: an archive of 2000 bytes or fewer would come through substr whole, and
    // the test would then feed the update an undamaged file.
    ASSERT_GT(zipped.size(), 2000u);
    // Loses the end of the archive, where a zip file keeps its directory, and part of the packed
    // data as well.
    const std::string cut = zipped.substr(0, 2000);
    for (const bool in_inbound : {false, true}) {
        SCOPED_TRACE(in_inbound ? "in the inbound folder" : "in the series folder");
        scratch_dir dir;
        lay_out_week(dir, test_week(0));
        std::filesystem::create_directory(dir.at("in"));
        const std::string path = in_inbound ? "in/NODEDIFF.Z62" : "NODEDIFF.Z62";
        write_file(dir.at(path), cut);
        // --inbound is given in both rounds, so the archive in the series folder is also met by a
        // run that has two folders to look through.
        const run_outcome outcome = run_update(dir.path, {"--inbound", "in"});
        EXPECT_EQ(outcome.exit_code, 1);
        EXPECT_EQ(outcome.output, "") << "not up to date while its diff could not be read";
        // Only the beginning is fixed, up to "cannot read". The reason after it comes from the
        // library and may be worded differently from one version to another.
        EXPECT_EQ(outcome.errors.rfind("testnet: " + path + ": cannot read", 0), 0u) << outcome.errors;
        // libarchive's reason, without its error number
        EXPECT_EQ(outcome.errors.find("(-"), std::string::npos) << outcome.errors;
        // Counts the line ends: exactly one means one message, though the file may be looked at
        // both as a packed list and as a packed diff.
        EXPECT_EQ(std::count(outcome.errors.begin(), outcome.errors.end(), '\n'), 1) << outcome.errors;
        EXPECT_TRUE(week_left_as_it_was(dir, test_week(0)));
    }
}

// An inbound folder is shared with all sorts of files, so what cannot be read there matters only
// if its name could be that of a list or a diff. In the series folder itself every such file is
// reported, as the row with TOOLS.A01 there shows against the one in in/.
TEST(UpdateFolder, AnInboundFileNamedAsNoListOrDiffThatCannotBeReadIsPassedOver)
{
    // The length is given because the signature ends in a zero byte, at which a plain C string
    // would stop. Forty bytes that are no valid header follow, so the file is recognised by its
    // beginning and then cannot be read.
    const std::string broken_rar = std::string("Rar!\x1A\x07\x00", 7) + std::string(40, '\x55');
    struct case_row {
        const char* path;
        std::string bytes;      // "" for a file larger than 64 MiB
        bool reported;
    };
    // The extensions look like those of packed or plain lists throughout, so the part before the
    // dot has to decide. NODELIST is the series' base name, and nodediff and POINTDIFF count as a
    // diff's, in either letter case and also for a base name that this series does not use.
    const case_row cases[] = {
        {"in/MOVIE.001", "", false},
        {"in/TOOLS.A01", arj_file_bytes(), false},
        {"in/SOFT.R01", broken_rar, false},
        {"in/NODELIST.A62", arj_file_bytes(), true},  // the series' base name
        {"in/nodediff.r62", broken_rar, true},        // a diff's name
        {"in/POINTDIFF.001", "", true},
        {"TOOLS.A01", arj_file_bytes(), true},        // the series folder's own
    };
    for (const case_row& row : cases) {
        SCOPED_TRACE(row.path);
        scratch_dir dir;
        lay_out_week(dir, test_week(0));
        std::filesystem::create_directory(dir.at("in"));
        write_file(dir.at(row.path), row.bytes);
        // An empty string marks the rows for a file too large to read. It is grown to one byte
        // above 64 MiB, mostly without taking room on the disk.
        if (row.bytes.empty()) std::filesystem::resize_file(dir.at(row.path), (64u << 20) + 1);
        const run_outcome outcome = run_update(dir.path, {"--inbound", "in"});
        // A reported file keeps the series from being called up to date, so standard output is
        // empty; one that is passed over must not leave a trace in either stream or in the exit
        // code.
        if (row.reported) {
            EXPECT_EQ(outcome.exit_code, 1);
            EXPECT_EQ(outcome.output, "");
            // The reasons differ between the rows, being too large or unreadable as an archive, so
            // only the series and the path in front are compared.
            EXPECT_EQ(outcome.errors.rfind("testnet: " + std::string(row.path) + ": ", 0), 0u) << outcome.errors;
        } else {
            EXPECT_EQ(outcome.errors, "");
            EXPECT_EQ(outcome.output, "testnet: up to date (NODELIST.355, December 20, 1996)\n");
            EXPECT_EQ(outcome.exit_code, 0);
        }
    }
}


TEST(UpdateFolder, AFolderThatCannotBeListedIsRefusedWithTheReason)
{
    // an inbound folder is checked before any series, as the -C folder is;
    // a series folder that cannot be listed is that series' refusal
    struct case_row {
        const char* id;
        bool needs_root;        // run as nobody, to whom the folder is closed
        std::string configuration;
        std::vector<std::string> arguments;
        int exit_code;
        std::string errors;     // "DIR" stands for the scratch folder
    };
    // The first two rows tell a closed folder from one that may be entered but not listed; both
    // must give the same message. Faults of the inbound folder end with 2 and carry the program's
    // name, as they concern the whole run. Those of a series folder end with 1 and carry the
    // series' name.
    const case_row cases[] = {
        {"an inbound folder of mode 000",
         true,
         one_series,
         {"--inbound", "DIR/in"},
         2,
         "talvern-update: cannot list the inbound folder DIR/in: Permission denied\n"},
        {"an inbound folder that may be entered, not read",
         true,
         one_series,
         {"--inbound", "DIR/in"},
         2,
         "talvern-update: cannot list the inbound folder DIR/in: Permission denied\n"},
        {"a series folder of mode 000",
         true,
         "DOMAIN------>testnet 99 in/NODELIST\r\n",
         {},
         1,
         "testnet: cannot list the series folder in/: Permission denied\n"},
        {"no inbound folder",
         false,
         one_series,
         {"--inbound", "DIR/gone"},
         2,
         "talvern-update: cannot list the inbound folder DIR/gone: No such file or directory\n"},
        {"a file as the inbound folder",
         false,
         one_series,
         {"--inbound", "DIR/NODELIST.355"},
         2,
         "talvern-update: cannot list the inbound folder DIR/NODELIST.355: Not a directory\n"},
        {"no series folder",
         false,
         "DOMAIN------>testnet 99 gone/NODELIST\r\n",
         {},
         1,
         "testnet: cannot list the series folder gone/: No such file or directory\n"},
    };
    for (const case_row& row : cases) {
        SCOPED_TRACE(row.id);
        if (const std::string why = why_no_other_user(); row.needs_root && !why.empty()) {
            std::printf("skipped: %s: %s\n", row.id, why.c_str());
            continue;
        }
        scratch_dir dir;
        write_file(dir.at("TALVERN.CFG"), row.configuration);
        // The files are the same in every row, and each row uses what it needs: NODELIST.355 is
        // the series' list or the file given as a folder, and in/ serves as the inbound folder or,
        // in the third row, as the series folder. There is a diff to apply, so a fault that went
        // unnoticed could show as a change.
        write_file(dir.at("NODELIST.355"), week_list(0));
        std::filesystem::create_directory(dir.at("in"));
        write_file(dir.at("in/NODELIST.355"), week_list(0));
        write_file(dir.at("in/NODEDIFF.362"), week_diff(0));
        run_options options;
        if (row.needs_root) {
            // in/ must belong to nobody before its mode is changed, so that the mode for the owner
            // is the one that applies to the run.
            give_to_nobody({dir.path, dir.at("TALVERN.CFG"), dir.at("NODELIST.355"), dir.at("in"),
                            dir.at("in/NODELIST.355"), dir.at("in/NODEDIFF.362")});
            // The mode is chosen by the word "entered" in the row's name: 0300 lets the owner
            // enter and write but not list, and 0 allows nothing. Renaming a row can therefore
            // change what it tests.
            ASSERT_EQ(::chmod(dir.at("in").c_str(), std::string(row.id).find("entered") != std::string::npos ? 0300 : 0),
                      0);
            options = as_nobody();
        }
        std::vector<std::string> arguments;
        for (const std::string& argument : row.arguments) {
            // The scratch folder's path is known only now, so the table writes DIR in its place.
            // It is replaced at the beginning of an argument, and a word such as --inbound goes
            // through unchanged.
            arguments.push_back(argument.rfind("DIR", 0) == 0 ? dir.path + argument.substr(3) : argument);
        }
        std::string errors = row.errors;
        // Replaces the first DIR and no other; each message names the folder once at most. The
        // messages about a series folder have none and stay as they are.
        if (const std::size_t at = errors.find("DIR"); at != std::string::npos) errors.replace(at, 3, dir.path);
        const auto before = snapshot(dir.path);
        const run_outcome outcome = run_update(dir.path, arguments, options);
        // Opens the folder again before the second snapshot, in the rows that closed it.
        if (row.needs_root) ::chmod(dir.at("in").c_str(), 0755);
        EXPECT_EQ(outcome.exit_code, row.exit_code);
        // A folder that could not be looked into might hold a newer list or a diff, so no series
        // may be called current on the strength of it.
        EXPECT_EQ(outcome.output, "") << "never up to date";
        EXPECT_EQ(outcome.errors, errors);
        EXPECT_TRUE(snapshot(dir.path) == before) << "no file changed";
    }
}

TEST(UpdateFolder, WhatStandsUnderAnArrivalsNameAndIsNoFileIsNeverOpened)
{
    // refused where an unreadable file would be (a series folder, or an
    // inbound name of a list or a diff), passed over elsewhere; a named pipe
    // is never opened, so the run cannot hang on it
    enum class kind { dangling_link, named_pipe, folder };
    struct case_row {
        const char* path;
        kind what;
        std::string reason;  // "" where it is passed over
    };
    // Rows with the same name and a different kind show that the kind decides the reason, and rows
    // with the same kind and a different place show that the place decides whether it is reported.
    // A link that leads nowhere has a reason of its own, while pipes and folders share one.
    const case_row cases[] = {
        {"NODEDIFF.004", kind::dangling_link, "a symbolic link to nothing"},
        {"NODEDIFF.004", kind::named_pipe, "not a regular file"},
        {"NODEDIFF.Z04", kind::folder, "not a regular file"},
        {"MOVIE.001", kind::named_pipe, "not a regular file"},  // the series folder's own
        {"in/NODEDIFF.004", kind::dangling_link, "a symbolic link to nothing"},
        {"in/nodelist.a04", kind::named_pipe, "not a regular file"},
        {"in/NODEDIFF.004", kind::folder, "not a regular file"},
        {"in/MOVIE.001", kind::named_pipe, ""},
        {"in/TOOLS.A01", kind::dangling_link, ""},
        {"NODELIST.004", kind::named_pipe, "not a regular file"},  // under a member's name: no member, but named
    };
    for (const case_row& row : cases) {
        SCOPED_TRACE(row.path);
        scratch_dir dir;
        lay_out_week(dir, test_week(0));
        std::filesystem::create_directory(dir.at("in"));
        switch (row.what) {
        case kind::dangling_link:
            // The link's target, "nothing", is never created, so whatever follows the link finds
            // no file.
            std::filesystem::create_symlink(dir.at("nothing"), dir.at(row.path));
            break;
        case kind::named_pipe:
            // An ASSERT, so that a system that refuses to make a pipe fails here and not with a
            // puzzling comparison further down.
            ASSERT_EQ(::mkfifo(dir.at(row.path).c_str(), 0644), 0);
            break;
        case kind::folder:
            std::filesystem::create_directory(dir.at(row.path));
            break;
        }
        const run_outcome outcome = run_update(dir.path, {"--inbound", "in"});
        if (row.reason.empty()) {
            EXPECT_EQ(outcome.errors, "");
            EXPECT_EQ(outcome.output, "testnet: up to date (NODELIST.355, December 20, 1996)\n");
            EXPECT_EQ(outcome.exit_code, 0);
        } else {
            // Exactly one message, also for NODELIST.004. No diff wants to write under that name
            // here, so the second line that such a name gives as a target does not follow.
            EXPECT_EQ(outcome.errors, "testnet: " + std::string(row.path) + ": " + row.reason + "\n");
            EXPECT_EQ(outcome.output, "");
            EXPECT_EQ(outcome.exit_code, 1);
        }
    }
}

// A run that finds no series has done nothing, and ending quietly with 0 would look like success
// to a scheduled job. The message therefore comes with --quiet as well, which holds back reports
// of work and not refusals.
TEST(UpdateFolder, AConfigurationThatNamesNoSeriesIsRefusedAlsoWhenQuiet)
{
    // Three ways to name no series: an empty file, a DOMAIN statement that fixes one list by its
    // extension, and a file with a comment only. The second is a valid configuration for talvern,
    // yet there is nothing in it for the update to move forward.
    const char* const configurations[] = {"", "DOMAIN------>testnet 99 NODELIST.355\r\n", "; nothing here\r\n"};
    for (const char* configuration : configurations) {
        for (const bool quiet : {false, true}) {
            SCOPED_TRACE(std::string(configuration) + (quiet ? " quiet" : ""));
            scratch_dir dir;
            write_file(dir.at("TALVERN.CFG"), configuration);
            // The list that the second configuration names does exist, so the refusal there cannot
            // come from a missing file.
            write_file(dir.at("NODELIST.355"), week_list(0));
            const run_outcome outcome = run_update(dir.path, quiet ? std::vector<std::string>{"--quiet"}
                                                                   : std::vector<std::string>{});
            // The configuration could be read, so this is 1 and not the 2 of a missing or
            // unreadable TALVERN.CFG.
            EXPECT_EQ(outcome.exit_code, 1);
            EXPECT_EQ(outcome.output, "");
            EXPECT_EQ(outcome.errors, "talvern-update: no DOMAIN statement in TALVERN.CFG names a series\n");
        }
    }
}

} // namespace
