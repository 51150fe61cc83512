// Output file: its modes as a caller sees them, the temporary file's name and
// permission bits while it is written, the removal of stale temporaries
// beside an open file, and the directory lock as other processes see it.
// The faults end to end are in fault_test.cc.
#include "platform/output_file.h"

#include "platform/console.h"
#include "platform/directory_lock.h"

#include "lock_probe.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

TEST(OutputFile, ATemporaryFileIsPrivateUntilItIsComplete)
{
    scratch_dir dir;
    const std::string name = dir.at("OUT.DAT");
    write_file(name, "old");
    ::chmod(name.c_str(), 0664);
    const mode_t previous = ::umask(0);
    output_file file;
    ASSERT_TRUE(open_output_file(&file, name.c_str()));
    ::umask(previous);
    EXPECT_EQ(file.mode, output_mode::replace_by_rename);
    const std::string prefix = name + ".";
    ASSERT_EQ(file.temporary_path.size(), prefix.size() + 16 + 4) << file.temporary_path;
    EXPECT_EQ(file.temporary_path.compare(0, prefix.size(), prefix), 0);
    EXPECT_EQ(file.temporary_path.substr(file.temporary_path.size() - 4), ".tmp");
    EXPECT_EQ(permission_bits(file.temporary_path), 0600u) << "not the old file's 0664 while it is written";
    ASSERT_TRUE(write_output(&file, "new", 3));
    EXPECT_EQ(read_file(name), "old");
    const std::string temporary = file.temporary_path;
    ASSERT_TRUE(commit_output_file(&file));
    EXPECT_EQ(file.mode, output_mode::closed);
    EXPECT_EQ(read_file(name), "new");
    EXPECT_EQ(permission_bits(name), 0664u);
    EXPECT_FALSE(file_exists(temporary));

    // two opens of one name never share a temporary name
    output_file first;
    output_file second;
    ASSERT_TRUE(open_output_file(&first, name.c_str()));
    ASSERT_TRUE(open_output_file(&second, name.c_str()));
    EXPECT_NE(first.temporary_path, second.temporary_path);
    abandon_output_file(&first);
    abandon_output_file(&second);
    EXPECT_EQ(directory_names(dir.path), std::vector<std::string>{"OUT.DAT"});
}

TEST(OutputFile, StaleTemporariesGoButTheOpenFilesOwnStays)
{
    scratch_dir dir;
    const std::string name = dir.at("NODELIST.123");
    output_file file;
    ASSERT_TRUE(open_output_file(&file, name.c_str()));
    write_file(dir.at("NODELIST.123.99-0.tmp"), "a killed run's");
    write_file(dir.at("NODELIST.124.99-0.tmp"), "another file's");
    EXPECT_EQ(remove_stale_temporaries(name.c_str()), 1);
    EXPECT_TRUE(file_exists(file.temporary_path));
    ASSERT_TRUE(write_output(&file, "list", 4));
    ASSERT_TRUE(commit_output_file(&file));
    EXPECT_EQ(directory_names(dir.path), (std::vector<std::string>{"NODELIST.123", "NODELIST.124.99-0.tmp"}));
}

