// Whole runs of the built talvern in scratch directories: the report, the
// exit code, TALVERN.NOD to the byte, and what is left on disk.
#include "expected_report.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Two domains; fidonet's list is named by its base name and has a series,
// and the same net/node pairs stand under two zones and two domains.
void lay_out_two_domains(const scratch_dir& dir)
{
    write_file(dir.at("TALVERN.CFG"),
               "; Talvern configuration\r\n"
               "DOMAIN------>fidonet 1 NODELIST\r\n"
               "Other lines are ignored\r\n"
               "DOMAIN------>othernet 2 OTHER.001 ; the second network\r\n");
    // Zone 9 here and zone 8 in the BAK file stand nowhere in the expected index, so picking the
    // wrong member of the series shows in the addresses as well as in the reported name.
    write_file(dir.at("NODELIST.100"), "Zone,9,Old\r\n");
    write_file(dir.at("NODELIST.BAK"), "Zone,8,Decoy\r\n");
    // Eight entries give seven rows. The second ",5" is 1:100/5 again, since a Hub line does not
    // change the net, and the expected report neither counts it nor warns of it. The Ctrl-Z ends
    // the text.
    write_file(dir.at("NODELIST.107"),
               ";A test list\r\n"
               "Zone,1,North,Here,Sysop,1-555,9600,CM\r\n"
               "Host,100,Host100,Here,Sysop,1-555,9600,CM\r\n"
               ",5,Node5,Here,Sysop,1-555,9600,CM\r\n"
               "Hub,10,Hub10,Here,Sysop,1-555,9600,CM\r\n"
               ",5,Again,Here,Sysop,1-555,9600,CM\r\n"
               "Zone,2,South,There,Sysop,2-555,9600,CM\r\n"
               "Host,100,Host_of_2,There,Sysop,2-555,9600,CM\r\n"
               ",5,Node5_in_zone_2,There,Sysop,2-555,9600,CM\r\n"
               "\x1a");
    // The first ",5" stands before any Host line, so it takes both zone and net from the
    // statement's 2 and becomes 2:2/5. This list has bare LF line ends and no Ctrl-Z, unlike the
    // other one.
    write_file(dir.at("OTHER.001"), ",5,First\nHost,100,x\n,5\n");
}

// Its report up to the end of the last list, and the whole report.
const std::string two_domains_lists = opening_lines() + domain_opening("fidonet", "NODELIST.107") +
                                      "Non-unique net/node:  1:100/0@fidonet              2:100/0@fidonet\n"
                                      "Non-unique net/node:  1:100/5@fidonet              2:100/5@fidonet\n" +
                                      list_count("NODELIST.107", 7) + domain_opening("othernet", "OTHER.001") +
                                      "Non-unique net/node:  1:100/0@fidonet              2:100/0@othernet\n"
                                      "Non-unique net/node:  2:100/0@fidonet              2:100/0@othernet\n"
                                      "Non-unique net/node:  2:100/5@fidonet              2:100/5@othernet\n" +
                                      list_count("OTHER.001", 3);
// The part for the lists is kept apart because a run that fails on opening the index has already
// printed it, but prints neither the normal ending nor the summaries.
const std::string two_domains_report =
    two_domains_lists + ended_normally + summary_line("fidonet", 7) + summary_line("othernet", 3);

// Each row is net, node, zone and the domain's number counted from 1, sorted in that order of
// fields. So {2, 5, 2, 2} is 2:2/5@othernet. The ten rows are fidonet's seven and othernet's
// three.
const std::string two_domains_index = index_bytes({"fidonet", "othernet"}, {{1, 0, 1, 1},
                                                                            {2, 0, 2, 1},
                                                                            {2, 5, 2, 2},
                                                                            {100, 0, 1, 1},
                                                                            {100, 0, 2, 1},
                                                                            {100, 0, 2, 2},
                                                                            {100, 5, 1, 1},
                                                                            {100, 5, 2, 1},
                                                                            {100, 5, 2, 2},
                                                                            {100, 10, 1, 1}});

// The names a directory should hold once `name` has been added. They are sorted again because
// vectors compare position by position; `names` is a copy, so the caller's list stays as it was.
std::vector<std::string> with(std::vector<std::string> names, const std::string& name)
{
    names.push_back(name);
    std::sort(names.begin(), names.end());
    return names;
}

