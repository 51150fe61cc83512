// DOS text reading: CR LF, lone CR, Ctrl-Z, the 255-character split and the
// end-of-file state, as the reading loops of the program meet them.
#include "platform/dos_text_file.h"

#include "talvern/shared.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

// Reads a file the way the configuration scan and the node list reader do:
// until the end-of-file state, keeping each line read (NUL bytes included).
std::vector<std::string> lines_of(const std::string& bytes, bool* failed = nullptr)
{
    scratch_dir dir;
    write_file(dir.at("text"), bytes);
    text_file file;
    EXPECT_TRUE(open_text_file(&file, dir.at("text").c_str()));
    std::vector<std::string> lines;
    char line[line_buffer_size];
    int guard = 0;
    while (!file.at_end && !file.failed && ++guard < 100000) {
        std::memset(line, 'X', sizeof line);
        if (read_text_line(&file, line, sizeof line)) {
            // the line ends at the terminator placed after its last character
            std::size_t length = sizeof line - 1;
            while (length > 0 && line[length] != '\0') --length;
            lines.emplace_back(line, length);
        }
    }
    if (failed != nullptr) *failed = file.failed;
    return lines;
}

// The lines as one of the in-place readers hands them out, each with its
// newline added back; every line must be terminated in place.
std::vector<std::string> lines_handed_out(const std::string& bytes, bool (*next)(text_file*, file_line*))
{
    scratch_dir dir;
    write_file(dir.at("text"), bytes);
    text_file file;
    EXPECT_TRUE(open_text_file(&file, dir.at("text").c_str()));
    std::vector<std::string> lines;
    file_line line;
    std::size_t guard = 0;
    while (!file.at_end && !file.failed && ++guard < 10 * bytes.size() + 10) {
        if (next(&file, &line)) {
            EXPECT_EQ(line.text[line.length], '\0') << "line " << lines.size() << " is terminated";
            EXPECT_LE(line.length + (line.newline ? 1 : 0), 255u);
            lines.emplace_back(std::string(line.text, line.length) + (line.newline ? "\n" : ""));
        }
    }
    EXPECT_FALSE(file.failed);
    return lines;
}

// Through next_text_line, one line at a time from the buffer.
std::vector<std::string> lines_in_place(const std::string& bytes)
{
    return lines_handed_out(bytes, [](text_file* file, file_line* line) { return next_text_line(file, line); });
}

// Through next_text_line_quickly, as the node list reader reads: the common
// line from the newlines sought 64 bytes at a time, every other one from
// next_text_line.
std::vector<std::string> lines_quickly(const std::string& bytes)
{
    return lines_handed_out(bytes, next_text_line_quickly);
}

// The lines of `bytes` as DOS wrote them, worked out apart from the reader:
// the text up to the first Ctrl-Z, every CR LF translated first, then cut
// at newlines and at 255 characters.
std::vector<std::string> dos_lines(const std::string& bytes)
{
    std::string text;
    for (std::size_t i = 0; i < bytes.size() && bytes[i] != '\x1a'; ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            text += '\n';
            ++i;
        } else {
            text += bytes[i];
        }
    }
    std::vector<std::string> lines;
    std::string pending;
    for (char c : text) {
        pending += c;
        if (c == '\n' || pending.size() == 255) {
            lines.push_back(pending);
            pending.clear();
        }
    }
    if (!pending.empty()) lines.push_back(pending);
    return lines;
}

} // namespace