TEST(OutputFile, AnExitLeavesNoTemporaryAndTheOldFile)
{
    scratch_dir dir;
    const std::string name = dir.at("TALVERN.NOD");
    write_file(name, "old");
    output_file parents;
    ASSERT_TRUE(open_output_file(&parents, dir.at("OTHER.DAT").c_str()));
    const pid_t child = ::fork();
    if (child == 0) {
        // the parent's open file is the parent's: the child's exit leaves it
        output_file file;
        const bool written = open_output_file(&file, name.c_str()) && write_output(&file, "new", 3);
        std::exit(written ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(read_file(name), "old");
    EXPECT_TRUE(file_exists(parents.temporary_path)) << "a child's exit removed its parent's temporary file";
    abandon_output_file(&parents);
    EXPECT_EQ(directory_names(dir.path), std::vector<std::string>{"TALVERN.NOD"});
}

TEST(OutputFile, ARefusedTargetSaysWhyInErrno)
{
    // what stands under the name, and the reason a caller reports for it
    scratch_dir dir;
    ASSERT_EQ(::mkdir(dir.at("folder").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo(dir.at("pipe").c_str(), 0644), 0);
    ASSERT_EQ(::symlink("loop", dir.at("loop").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", dir.at("dangling").c_str()), 0);
    const struct {
        const char* name;
        int error;
    } cases[] = {{"folder", EISDIR}, {"pipe", EINVAL}, {"loop", ELOOP}, {"dangling", ENOENT}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        output_file file;
        errno = 0;
        EXPECT_FALSE(open_output_file(&file, dir.at(c.name).c_str()));
        EXPECT_EQ(errno, c.error);
    }
    EXPECT_EQ(directory_names(dir.path), (std::vector<std::string>{"dangling", "folder", "loop", "pipe"}));
}

TEST(OutputFile, AWaitForTheLockIsBoundedAndSaidOnce)
{
    scratch_dir dir;
    // another process holds the directory for three seconds
    const held_by_another_process holder(dir.path, 3000000);
    ASSERT_GT(holder.holder, 0);
    const std::string waiting =
        "prog: waiting for the lock of " + dir.path + " (another run holds it; at most %u seconds)\n";
    char said[4096];
    console_capture caught;
    output_lock lock;
    errno = 0;
    EXPECT_FALSE(hold_output_lock(&lock, dir.at("TALVERN.NOD").c_str(), 1, "prog"));
    EXPECT_EQ(errno, EWOULDBLOCK);
    std::snprintf(said, sizeof said, waiting.c_str(), 1u);
    EXPECT_EQ(caught.errors, said);
    // and within a bound that outlasts the holder, it is had
    caught.errors.clear();
    EXPECT_TRUE(hold_output_lock(&lock, dir.at("TALVERN.NOD").c_str(), 10, "prog"));
    std::snprintf(said, sizeof said, waiting.c_str(), 10u);
    EXPECT_EQ(caught.errors, said);
    // a bound of 0 does not wait, and says nothing
    release_output_lock(&lock);
    const held_by_another_process again(dir.path, 300000);
    caught.errors.clear();
    EXPECT_FALSE(hold_output_lock(&lock, dir.at("TALVERN.NOD").c_str(), 0, "prog"));
    EXPECT_EQ(caught.errors, "");
}

TEST(OutputFile, TheLockKeepsOtherProcessesOutAndNestsInOne)
{
    // held twice in this process (a program that locks and then compiles
    // in-process), let go in either order: others are kept out until the
    // last hold goes
    for (const bool first_goes_first : {true, false}) {
        SCOPED_TRACE(first_goes_first ? "the first hold goes first" : "the second hold goes first");
        scratch_dir dir;
        const std::string name = dir.at("TALVERN.NOD");
        EXPECT_TRUE(another_process_may_lock(dir.path));
        output_lock first;
        output_lock second;
        ASSERT_TRUE(hold_output_lock(&first, name.c_str()));
        EXPECT_FALSE(another_process_may_lock(dir.path));
        ASSERT_TRUE(hold_output_lock(&second, name.c_str()));
        release_output_lock(first_goes_first ? &first : &second);
        EXPECT_FALSE(another_process_may_lock(dir.path));
        release_output_lock(first_goes_first ? &second : &first);
        EXPECT_TRUE(another_process_may_lock(dir.path));
    }

    // a linked target is locked in the directory that holds it
    scratch_dir here;
    scratch_dir there;
    write_file(there.at("real.nod"), "index");
    ASSERT_EQ(::symlink(there.at("real.nod").c_str(), here.at("TALVERN.NOD").c_str()), 0);
    output_lock lock;
    ASSERT_TRUE(hold_output_lock(&lock, here.at("TALVERN.NOD").c_str()));
    EXPECT_FALSE(another_process_may_lock(there.path));
    EXPECT_TRUE(another_process_may_lock(here.path));
}
