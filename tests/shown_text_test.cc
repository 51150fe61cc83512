// Shown text: what a message makes of a stranger's bytes, under each rule
// that the programs use.
#include "platform/shown_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct shown_case {
    std::string text;
    shown_tab tab;
    shown_digits digits;
    std::string shown;
};

TEST(ShownText, ControlBytesAndDelBecomeHexTheRestStays)
{
    using namespace std::string_literals;
    const shown_case cases[] = {
        {"Fido Node", shown_tab::kept, shown_digits::lower, "Fido Node"},
        {"", shown_tab::kept, shown_digits::lower, ""},
        // the cursor moved, the screen cleared, a line forged
        {"a\x1b[2Jb", shown_tab::kept, shown_digits::lower, "a\\x1b[2Jb"},
        {"a\x1b[2Jb", shown_tab::escaped, shown_digits::upper, "a\\x1B[2Jb"},
        {"one\r\ntwo", shown_tab::kept, shown_digits::lower, "one\\x0d\\x0atwo"},
        {"x\x7fy", shown_tab::kept, shown_digits::lower, "x\\x7fy"},
        {"x\x7fy", shown_tab::escaped, shown_digits::upper, "x\\x7Fy"},
        {"\x01\x1f", shown_tab::escaped, shown_digits::lower, "\\x01\\x1f"},
        {"nul\0in"s, shown_tab::kept, shown_digits::lower, "nul\\x00in"},
        // the tab: kept in a list's field, escaped in a flag or a member's name
        {"a\tb", shown_tab::kept, shown_digits::lower, "a\tb"},
        {"a\tb", shown_tab::escaped, shown_digits::lower, "a\\x09b"},
        {"a\tb", shown_tab::escaped, shown_digits::upper, "a\\x09b"},
        // a code page's letters and the backslash itself stay
        {"M\x81nchen \\ 2:5020/1", shown_tab::escaped, shown_digits::lower, "M\x81nchen \\ 2:5020/1"},
        {"\xff\x80 ", shown_tab::kept, shown_digits::upper, "\xff\x80 "},
    };
    for (const shown_case& row : cases) {
        EXPECT_EQ(shown_safely(row.text, row.tab, row.digits), row.shown) << row.text;
    }
    EXPECT_EQ(shown_safely("a\tb\x1b"), "a\tb\\x1b");  // the usual rule: tab kept, lower case
}

}  // namespace
