// Node list file selection: the greatest three-digit member of a series.
#include "config/node_list_selection.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

std::string select_in(const std::string& name)
{
    char path[node_list_path_size];
    select_node_list_file(name.c_str(), path, sizeof path);
    return path;
}

} // namespace

TEST(NodeListSelection, PicksTheGreatestThreeDigitMember)
{
    struct {
        const char* id;
        std::vector<std::string> files;
        const char* name;
        const char* chosen;  // relative to the directory; "" for the name as written
    } const cases[] = {
        {"greatest of a series, decoy ignored", {"NODELIST.206", "NODELIST.213", "NODELIST.BAK"}, "NODELIST",
         "NODELIST.213"},
        {"numbers, not dates, decide", {"NODELIST.003", "NODELIST.360"}, "NODELIST", "NODELIST.360"},
        {"099 loses to 206", {"NODELIST.099", "NODELIST.206"}, "NODELIST", "NODELIST.206"},
        {"not three digits", {"NODELIST.12", "NODELIST.1A3", "NODELIST.1234", "NODELIST.12a"}, "NODELIST", ""},
        {"a file with no extension is not a member", {"NODELIST"}, "NODELIST", ""},
        {"other base names do not count", {"NODELISTS.500", "NODELIS.400", "XNODELIST.300", "NODELIST.100"},
         "NODELIST", "NODELIST.100"},
        {"the base matches whatever the case, the file keeps its own",
         {"nodelist.213", "NodeList.100"}, "NODELIST", "nodelist.213"},
        {"a lower case name finds capitals", {"NODELIST.007"}, "nodelist", "NODELIST.007"},
        {"among equals the first found stays", {"nodelist.213", "NODELIST.213"}, "NodeList", "NODELIST.213"},
        {"no files at all", {}, "NODELIST", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        scratch_dir dir;
        for (const std::string& file : c.files) write_file(dir.at(file), "x\n");
        const std::string name = dir.path + "/" + c.name;
        const std::string chosen = *c.chosen == '\0' ? name : dir.path + "/" + c.chosen;
        EXPECT_EQ(select_in(name), chosen);
    }
}

TEST(NodeListSelection, OnlyRegularFilesAndLinksToThemCount)
{
    scratch_dir dir;
    write_file(dir.at("NODELIST.100"), "x\n");
    write_file(dir.at("target"), "x\n");
    ASSERT_EQ(::mkdir(dir.at("NODELIST.900").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("NODELIST.nowhere", dir.at("NODELIST.800").c_str()), 0);
    ASSERT_EQ(::symlink("target", dir.at("NODELIST.500").c_str()), 0);
    EXPECT_EQ(select_in(dir.at("NODELIST")), dir.at("NODELIST.500"));
}

TEST(NodeListSelection, ARelativeNameSearchesTheCurrentDirectory)
{
    scratch_dir dir;
    ASSERT_EQ(::mkdir(dir.at("net").c_str(), 0755), 0);
    write_file(dir.at("NODELIST.100"), "x\n");
    write_file(dir.at("net/NODELIST.200"), "x\n");
    inside_directory inside(dir.path);
    EXPECT_EQ(select_in("NODELIST"), "NODELIST.100");
    EXPECT_EQ(select_in("net/NODELIST"), "net/NODELIST.200");
    EXPECT_EQ(select_in("net/OTHER"), "net/OTHER");
    EXPECT_EQ(select_in("missing/NODELIST"), "missing/NODELIST");
}

TEST(NodeListSelection, ADriveOrABackslashIsPartOfTheName)
{
    // folders named like a DOS drive or with a backslash hold members too:
    // a series is sought only where its chosen path opens, beside the name
    scratch_dir dir;
    for (const char* folder : {"C:", "NET\\", "C:\\NET\\"}) ASSERT_EQ(::mkdir(dir.at(folder).c_str(), 0755), 0);
    for (const char* decoy : {"C:/NODELIST.005", "NET\\/NODELIST.009", "C:\\NET\\/NODELIST.007"}) {
        write_file(dir.at(decoy), "x\n");
    }
    write_file(dir.at("C:NODELIST.001"), "x\n");
    write_file(dir.at("NET\\NODELIST.002"), "x\n");
    inside_directory inside(dir.path);
    EXPECT_EQ(select_in("C:NODELIST"), "C:NODELIST.001");
    EXPECT_EQ(select_in("NET\\NODELIST"), "NET\\NODELIST.002");
    EXPECT_EQ(select_in("C:\\NET\\NODELIST"), "C:\\NET\\NODELIST");
    EXPECT_EQ(select_in("C:/NODELIST"), "C:/NODELIST.005");
}

TEST(NodeListSelection, ARunListsEachDirectoryOnce)
{
    // a member that appears after the run listed the directory is not seen
    // by that run; the listing serves every series searched there
    scratch_dir dir;
    write_file(dir.at("NODELIST.100"), "x\n");
    write_file(dir.at("AMIGA.005"), "x\n");
    directory_listings known;
    char path[node_list_path_size];
    select_node_list_file(dir.at("NODELIST").c_str(), path, sizeof path, &known);
    EXPECT_EQ(std::string(path), dir.at("NODELIST.100"));
    write_file(dir.at("NODELIST.200"), "x\n");
    write_file(dir.at("AMIGA.006"), "x\n");
    select_node_list_file(dir.at("NODELIST").c_str(), path, sizeof path, &known);
    EXPECT_EQ(std::string(path), dir.at("NODELIST.100"));
    select_node_list_file(dir.at("AMIGA").c_str(), path, sizeof path, &known);
    EXPECT_EQ(std::string(path), dir.at("AMIGA.005"));
    ASSERT_EQ(known.listings.size(), 1u);
    EXPECT_EQ(known.listings[0].names, (std::vector<std::string>{"AMIGA.005", "NODELIST.100"}));
    // without a run's listings the directory is listed afresh
    EXPECT_EQ(select_in(dir.at("NODELIST")), dir.at("NODELIST.200"));
    // a member that went away since the listing no longer counts: each
    // winner is looked at on disk when it is chosen
    ASSERT_EQ(::unlink(dir.at("NODELIST.100").c_str()), 0);
    select_node_list_file(dir.at("NODELIST").c_str(), path, sizeof path, &known);
    EXPECT_EQ(std::string(path), dir.at("NODELIST"));
}
