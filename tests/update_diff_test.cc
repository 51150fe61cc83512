// The NODEDIFF: commands read, a diff applied to the byte, and every
// refusal with the diff's line; the real week across New Year.
#include "update/node_diff.h"

#include "platform/console.h"
#include "update_fixtures.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs hand-made and real diffs through the line splitter and apply_node_diff, and checks the new
// list, its header and CRC, or the one message of a refusal. Most cases go through apply_to, which
// returns all of these in one diff_outcome. The smaller tests take the command reader, the written
// list form and the recognition of a diff by themselves. The week fixtures have one first line and
// four body lines, and from one week to the next only the first line and the last body line
// change.
struct diff_outcome {
    bool applied;
    // Also looked at after a refusal: TheResultsCrcNamesBothValues takes the computed CRC from it.
    applied_diff result;
    std::string errors;
};

diff_outcome apply_to(const std::string& old_text, const std::string& diff_text)
{
    list_lines old_list;
    list_lines diff;
    split_list_lines(old_text.data(), old_text.size(), &old_list);
    split_list_lines(diff_text.data(), diff_text.size(), &diff);
    caught_update_console console;
    diff_outcome outcome;
    outcome.applied = apply_node_diff("testnet", "NODEDIFF.362", "NODELIST.355", old_list, diff, &outcome.result);
    // Copied out because the console, and its strings with it, ends when this function returns.
    outcome.errors = console.errors;
    return outcome;
}

TEST(DiffCommand, ReadsLetterAndCount)
{
    struct case_row {
        const char* line;
        bool is_command;
        char letter;
        unsigned long long count;
    };
    // The letter must be a capital A, C or D with its digits directly behind it, and only blanks
    // may follow. A count of 0 is still read as a command; it is apply_node_diff that refuses it.
    // The twenty-digit count is beyond 64 bits and comes out as 1000000000000 instead of wrapping
    // round to a small number.
    const case_row cases[] = {
        {"A20", true, 'A', 20},       {"C2211", true, 'C', 2211}, {"D1", true, 'D', 1},
        {"D0", true, 'D', 0},         {"C5 \t", true, 'C', 5},    {"a5", false, 0, 0},
        {"A", false, 0, 0},           {"A 5", false, 0, 0},       {"A5x", false, 0, 0},
        {"E5", false, 0, 0},          {"", false, 0, 0},          {";A FidoNet", false, 0, 0},
        {"C99999999999999999999", true, 'C', 1000000000000ULL},
    };
    for (const case_row& row : cases) {
        SCOPED_TRACE(row.line);
        diff_command command;
        // Stops at a wrong answer, so the letter and count are compared only for a line that was
        // read as a command.
        ASSERT_EQ(read_diff_command(row.line, std::char_traits<char>::length(row.line), &command), row.is_command);
        if (row.is_command) {
            EXPECT_EQ(command.letter, row.letter);
            EXPECT_EQ(command.count, row.count);
        }
    }
}

TEST(NodeDiff, AppliesToTheByteWithCrLfAndOneCtrlZ)
{
    struct case_row {
        const char* id;
        std::string old_list;
        std::string diff;
    };
    const std::string lf_old = without_cr(week_list(0));
    const std::string lf_diff = without_cr(week_diff(0));
    // The rows differ in line ends and in the Ctrl-Z, yet all must give the same bytes:
    // week_list(1) with CR LF and one Ctrl-Z. The third row cuts the old list's last byte, which
    // is its Ctrl-Z.
    const case_row cases[] = {
        {"as published", week_list(0), week_diff(0)},
        {"LF line ends in both", lf_old, lf_diff},
        {"no Ctrl-Z after the old list", week_list(0).substr(0, week_list(0).size() - 1), week_diff(0)},
        {"a Ctrl-Z after the diff", week_list(0), week_diff(0) + "\x1A"},
    };
    for (const case_row& row : cases) {
        SCOPED_TRACE(row.id);
        const diff_outcome outcome = apply_to(row.old_list, row.diff);
        ASSERT_TRUE(outcome.applied) << outcome.errors;
        EXPECT_EQ(outcome.result.list, week_list(1));
        EXPECT_EQ(outcome.result.header.day_number, 362);
        EXPECT_EQ(outcome.result.crc, outcome.result.header.stated_crc);
        EXPECT_EQ(outcome.errors, "");
    }
}