// Far longer than the 104 bytes of the two-domain index (8 for the header, 8 for each of 2 domains
// and 10 rows), so a rewrite that failed to cut the file would leave a visible tail.
const std::string old_index(5000, '\x55');

} // namespace

TEST(Run, CompilesTwoDomainsToTheByte)
{
    scratch_dir dir;
    lay_out_two_domains(dir);
    // Taken after the layout and before the run, so that the comparison at the end allows one new
    // name, the index, and would show a temporary file left behind.
    const auto before = directory_names(dir.path);
    const run_outcome run = run_talvern(dir.path);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output, two_domains_report);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(read_file(dir.at(index_file_name)), two_domains_index);
    EXPECT_EQ(directory_names(dir.path), with(before, index_file_name));
}

TEST(Run, ReplacesALongerOldIndexWhole)
{
    scratch_dir dir;
    lay_out_two_domains(dir);
    write_file(dir.at(index_file_name), old_index);
    ::chmod(dir.at(index_file_name).c_str(), 0640);
    // The old index is already among these names, so here the listing must not change at all.
    const auto before = directory_names(dir.path);
    const run_outcome run = run_talvern(dir.path);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(read_file(dir.at(index_file_name)), two_domains_index) << "no stale bytes after the new end";
    EXPECT_EQ(permission_bits(dir.at(index_file_name)), 0640u) << "the old file's permission bits stay";
    EXPECT_EQ(directory_names(dir.path), before);
}

TEST(Run, ANewIndexGetsReadAndWritePermissionAsTheUmaskAllows)
{
    // Each mode is 0666 with the bits of the umask cleared: 022 gives 0644, 077 gives 0600 and 002
    // gives 0664.
    for (const auto& [umask_value, mode] : {std::pair{022, 0644u}, std::pair{077, 0600u}, std::pair{002, 0664u}}) {
        SCOPED_TRACE(umask_value);
        scratch_dir dir;
        // An empty configuration is enough, since a run without statements still succeeds and
        // writes an index.
        write_file(dir.at("TALVERN.CFG"), "");
        run_options options;
        options.umask_value = umask_value;
        EXPECT_EQ(run_talvern(dir.path, options).exit_code, 0);
        EXPECT_EQ(permission_bits(dir.at(index_file_name)), mode);
    }
}

TEST(Run, AConfigurationWithoutStatementsGivesAHeaderOnly)
{
    scratch_dir dir;
    // A keyword with nothing at all after it counts as no statement. With a single blank after it,
    // the same keyword is an improper statement and ends the run with 253, as a later test
    // expects.
    write_file(dir.at("TALVERN.CFG"), "; nothing here\r\nDOMAIN------>\r\n");
    const run_outcome run = run_talvern(dir.path);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output, opening_lines() + ended_normally);
    // The length is given because the literal holds NUL bytes; without it the string would end
    // after the first byte. The 2 is a little-endian word, and the counts after it are zero.
    EXPECT_EQ(read_file(dir.at(index_file_name)), std::string("\x02\x00\x00\x00\x00\x00\x00\x00", 8));
}

TEST(Run, TheConfigurationIsReadAsDosText)
{
    scratch_dir dir;
    // With no Zone or Host line the entry takes zone and net from the statement's 3, which makes
    // it 3:3/1, the row {3, 1, 3, 1} below.
    write_file(dir.at("NL.001"), ",1\n");
    // a statement that starts at character 256 of a long line is a line of
    // its own; nothing after a Ctrl-Z is read
    write_file(dir.at("TALVERN.CFG"), std::string(255, 'x') + "DOMAIN------>abc 3 NL.001\r\n" +
                                          "\x1a" + "DOMAIN------>after 4 NL.001\r\n");
    const run_outcome run = run_talvern(dir.path);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output, opening_lines() + read_report("abc", "NL.001", 1) + ended_normally + summary_line("abc", 1));
    EXPECT_EQ(read_file(dir.at(index_file_name)), index_bytes({"abc"}, {{3, 1, 3, 1}}));
}

