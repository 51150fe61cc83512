// The archive reader: packings told by their first bytes, members taken by
// their base names, only regular members, the size limit, damaged archives.
#include "update/archive_reader.h"

#include "platform/console.h"
#include "update_archives.h"
#include "update_fixtures.h"

#include <gtest/gtest.h>

namespace {

// Makes small archives in memory, hands their bytes to detect_packing or read_archive_members, and
// checks the packing, the members taken and the error text. Reading can return false and still
// fill the member list, so the tests look at the list and the message as well as the result. The
// messages are gathered by caught_update_console, which has to be made before the read whose lines
// it should hold.
TEST(ArchivePacking, ToldByTheFirstBytes)
{
    struct case_row {
        const char* id;
        std::string bytes;
        packing kind;
    };
    // The explicit lengths matter for RAR, whose seven bytes end in a NUL that a plain literal
    // would lose. A lone Ctrl-Z is plain while arc_file_bytes opens with that same byte and is
    // ARC, so the first byte alone does not decide.
    const case_row cases[] = {
        {"ZIP", make_archive("zip", {{"NODEDIFF.003", week_diff(0)}}), packing::readable},
        {"7-Zip", make_archive("7zip", {{"NODEDIFF.003", week_diff(0)}}), packing::readable},
        {"RAR", std::string("Rar!\x1A\x07\x00", 7), packing::readable},
        {"LHA", std::string("\x20\x1F-lh5-", 7), packing::readable},
        {"ARC", arc_file_bytes(), packing::arc},
        {"ARJ", arj_file_bytes(), packing::arj},
        {"a list", week_list(0), packing::plain},
        {"an empty text (a Ctrl-Z alone)", "\x1A", packing::plain},
        {"nothing", "", packing::plain},
    };
    for (const case_row& row : cases) {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(detect_packing(row.bytes.data(), row.bytes.size()), row.kind);
    }
}

TEST(ArchiveMembers, RegularMembersByTheirBaseNames)
{
    for (const char* format : {"zip", "7zip"}) {
        SCOPED_TRACE(format);
        // Slashes and backslashes both count as separators, and what stands before the last one is
        // dropped. The folder and the link are not regular members, so neither may appear among
        // the names.
        const std::string bytes = make_archive(format, {
                                                           {"NODEDIFF.003", week_diff(0)},
                                                           {"../../evil/NODELIST.362", week_list(1)},
                                                           {"/abs/path/README", "hello"},
                                                           {"a\\dos\\path\\NODELIST.003", "x"},
                                                           {"folder/", "", AE_IFDIR},
                                                           {"link.003", "", AE_IFLNK, "/etc/passwd"},
                                                           {"..", "dots"},
                                                       });
        ASSERT_FALSE(bytes.empty());
        // Made anew for each format, so the second pass starts with empty errors.
        caught_update_console console;
        std::vector<archive_member> members;
        // a member named ".." has no name of its own: it is refused, and the rest taken
        EXPECT_FALSE(read_archive_members("NODEDIFF.Z03", bytes.data(), bytes.size(), &members));
        std::vector<std::string> names;
        for (const archive_member& member : members) names.push_back(member.name);
        EXPECT_EQ(names, (std::vector<std::string>{"NODEDIFF.003", "NODELIST.362", "README", "NODELIST.003"}));
        // Stops the test before members[0] and members[1] are indexed in a shorter list.
        ASSERT_EQ(members.size(), 4u);
        EXPECT_EQ(members[0].bytes, week_diff(0));
        EXPECT_EQ(members[1].bytes, week_list(1));
        // The whole text is compared: the folder and the link are passed over without a line, and
        // only \"..\" is reported.
        EXPECT_EQ(console.errors, "NODEDIFF.Z03: a member without a name; it is not taken\n");
    }
}

TEST(ArchiveMembers, DamagedArchivesAreRefusedWithTheirNames)
{
    const std::string good = make_archive("zip", {{"NODEDIFF.003", week_diff(0)}});
    ASSERT_FALSE(good.empty());
    std::string flipped = good;
    flipped[40] = static_cast<char>(flipped[40] ^ 0x55);  // inside the member's data
    struct case_row {
        const char* id;
        std::string bytes;
        // False where either outcome is accepted; the row then checks only that the outcome agrees
        // with the members or the message.
        bool surely_refused;
    };
    // The fixed part of a ZIP local header is 30 bytes, so a cut at 20 ends inside it.
    const case_row cases[] = {
        {"cut in the first header", good.substr(0, 20), true},
        {"cut in the member", good.substr(0, good.size() / 2), true},
        {"a signature alone", std::string("PK\x03\x04", 4), true},
        {"a byte of the data changed", flipped, false},
    };
    for (const case_row& row : cases) {
        SCOPED_TRACE(row.id);
        caught_update_console console;
        std::vector<archive_member> members;
        const bool read = read_archive_members("NODEDIFF.Z03", row.bytes.data(), row.bytes.size(), &members);
        if (row.surely_refused) {
            EXPECT_FALSE(read);
        }
        if (read) {
            // what was taken whole is the member as it was written
            for (const archive_member& member : members) EXPECT_EQ(member.bytes, week_diff(0));
        } else {
            // rfind from position 0 tests for a prefix, since the reason after the name depends on
            // the damage. A refusal without a message fails too, as rfind then gives npos.
            EXPECT_EQ(console.errors.rfind("NODEDIFF.Z03: ", 0), 0u) << console.errors;
        }
    }
}

TEST(HeavyArchive, AMemberLargerThan64MiBIsRefused)
{
    const std::string big(largest_archive_member + 1, ';');
    // The large member comes first, so the diff behind it shows that reading goes on after a
    // member is refused.
    const std::string bytes = make_archive("zip", {{"NODELIST.003", big}, {"NODEDIFF.003", week_diff(0)}});
    ASSERT_FALSE(bytes.empty());
    caught_update_console console;
    std::vector<archive_member> members;
    EXPECT_FALSE(read_archive_members("NODELIST.Z03", bytes.data(), bytes.size(), &members));
    EXPECT_EQ(console.errors, "NODELIST.Z03: member NODELIST.003 is larger than 64 MiB\n");
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0].name, "NODEDIFF.003");
}

} // namespace