TEST(NodeDiff, RefusesNamingTheLineAndTheReason)
{
    const std::string old_first = first_line_of(week_list(0));
    const std::string new_first = first_line_of(week_list(1));
    // The fourth body line, the one that the diff's last A1 brings in.
    const std::string tail = week_body(1)[3];
    struct case_row {
        const char* id;
        std::string diff;
        // The start of the expected message; some rows stop before the CRC values or the end of
        // the line.
        std::string message;
    };
    const case_row cases[] = {
        {"first line differs", crlf_lines({new_first, "D1", "A1", new_first, "C3", "D1", "A1", tail}),
         "testnet: NODEDIFF.362 line 1: its first line is not the first line of NODELIST.355\n"},
        {"not a command", crlf_lines({old_first, "D1", "A1", new_first, "C3", "X1", "A1", tail}),
         "testnet: NODEDIFF.362 line 6: not a command (A, C or D and a count)\n"},
        {"a blank line among the commands", crlf_lines({old_first, "D1", "A1", new_first, "", "C3", "D1", "A1", tail}),
         "testnet: NODEDIFF.362 line 5: not a command (A, C or D and a count)\n"},
        {"a count of 0", crlf_lines({old_first, "D1", "A1", new_first, "C0", "C3", "D1", "A1", tail}),
         "testnet: NODEDIFF.362 line 5: C0: a count of 0\n"},
        {"C past the end of the old list", crlf_lines({old_first, "D1", "A1", new_first, "C5"}),
         "testnet: NODEDIFF.362 line 5: C5 goes past the end of NODELIST.355 (5 lines, 4 of them left)\n"},
        {"D past the end of the old list", crlf_lines({old_first, "D1", "A1", new_first, "C3", "D2"}),
         "testnet: NODEDIFF.362 line 6: D2 goes past the end of NODELIST.355 (5 lines, 1 of them left)\n"},
        {"A past the end of the diff", crlf_lines({old_first, "D1", "A1", new_first, "C3", "D1", "A2", tail}),
         "testnet: NODEDIFF.362 line 7: A2 goes past the end of the diff (1 lines after it)\n"},
        {"old lines left over", crlf_lines({old_first, "D1", "A1", new_first, "C3", "A1", tail}),
         "testnet: NODEDIFF.362 line 7: 1 lines of NODELIST.355 are left over at the end of the diff\n"},
        {"the new list's CRC does not hold",
         crlf_lines({old_first, "D1", "A1", new_first, "C3", "D1", "A1", tail + "x"}),
         "testnet: NODEDIFF.362: the list it makes has CRC "},
        {"the new list states no CRC",
         crlf_lines({old_first, "D1", "A1", ";A TestNet Nodelist", "C3", "D1", "A1", tail}),
         "testnet: NODEDIFF.362: the list it makes states no CRC on its first line"},
        {"everything deleted", crlf_lines({old_first, "D5"}), "testnet: NODEDIFF.362: the list it makes is empty\n"},
        {"an empty diff", "", "testnet: NODEDIFF.362 line 1: its first line is not the first line of NODELIST.355\n"},
    };
    for (const case_row& row : cases) {
        SCOPED_TRACE(row.id);
        const diff_outcome outcome = apply_to(week_list(0), row.diff);
        EXPECT_FALSE(outcome.applied);
        EXPECT_EQ(outcome.errors.substr(0, row.message.size()), row.message);
        // The first line feed must be the last character, so a refusal gives exactly one line. The
        // prefix check above is what catches an empty text.
        EXPECT_EQ(outcome.errors.find('\n'), outcome.errors.size() - 1) << "one line: " << outcome.errors;
    }
}

TEST(NodeDiff, TheResultsCrcNamesBothValues)
{
    // The 1 raises only the CRC stated in the new first line; the commands and the body stay
    // right, so the diff applies in full and fails at the CRC comparison.
    const std::string diff = week_diff(0, 1);
    const diff_outcome outcome = apply_to(week_list(0), diff);
    EXPECT_FALSE(outcome.applied);
    // Taken from the result, so no number is written into the test. The stated value is one more,
    // kept to 16 bits: 65535 would be stated as 00000.
    const unsigned right = outcome.result.crc;
    char expected[160];
    std::snprintf(expected, sizeof expected,
                  "testnet: NODEDIFF.362: the list it makes has CRC %05u, its first line states %05u\n", right,
                  (right + 1) & 0xFFFF);
    EXPECT_EQ(outcome.errors, expected);
}