TEST(Run, AMissingConfigurationEndsWith254)
{
    scratch_dir dir;
    const run_outcome run = run_talvern(dir.path);
    EXPECT_EQ(run.exit_code, 254);
    // Only the banner comes before the message, not the full opening lines that the later failures
    // print.
    EXPECT_EQ(run.output, banner() + cannot_open_config);
    EXPECT_EQ(run.errors, "");
    EXPECT_TRUE(directory_names(dir.path).empty());

    // On Linux a directory can be opened for reading and fails only when it is read, so a
    // successful open alone does not prove that there is a configuration file.
    ASSERT_EQ(::mkdir(dir.at("TALVERN.CFG").c_str(), 0755), 0);
    const run_outcome directory_run = run_talvern(dir.path);
    EXPECT_EQ(directory_run.exit_code, 254) << "a directory is no configuration file";
    EXPECT_EQ(directory_run.output, banner() + cannot_open_config);
}

TEST(Run, AFailingStatementStopsTheScanAndWritesNothing)
{
    scratch_dir dir;
    // "Zone,2" replaces the statement's zone 1, ",3" is stored as 2:2/3, and ",0" is the entry
    // that fails. The message names the last good address before it, and ",4" is not reached.
    write_file(dir.at("NL.001"), "Zone,2\n,3\n,0\n,4\n");
    // The first statement succeeds, so there are rows that could have been written when the second
    // fails. The third lacks its file name and would print a message of its own if the scan went
    // on.
    write_file(dir.at("TALVERN.CFG"), "DOMAIN------>good 1 NL.002\n"
                                      "DOMAIN------>abc 1 NL.001\n"
                                      "DOMAIN------>never 1\n");
    write_file(dir.at("NL.002"), ",1\n");
    write_file(dir.at(index_file_name), old_index);
    const auto before = directory_names(dir.path);
    const run_outcome run = run_talvern(dir.path);
    EXPECT_EQ(run.exit_code, 253);
    EXPECT_EQ(run.output, opening_lines() + read_report("good", "NL.002", 1) + domain_opening("abc", "NL.001") +
                              "\nError in nodelist following 2:2/3@abc\n");
    // The old bytes must survive although one list had been read in full.
    EXPECT_EQ(read_file(dir.at(index_file_name)), old_index);
    EXPECT_EQ(directory_names(dir.path), before);
}

