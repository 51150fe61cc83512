// Plain files: what counts as a file to read, and whole reads with a limit.
#include "platform/plain_file.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(PlainFile, OpensOnlyRegularFilesAndNeverBlocks)
{
    scratch_dir dir;
    const std::string file = dir.path + "/file";
    write_file(file, "abc");
    ASSERT_EQ(::symlink("file", (dir.path + "/link").c_str()), 0);
    // Nothing opens the other end of this FIFO, so an ordinary blocking open for reading would
    // wait for a writer and hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((dir.path + "/fifo").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir((dir.path + "/dir").c_str(), 0700), 0);
    struct case_row {
        const char* name;
        bool opens;
        int error;
    };
    const case_row cases[] = {
        {"file", true, 0},     {"link", true, 0},         {"fifo", false, EINVAL},
        {"dir", false, EISDIR}, {"missing", false, ENOENT},
    };
    for (const case_row& row : cases) {
        SCOPED_TRACE(row.name);
        plain_file opened;
        int error = 0;
        EXPECT_EQ(open_plain_file(&opened, (dir.path + "/" + row.name).c_str(), &error), row.opens);
        EXPECT_EQ(error, row.error);
    }
    // /dev/zero never reaches an end of file. The expected result is cannot_open and not
    // too_large, so the refusal must rest on the kind of file and come before the limit of 100
    // bytes matters.
    int error = 0;
    std::string bytes;
    EXPECT_EQ(read_whole_file("/dev/zero", 100, &bytes, &error), whole_file_result::cannot_open);
}

TEST(PlainFile, WholeReadsKeepToTheirLimit)
{
    scratch_dir dir;
    const std::string file = dir.path + "/file";
    write_file(file, std::string(1000, 'x'));
    std::string bytes;
    int error = 0;
    // The limit is inclusive: 1000 bytes pass a limit of 1000, and the same file under 999 is
    // refused as a whole, not cut to fit.
    EXPECT_EQ(read_whole_file(file.c_str(), 1000, &bytes, &error), whole_file_result::read);
    EXPECT_EQ(bytes, std::string(1000, 'x'));
    EXPECT_EQ(read_whole_file(file.c_str(), 999, &bytes, &error), whole_file_result::too_large);
}

} // namespace