TEST(ListForm, CrLfLinesAndOneCtrlZ)
{
    struct case_row {
        const char* id;
        std::string text;
        std::string written;
    };
    // Each text is split and written back. Only a line that had an end gets CR LF, so an unended
    // last line is followed directly by the Ctrl-Z.
    const case_row cases[] = {
        {"as published", ";A x\r\nZone,1\r\n\x1A", ";A x\r\nZone,1\r\n\x1A"},
        {"LF line ends, no Ctrl-Z", ";A x\nZone,1\n", ";A x\r\nZone,1\r\n\x1A"},
        {"what follows the Ctrl-Z is dropped", ";A x\r\n\x1A\x1A" "junk", ";A x\r\n\x1A"},
        {"a lone CR stays a byte", ";A x\r\na\rb\n", ";A x\r\na\rb\r\n\x1A"},
        {"a last line without an end keeps none", ";A x\r\nZone,1\x1A", ";A x\r\nZone,1\x1A"},
    };
    for (const case_row& row : cases) {
        SCOPED_TRACE(row.id);
        list_lines text;
        split_list_lines(row.text.data(), row.text.size(), &text);
        std::string written;
        append_list_form(text, &written);
        EXPECT_EQ(written, row.written);
        // The CRC must come out the same before and after rewriting, so LF line ends, a missing
        // Ctrl-Z or bytes behind it do not change it.
        EXPECT_EQ(list_text_crc(written.data(), written.size()), list_text_crc(row.text.data(), row.text.size()));
    }
}

TEST(NodeDiff, RecognisedByItsShape)
{
    struct case_row {
        const char* id;
        std::string text;
        bool is_diff;
    };
    // The line after the first decides: D1 or D0 makes a diff, the list's \";A\" does not, and a
    // text with no second line is no diff.
    const case_row cases[] = {
        {"a diff", week_diff(0), true},
        {"a list", week_list(0), false},
        {"a first line alone", first_line_of(week_list(0)) + "\r\n", false},
        {"a bad count is still a diff's shape", crlf_lines({"x", "D0"}), true},
    };
    for (const case_row& row : cases) {
        SCOPED_TRACE(row.id);
        list_lines text;
        split_list_lines(row.text.data(), row.text.size(), &text);
        EXPECT_EQ(looks_like_node_diff(text), row.is_diff);
    }
}

TEST(NodeDiff, RealWeekAcrossNewYear)
{
    const update_week* week = real_week();
    if (week == nullptr) GTEST_SKIP() << "the real week is not in " << real_week_folder;
    const std::string& old_text = week->old_list;
    const std::string& diff_text = week->diff;
    const diff_outcome outcome = apply_to(old_text, diff_text);
    ASSERT_TRUE(outcome.applied) << outcome.errors;
    // Compared with == inside EXPECT_TRUE, so a difference prints this short message and not two
    // whole lists.
    EXPECT_TRUE(outcome.result.list == week->new_list) << "the result differs from expected/NODELIST.003";
    EXPECT_EQ(outcome.result.crc, 2616);
    // The day number falls from 362 to 3 across New Year, and the diff must apply all the same.
    EXPECT_EQ(outcome.result.header.day_number, 3);

    // cut anywhere, the diff is refused or gives a list whose CRC holds
    for (std::size_t cut : {diff_text.size() / 3, diff_text.size() / 2, diff_text.size() - 7}) {
        SCOPED_TRACE(cut);
        const diff_outcome cut_outcome = apply_to(old_text, diff_text.substr(0, cut));
        // All three cuts must be refused, even the one that loses just seven bytes. The reason
        // depends on where the cut falls, so only the presence of a message is checked.
        EXPECT_FALSE(cut_outcome.applied);
        EXPECT_NE(cut_outcome.errors, "");
    }
}

} // namespace