TEST(Run, EveryStatementFailureEndsWith253)
{
    struct {
        const char* config;
        const char* message;
    } const cases[] = {
        {"DOMAIN------> \n", "\nImproper DOMAIN statement.\n"},
        {"DOMAIN------>abc\n", "\nMissing zone and node list file name for domain abc.\n"},
        {"DOMAIN------>abc zone NL\n", "\nMissing zone number for domain abc.\n"},
        {"DOMAIN------>abc 1\n", "\nMissing node list file name for domain abc.\n"},
        {"DOMAIN------>abc 1 NODELIST\n", "\nDomain abc: invalid node list name NODELIST\n"},
        {"DOMAIN------>abc 1 LISTDIR.001\n", "\nDomain abc: invalid node list name LISTDIR.001\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        scratch_dir dir;
        // Only the last case names this directory; it is an existing path that still is not a
        // list. The NODELIST case fails because no file of that base name is there.
        ASSERT_EQ(::mkdir(dir.at("LISTDIR.001").c_str(), 0755), 0);
        write_file(dir.at("TALVERN.CFG"), c.config);
        const run_outcome run = run_talvern(dir.path);
        EXPECT_EQ(run.exit_code, 253);
        EXPECT_EQ(run.output, opening_lines() + c.message);
        EXPECT_FALSE(file_exists(dir.at(index_file_name)));
    }
}

TEST(Run, AFullTableEndsWith253AndWritesNothing)
{
    scratch_dir dir;
    write_file(dir.at("TALVERN.CFG"), "DOMAIN------>abc 1 NL.001\n");
    // 2:2/0, 2:2/1, 2:2/2 and 2:2/3 fill the four rows, and ",4" is the one too many. The repeated
    // ",1" must take no room: if it did, the table would be full one entry earlier and the error
    // would follow 2:2/2.
    write_file(dir.at("NL.001"), "Zone,2\n,1\n,1\n,2\n,3\n,4\n");
    const run_outcome run = run_in_directory(dir.path, 4);
    EXPECT_EQ(run.exit_code, 253);
    EXPECT_EQ(run.output, opening_lines(4) + domain_opening("abc", "NL.001") +
                              "\nMaximum nodes (4) exceeded.\nTry using more memory.\n"
                              "\nError in nodelist following 2:2/3@abc\n");
    EXPECT_FALSE(file_exists(dir.at(index_file_name)));
}

TEST(Run, AnIndexThatCannotBeOpenedEndsWith252AndStaysAsItWas)
{
    // a read-only index, and an index that is a directory
    scratch_dir dir;
    // The directory is opened to everyone below while the index is made read-only, so a new file
    // could be created beside it. The refusal must come from the index's own permission bits.
    lay_out_two_domains(dir);
    write_file(dir.at(index_file_name), old_index);
    ::chmod(dir.at(index_file_name).c_str(), 0444);
    ::chmod(dir.path.c_str(), 0777);
    run_options options;
    // Root passes over permission bits, so without this the read-only index would open when the
    // tests run as root.
    options.as_unprivileged = true;
    const auto before = directory_names(dir.path);
    const run_outcome run = run_talvern(dir.path, options);
    EXPECT_EQ(run.exit_code, 252);
    // Both lists are read and reported before the index is opened, hence their full text ahead of
    // the error.
    EXPECT_EQ(run.output, two_domains_lists + cannot_open_index);
    EXPECT_EQ(read_file(dir.at(index_file_name)), old_index);
    EXPECT_EQ(directory_names(dir.path), before);

    scratch_dir other;
    write_file(other.at("TALVERN.CFG"), "");
    // No change of user is needed here, because a directory cannot be opened for writing even by
    // root.
    ASSERT_EQ(::mkdir(other.at(index_file_name).c_str(), 0755), 0);
    const run_outcome directory_run = run_talvern(other.path);
    EXPECT_EQ(directory_run.exit_code, 252);
    EXPECT_EQ(directory_run.output, opening_lines() + cannot_open_index);
}

TEST(Run, ADirectoryThatTakesNoNewFile)
{
    scratch_dir dir;
    write_file(dir.at("TALVERN.CFG"), "");
    ::chmod(dir.path.c_str(), 0555);
    run_options options;
    options.as_unprivileged = true;
    const run_outcome refused = run_talvern(dir.path, options);
    EXPECT_EQ(refused.exit_code, 252) << "no index to rewrite and no room for a new one";
    EXPECT_EQ(refused.output, opening_lines() + cannot_open_index);
    // The configuration alone is left, so the refused run created nothing.
    EXPECT_EQ(directory_names(dir.path), std::vector<std::string>{"TALVERN.CFG"});

    // a writable index there is rewritten in place and cut to its new length
    ::chmod(dir.path.c_str(), 0755);
    // This replaces the empty configuration and adds the lists, which is why the directory was
    // made writable first. It is closed again before the run, leaving only the rewrite in place.
    lay_out_two_domains(dir);
    write_file(dir.at(index_file_name), old_index);
    ::chmod(dir.at(index_file_name).c_str(), 0666);
    ::chmod(dir.path.c_str(), 0555);
    const auto before = directory_names(dir.path);
    const run_outcome rewritten = run_talvern(dir.path, options);
    EXPECT_EQ(rewritten.exit_code, 0);
    EXPECT_EQ(rewritten.output, two_domains_report);
    // Equal bytes also prove the cut, as the old content was 5000 bytes long.
    EXPECT_EQ(read_file(dir.at(index_file_name)), two_domains_index);
    EXPECT_EQ(directory_names(dir.path), before);
}

TEST(Run, AShortWriteEndsWith251AndKeepsTheOldIndex)
{
    // `directory_refuses` makes the directory read-only, which rules out a new file and forces the
    // rewrite in place. There the old bytes are overwritten before the failure and have to be
    // restored.
    struct {
        const char* id;
        bool old_file;
        bool directory_refuses;
    } const cases[] = {
        {"an old index stays as it was", true, false},
        {"no index stays no index", false, false},
        {"an index rewritten in place is put back", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        scratch_dir dir;
        lay_out_big(dir);
        // Shorter than the file size limit set below, so that putting it back fits under the same
        // limit that stopped the new index.
        const std::string old(1000, '\x33');
        if (c.old_file) {
            write_file(dir.at(index_file_name), old);
            ::chmod(dir.at(index_file_name).c_str(), 0666);
        }
        ::chmod(dir.path.c_str(), c.directory_refuses ? 0555 : 0777);
        const auto before = directory_names(dir.path);
        run_options options;
        // The 401 entries need 8 * (1 + 1 + 401) = 3224 bytes, so the limit falls inside the rows,
        // after the header has been written.
        options.file_size_limit = 2048;  // the index is cut short part way
        // Needed only where the directory's mode must be obeyed; the other cases fail by the size
        // limit alone.
        options.as_unprivileged = c.directory_refuses;
        const run_outcome run = run_talvern(dir.path, options);
        EXPECT_EQ(run.exit_code, 251);
        EXPECT_EQ(run.output, opening_lines() + read_report("big", "BIG.LST", 401) + write_fell_short);
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(directory_names(dir.path), before) << "no temporary file is left";
        // Without an old file, the comparison of names above already shows that no index was left.
        if (c.old_file) {
            EXPECT_EQ(read_file(dir.at(index_file_name)), old);
        }
        ::chmod(dir.path.c_str(), 0755);
    }
}

TEST(Run, ALinkedIndexStaysALink)
{
    scratch_dir dir;
    lay_out_two_domains(dir);
    ASSERT_EQ(::mkdir(dir.at("keep").c_str(), 0755), 0);
    // The real file lies in another directory than the link, so a replacement made beside the link
    // would leave this one with its old bytes.
    write_file(dir.at("keep/real.nod"), old_index);
    ASSERT_EQ(::symlink("keep/real.nod", dir.at(index_file_name).c_str()), 0);
    const run_outcome run = run_talvern(dir.path);
    EXPECT_EQ(run.exit_code, 0);
    struct stat status;
    // lstat looks at the link itself; stat would follow it and report a regular file even if the
    // link were intact.
    ASSERT_EQ(::lstat(dir.at(index_file_name).c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_EQ(read_file(dir.at("keep/real.nod")), two_domains_index);
    // A temporary file made next to the target would show up here rather than in the scratch
    // directory.
    EXPECT_EQ(directory_names(dir.at("keep")), std::vector<std::string>{"real.nod"});
}

TEST(Run, TheExampleNetworkCompiles)
{
    scratch_dir dir;
    copy_example_network(dir);
    const run_outcome run = run_talvern(dir.path);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output, opening_lines() + example_network_report());
    // The same output is held against the stored text too, so a change to the report must be made
    // in both places.
    EXPECT_EQ(run.output, read_file(TALVERN_EXAMPLES "/network-output.txt")) << "the output that the README shows";
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(read_file(dir.at(index_file_name)), example_network_index());
}

TEST(TestRunner, ReadsBothStreamsOfAChildTogether)
{
    // far more on standard error than a pipe holds, before a word on
    // standard output, then more on both: a runner that read one stream to
    // its end before the other would wait on the child for good (the
    // timeout ends such a child, and its streams then come out cut short)
    scratch_dir dir;
    // The doubled backslash reaches tr as \0, its way of writing the NUL byte, so the zeros turn
    // into letters that can be counted.
    const std::string script = "head -c 1000000 /dev/zero | tr '\\0' e >&2; echo out; "
                               "head -c 300000 /dev/zero | tr '\\0' o; echo err >&2";
    // The timeout allows 20 seconds and exits with 124 when it has to end the child.
    const run_outcome run = run_program("timeout", {"20", "sh", "-c", script}, dir.path);
    EXPECT_EQ(run.exit_code, 0) << "124: the timeout ended it";
    // the sizes first, so that a failure does not print a megabyte
    ASSERT_EQ(run.output.size(), 300004u);
    ASSERT_EQ(run.errors.size(), 1000004u);
    // A plain truth check instead of EXPECT_EQ, which would print both long strings on a mismatch.
    EXPECT_TRUE(run.output == "out\n" + std::string(300000, 'o'));
    EXPECT_TRUE(run.errors == std::string(1000000, 'e') + "err\n");
}
