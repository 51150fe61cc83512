// Directory lock: the folders that one process holds at once, as another
// process sees them: talvern's index folder and every series folder it
// reads, up to the most a run holds, and a table of held folders that is
// full. The waits are in output_file_test.cc, fault_test.cc and the
// update's tests.
#include "platform/directory_lock.h"

#include "config/series_locks.h"
#include "platform/console.h"

#include "lock_probe.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// `count` folders in `dir`, made.
std::vector<std::string> made_folders(const scratch_dir& dir, int count)
{
    std::vector<std::string> folders;
    for (int at = 0; at < count; ++at) {
        folders.push_back(dir.at("lists" + std::to_string(at)));
        std::filesystem::create_directory(folders.back());
    }
    return folders;
}

}  // namespace

TEST(DirectoryLock, ARunHoldsTheFolderOfEverySeriesItReadsUpToTheMostARunHolds)
{
    // the index's folder first, as talvern takes it, then one series a
    // folder: one past the most, which is read unlocked and said
    scratch_dir dir;
    const std::vector<std::string> folders = made_folders(dir, most_series_folder_locks + 1);
    std::vector<std::string> held(folders.begin(), folders.end() - 1);
    held.push_back(dir.path);
    const std::string past = folders.back() + "/NODELIST";
    {
        console_capture caught;
        series_folder_locks_held series_locks;
        output_lock index;
        ASSERT_TRUE(hold_output_lock(&index, dir.at("TALVERN.NOD").c_str()));
        for (const std::string& folder : folders) {
            EXPECT_TRUE(hold_series_folder_lock((folder + "/NODELIST").c_str())) << folder;
        }
        EXPECT_EQ(folders_free_to_another_process(held), std::vector<std::string>{});
        EXPECT_EQ(folders_free_to_another_process({folders.back()}), std::vector<std::string>{folders.back()});
        EXPECT_EQ(caught.errors, "talvern: " + past + " is read without its folder's lock: a run holds at most " +
                                     std::to_string(most_series_folder_locks) + "\n");
        EXPECT_EQ(caught.failures(), 0u);
    }
    // the end of the run lets every one go
    EXPECT_EQ(folders_free_to_another_process(held), held);
}

TEST(DirectoryLock, AFullTableOfHeldFoldersIsSaidAndNeverTakenForAFolderWithoutLocks)
{
    scratch_dir dir;
    const std::vector<std::string> folders = made_folders(dir, most_output_locks + 1);
    const std::vector<std::string> held(folders.begin(), folders.end() - 1);
    std::vector<output_lock> locks(folders.size());
    console_capture caught;
    for (std::size_t at = 0; at < held.size(); ++at) {
        ASSERT_TRUE(hold_output_lock(&locks[at], (held[at] + "/OUT").c_str())) << held[at];
    }
    EXPECT_EQ(caught.errors, "");
    errno = 0;
    EXPECT_FALSE(hold_output_lock(&locks.back(), (folders.back() + "/OUT").c_str()));
    EXPECT_EQ(errno, ENOLCK);
    const std::string words = " is worked on without its lock: a run holds the locks of at most ";
    const std::string said = "talvern: " + folders.back() + words + std::to_string(most_output_locks) + " folders\n";
    EXPECT_EQ(caught.errors, said);
    EXPECT_EQ(folders_free_to_another_process(folders), std::vector<std::string>{folders.back()});
    // a folder held already is held again, nested, with the table full
    output_lock again;
    EXPECT_TRUE(hold_output_lock(&again, (held.front() + "/OUT").c_str()));
    release_output_lock(&locks.front());
    EXPECT_EQ(folders_free_to_another_process({held.front()}), std::vector<std::string>{});
    release_output_lock(&again);
    for (output_lock& lock : locks) release_output_lock(&lock);
    EXPECT_EQ(folders_free_to_another_process(folders), folders);
}

TEST(DirectoryLock, AWaitLeavesAnAlarmSetBeforeItAsItWas)
{
    // another process holds the folder for a moment; a wait that ends long
    // before its bound leaves the earlier alarm less only the time waited
    scratch_dir dir;
    const held_by_another_process holder(dir.path, 300000);
    ASSERT_GT(holder.holder, 0);
    struct sigaction ignored {};
    ignored.sa_handler = SIG_IGN;
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGALRM, &ignored, &previous), 0);
    ::alarm(100);
    folder_lock lock;
    EXPECT_TRUE(lock_folder(&lock, dir.path.c_str(), default_lock_wait_seconds));
    EXPECT_GE(::alarm(0), 95u);
    ::sigaction(SIGALRM, &previous, nullptr);
}
