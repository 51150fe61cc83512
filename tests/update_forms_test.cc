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

const std::string one_series = "DOMAIN------>testnet 99 NODELIST\r\n";

run_outcome run_update(const std::string& directory, const std::vector<std::string>& arguments = {})
{
    return run_program(TALVERN_UPDATE_BINARY, arguments, directory);
}

// The other members of a network's info pack: rules, echo lists, a
// FILE_ID.DIZ, none of them a list or a diff.
std::vector<fixture_member> info_pack_members()
{
    std::vector<fixture_member> members = {
        {"FILE_ID.DIZ", "TestNet info pack for the week\r\n"},
        {"RULES.TXT", "TestNet rules\r\n1. Be nice.\r\n"},
        {"ECHOLIST.TXT", "TEST.GENERAL  General chat\r\n"},
        {"POLICY.TXT", "TestNet policy, as amended\r\n"},
    };
    for (int i = 0; i < 12; ++i) {
        members.push_back({"DOC" + std::to_string(i) + ".TXT", "Document " + std::to_string(i) + "\r\n"});
    }
    return members;
}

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
    std::vector<std::string> arguments;
    std::string said;  // a line the run says, "" for none in particular
};

void lay_out_week_one(const scratch_dir& dir)
{
    write_file(dir.at("TALVERN.CFG"), one_series);
    write_file(dir.at("NODELIST.362"), week_list(1));
    std::filesystem::create_directory(dir.at("in"));
}

// Each row brings week 2: the run installs it or applies its diff.
void expect_each_brings_the_week(const std::vector<form_row>& rows)
{
    for (const form_row& row : rows) {
        SCOPED_TRACE(row.id);
        ASSERT_FALSE(row.bytes.empty());
        scratch_dir dir;
        lay_out_week_one(dir);
        write_file(dir.at(row.path), row.bytes);
        std::vector<std::string> arguments = {"--inbound", "in"};
        arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
        const run_outcome outcome = run_update(dir.path, arguments);
        EXPECT_EQ(outcome.exit_code, 0) << outcome.output << outcome.errors;
        EXPECT_EQ(outcome.errors, "");
        EXPECT_EQ(read_file(dir.at("NODELIST.003")), week_list(2));
        EXPECT_FALSE(file_exists(dir.at("NODELIST.362")));
        if (!row.said.empty()) {
            EXPECT_NE(outcome.output.find(row.said), std::string::npos) << outcome.output;
        }
        // a second run finds the series up to date
        const run_outcome again = run_update(dir.path, arguments);
        EXPECT_EQ(again.exit_code, 0) << again.output << again.errors;
        EXPECT_NE(again.output.find("up to date"), std::string::npos) << again.output;
    }
}

TEST(UpdateForms, CompressedListsAndDiffsAndTarsBringTheWeek)
{
    const std::string diff = week_diff(1);
    const std::string list = week_list(2);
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
    const std::string damaged = week_list(2, 1);
    struct case_row {
        const char* name;
        std::string bytes;
        int exit_code;
        std::string said;
    };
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
    };
    for (const case_row& row : cases) {
        SCOPED_TRACE(row.name);
        scratch_dir dir;
        write_file(dir.at(row.name), row.bytes);
        const run_outcome outcome = run_update(dir.path, {"--check", row.name});
        EXPECT_EQ(outcome.exit_code, row.exit_code) << outcome.output << outcome.errors;
        EXPECT_NE((outcome.output + outcome.errors).find(row.said), std::string::npos)
            << outcome.output << outcome.errors;
    }
}

}  // namespace
