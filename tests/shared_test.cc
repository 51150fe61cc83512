// The decimal conversion and the token walk that every reader shares, and
// the domain name rule and the row order that both programs share.
#include "talvern/shared.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

TEST(DecimalConversion, ReadsSignsDigitsAndKeepsLow16Bits)
{
    struct {
        const char* text;
        std::int16_t value16;
        std::int64_t value;
    } const cases[] = {
        {"12", 12, 12},
        {"  \t+5", 5, 5},
        {"-5", -5, -5},
        {"12abc", 12, 12},
        {"abc", 0, 0},
        {"", 0, 0},
        {"- 5", 0, 0},          // the sign must stand right before the digits
        {"\n5", 0, 0},          // only blanks and tabs are skipped
        {"32767", 32767, 32767},
        {"32768", -32768, 32768},
        {"65535", -1, 65535},
        {"65536", 0, 65536},
        {"65537", 1, 65537},
        {"70000", 4464, 70000},
        {"-65535", 1, -65535},
        {"99999", -31073, 99999},
        {"00000000000000000000007", 7, 7},
        // far too many digits: the low 16 bits still come out right, the
        // whole value is held at its ceiling
        {"123456789012345678901234567890", 0x0AD2, 1000000000000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const decimal_reading reading = read_decimal(c.text);
        EXPECT_EQ(reading.value16, c.value16);
        EXPECT_EQ(reading.value, c.value);
        EXPECT_EQ(convert_decimal(c.text), c.value16);
    }
}

TEST(TokenWalk, SkipsDelimiterRunsAndLetEachCallNameItsSet)
{
    std::string line = ",,Zone,\t2 ,x\n";
    token_cursor cursor{line.data()};
    std::vector<std::string> tokens;
    while (char* token = next_token(&cursor, delimiter_set{",\n "})) tokens.emplace_back(token);
    EXPECT_EQ(tokens, (std::vector<std::string>{"Zone", "\t2", "x"}));

    // the delimiter that ends a token is used up, so a following call with
    // another set starts after it
    std::string statement = "abc\t1,NL";
    token_cursor walk{statement.data()};
    EXPECT_STREQ(next_token(&walk, delimiter_set{" \t,"}), "abc");
    EXPECT_STREQ(next_token(&walk, delimiter_set{" "}), "1,NL");
    EXPECT_EQ(next_token(&walk, delimiter_set{" "}), nullptr);
    EXPECT_EQ(next_token(&walk, delimiter_set{" "}), nullptr);

    std::string blank = "  ,, ";
    token_cursor none{blank.data()};
    EXPECT_EQ(next_token(&none, delimiter_set{", "}), nullptr);

    // bytes above 127 are ordinary characters unless named
    std::string high = "\xE9t\xE9,x";
    token_cursor accents{high.data()};
    EXPECT_STREQ(next_token(&accents, delimiter_set{","}), "\xE9t\xE9");
    EXPECT_STREQ(next_token(&accents, delimiter_set{"\xE9"}), "x");
}

TEST(DomainName, CutsAtTheFirstDotThenToEightCharactersAndLowerCases)
{
    struct {
        const char* written;
        std::size_t before_dot;  // what talvern's truncation warning looks at
        const char* kept;
    } const cases[] = {
        {"fidonet", 7, "fidonet"},
        {"FidoNet.Org", 7, "fidonet"},
        {"EightChr", 8, "eightchr"},
        {"NineChars", 9, "ninechar"},
        {"verylongname.org", 12, "verylong"},
        {"a.b.c", 1, "a"},
        {".org", 0, ""},
        {"net\xC9", 4, "net\xC9"},  // only ASCII letters change case
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        EXPECT_EQ(domain_name_length(c.written), c.before_dot);
        EXPECT_EQ(kept_domain_name_length(c.written), std::strlen(c.kept));
        std::string name = c.written;
        keep_domain_name(name.data());
        EXPECT_STREQ(name.c_str(), c.kept);
    }
}

TEST(RowOrder, NetThenNodeThenZoneThenDomainEachSigned)
{
    struct row {
        std::int16_t net, node, zone, domain;
    };
    struct {
        const char* id;
        row a, b;
        int sign;  // of compare_row_order(a, b)
    } const cases[] = {
        {"same", {100, 5, 1, 1}, {100, 5, 1, 1}, 0},
        {"net first", {99, 9, 9, 9}, {100, 0, 0, 0}, -1},
        {"then node", {100, 6, 0, 0}, {100, 5, 9, 9}, 1},
        {"then zone", {100, 5, 1, 9}, {100, 5, 2, 1}, -1},
        {"then domain", {100, 5, 1, 2}, {100, 5, 1, 1}, 1},
        {"a negative net first", {-1, 0, 1, 1}, {1, 0, 1, 1}, -1},
        {"domain 40000 is -25536 and so before domain 1", {1, 0, 1, -25536}, {1, 0, 1, 1}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const int r = compare_row_order(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign);
        const int back = compare_row_order(c.b, c.a);
        EXPECT_EQ((back > 0) - (back < 0), -c.sign);
    }
}

TEST(AddressFormat, ZoneNetNodeAtDomain)
{
    char text[64];
    format_address(text, sizeof text, 2, 261, 38, "fidonet");
    EXPECT_STREQ(text, "2:261/38@fidonet");
    format_address(text, sizeof text, -25536, -32768, 32767, "");
    EXPECT_STREQ(text, "-25536:-32768/32767@");
}