TEST(DosTextFile, DeliversLinesAsDosWroteThem)
{
    const std::string x255(255, 'x');
    struct {
        const char* id;
        std::string bytes;
        std::vector<std::string> lines;
    } const cases[] = {
        {"crlf pairs become newlines", "a\r\nb\r\n", {"a\n", "b\n"}},
        {"plain lf lines", "a\nb\n", {"a\n", "b\n"}},
        {"a lone cr is an ordinary character", "a\rb\r\n", {"a\rb\n"}},
        {"cr cr lf keeps the first cr", "a\r\r\n", {"a\r\n"}},
        {"a cr at the very end stays", "a\r", {"a\r"}},
        {"last line without newline", "a\nb", {"a\n", "b"}},
        {"empty file gives no line", "", {}},
        {"ctrl-z ends the text", "a\r\n\x1a" "b\r\n", {"a\n"}},
        {"ctrl-z inside a line ends it there", "ab\x1a" "cd\n", {"ab"}},
        {"cr before ctrl-z stays", "a\r\x1a\n", {"a\r"}},
        {"ctrl-z first gives nothing", "\x1a" "abc\n", {}},
        {"254 characters and the newline fit", std::string(254, 'y') + "\r\n",
         {std::string(254, 'y') + "\n"}},
        {"255 characters push the newline to a line of its own", x255 + "\r\n", {x255, "\n"}},
        {"300 characters arrive as two lines", std::string(300, 'z') + "\n",
         {std::string(255, 'z'), std::string(45, 'z') + "\n"}},
        {"a nul byte is kept in the line", std::string("a\0b\n", 4), {std::string("a\0b\n", 4)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(lines_of(c.bytes), c.lines);
        EXPECT_EQ(lines_in_place(c.bytes), c.lines);
        EXPECT_EQ(lines_quickly(c.bytes), c.lines);
    }
}

TEST(DosTextFile, CrLfPairsAcrossBufferBoundariesStayPairs)
{
    // a long text of short pieces with every kind of line ending, so that
    // pairs fall on both sides of every buffer refill
    std::string bytes;
    unsigned seed = 12345;
    while (bytes.size() < 5 * text_file_buffer_size) {
        seed = seed * 1103515245u + 12345u;
        const unsigned pick = (seed >> 16) % 9;
        bytes += pick < 3 ? "ab" : pick < 5 ? "\r\n" : pick == 5 ? "\r" : pick == 6 ? "\n" : std::string(200, 'w');
    }
    const std::vector<std::string> expected = dos_lines(bytes);
    EXPECT_EQ(lines_of(bytes), expected);
    EXPECT_EQ(lines_in_place(bytes), expected);
    EXPECT_EQ(lines_quickly(bytes), expected);
}

TEST(DosTextFile, ACtrlZEndsTheTextWhereverItStands)
{
    // wherever a Ctrl-Z falls against the blocks that are read, the 64-byte
    // pieces of the common line and the lines that are cut, no byte after
    // it may reach a line, through any of the readers
    std::string bytes;
    std::vector<std::size_t> line_starts;
    unsigned seed = 99;
    auto next = [&seed](unsigned range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % range;
    };
    while (bytes.size() < 3 * text_file_buffer_size) {
        line_starts.push_back(bytes.size());
        const unsigned pick = next(10);
        const std::size_t length = pick < 7 ? 20 + next(80) : pick < 9 ? 250 + next(10) : 700;
        bytes += std::string(length, 'n') + (next(2) == 0 ? "\n" : "\r\n");
    }
    const std::size_t long_line = *std::find_if(line_starts.begin(), line_starts.end(), [&](std::size_t at) {
        return at > text_file_buffer_size && bytes.compare(at, 700, std::string(700, 'n')) == 0;
    });
    const std::size_t crlf = bytes.find("\r\n", 2 * text_file_buffer_size);
    struct {
        const char* id;
        std::size_t at;
    } const cases[] = {
        {"the first byte", 0},
        {"within the first piece", 17},
        {"at the start of a line in the second block", line_starts[line_starts.size() / 2]},
        {"within a line in the second block", line_starts[line_starts.size() / 2] + 5},
        {"in a long line, past its first 255 characters", long_line + 300},
        {"in a long line, just past a cut", long_line + 255},
        {"between a cr and its lf", crlf + 1},
        {"the last byte of a block", text_file_buffer_size - 1},
        {"the first byte of a block", 2 * text_file_buffer_size},
        {"the last byte of the text", bytes.size() - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        std::string text = bytes;
        text[c.at] = '\x1a';
        const std::vector<std::string> expected = dos_lines(text);
        EXPECT_EQ(lines_of(text), expected);
        EXPECT_EQ(lines_in_place(text), expected);
        EXPECT_EQ(lines_quickly(text), expected);
    }
}

TEST(DosTextFile, QuickReadingGivesTheSameLinesAsReadingOneByOne)
{
    // lines of every length about the 64-byte pieces in which newlines are
    // sought and about the longest line (254 to 257 characters with CR LF
    // or LF), lone CRs and NULs, lines longer than a buffer, pieces cut by
    // a refill, and texts that end without a newline or at a Ctrl-Z
    struct {
        const char* id;
        unsigned seed;
        const char* end;
    } const cases[] = {
        {"no final newline", 1, "tail"},
        {"a final newline", 2, "\r\n"},
        {"a ctrl-z after the last line", 3, "\r\n\x1a"},
        {"a ctrl-z within the last line", 4, "ab\x1a" "cd\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        std::string bytes;
        unsigned seed = c.seed;
        auto next = [&seed](unsigned range) {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 8) % range;
        };
        while (bytes.size() < 3 * text_file_buffer_size) {
            const unsigned pick = next(20);
            std::size_t length = pick < 12 ? next(130) : pick < 18 ? 252 + next(7) : pick == 18 ? 70000 : next(600);
            std::string text(length, 'n');
            for (std::size_t i = 0; i < length; i += 1 + next(97)) text[i] = "a\r\0,"[next(4)];
            bytes += text;
            bytes += next(3) == 0 ? "\n" : "\r\n";
        }
        bytes += c.end;
        const std::vector<std::string> expected = lines_in_place(bytes);
        EXPECT_EQ(lines_quickly(bytes), expected);
    }
}

TEST(DosTextFile, RefusesWhatCannotBeRead)
{
    scratch_dir dir;
    text_file file;
    EXPECT_FALSE(open_text_file(&file, dir.at("absent").c_str()));
    EXPECT_FALSE(open_text_file(&file, dir.path.c_str())) << "a directory is no text file";
    EXPECT_FALSE(read_text_line(&file, nullptr, 0));
}

TEST(DosTextFile, RefusesWhatHasNoEnd)
{
    // a device that never ends and a pipe that no one writes to would keep a
    // run reading or waiting for ever
    scratch_dir dir;
    ASSERT_EQ(::mkfifo(dir.at("pipe").c_str(), 0644), 0);
    for (const std::string& path : {std::string("/dev/zero"), std::string("/dev/null"), dir.at("pipe")}) {
        SCOPED_TRACE(path);
        text_file file;
        EXPECT_FALSE(open_text_file(&file, path.c_str()));
        EXPECT_EQ(file.descriptor, -1);
    }
    // a link to a regular file is still read
    write_file(dir.at("text"), "a\n");
    ASSERT_EQ(::symlink("text", dir.at("link").c_str()), 0);
    text_file linked;
    ASSERT_TRUE(open_text_file(&linked, dir.at("link").c_str()));
    char line[line_buffer_size];
    ASSERT_TRUE(read_text_line(&linked, line, sizeof line));
    EXPECT_STREQ(line, "a\n");
}

TEST(DosTextFile, EndOfFileStateComesWithTheReadThatMeetsTheEnd)
{
    scratch_dir dir;
    write_file(dir.at("text"), "a\n");
    text_file file;
    ASSERT_TRUE(open_text_file(&file, dir.at("text").c_str()));
    char line[line_buffer_size];
    ASSERT_TRUE(read_text_line(&file, line, sizeof line));
    EXPECT_STREQ(line, "a\n");
    EXPECT_FALSE(file.at_end) << "the newline ended the read before the end was met";
    EXPECT_FALSE(read_text_line(&file, line, sizeof line));
    EXPECT_TRUE(file.at_end);
    EXPECT_FALSE(read_text_line(&file, line, sizeof line));
}
