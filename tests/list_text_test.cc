// Node list text: the CRC (check value, line ends, Ctrl-Z, pieces), the
// first line's fields, and the real lists' stated CRCs.
#include "listtext/list_text.h"

#include "platform/plain_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// 0x31C3 is the published check value of the CRC with polynomial 0x1021, start value 0, high bit
// first and no final inversion. A wrong polynomial, start or bit order shows here first, before
// line ends or Ctrl-Z come into it.
TEST(ListCrc, CheckValue) { EXPECT_EQ(crc16_bytes(0, "123456789", 9), 0x31C3); }

// Each row starts with a head line that must not count, so `expected` is taken over the body
// alone. Each text goes through the whole-text call and through the fed state, and both must give
// the row's value.
TEST(ListCrc, CountsTheBodyInItsCrLfForm)
{
    const std::string crlf_body = "Zone,1\r\n,5,x\r\n";
    const std::uint16_t expected = crc16_bytes(0, crlf_body.data(), crlf_body.size());
    struct case_row {
        const char* id;
        std::string text;
        std::uint16_t crc;
    };
    // In the LF rows the missing CR is counted in, so all three spellings of the same two lines
    // share `expected`. The last row gives 0 because its text ends before a body begins. Its
    // literal is split after \x1A because a and d are hex digits, and the escape would otherwise
    // take them in.
    const case_row cases[] = {
        {"CR LF", ";A head\r\n" + crlf_body + "\x1A", expected},
        {"LF only", ";A head\nZone,1\n,5,x\n\x1A", expected},
        {"mixed", ";A head\nZone,1\r\n,5,x\n", expected},
        {"after the Ctrl-Z nothing counts", ";A head\r\n" + crlf_body + "\x1A" "garbage\r\n", expected},
        {"a lone CR is an ordinary byte", ";A head\r\nA\rB\r\n", crc16_bytes(0, "A\rB\r\n", 5)},
        {"no body", ";A head", 0},
        {"a Ctrl-Z on the first line", ";A he\x1A" "ad\r\nZone,1\r\n", 0},
    };
    for (const case_row& row : cases) {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(list_text_crc(row.text.data(), row.text.size()), row.crc);
        // fed one byte at a time, the same
        list_crc state;
        // Pieces of one byte split every CR LF pair, so the state itself must remember between
        // calls whether the first line is over, whether the last byte was a CR and whether a
        // Ctrl-Z has come.
        for (char c : row.text) feed_list_crc(&state, &c, 1);
        EXPECT_EQ(state.crc, row.crc);
    }
}

// The CRC of long texts, which is worked out many bytes at a time, against
// the CRC taken bit by bit over the text's CR LF form: lists of CR LF lines,
// of LF lines, with CR LF lines and a few LF ones among them at every place
// of a 64-byte piece, with lone CRs, and cut by a Ctrl-Z; whole and fed in
// pieces of many sizes.
TEST(ListCrc, LongTextsCountAsTheirCrLfFormBitByBit)
{
    // The reference works without tables or wide steps, so it shares no shortcut with the code
    // under test. It looks for the first LF without minding a Ctrl-Z before it, so the texts given
    // to it must have none in their head line.
    auto bit_by_bit = [](const std::string& text) {
        std::size_t at = text.find('\n');
        if (at == std::string::npos) return std::uint16_t{0};
        std::uint16_t crc = 0;
        auto step = [&crc](unsigned char byte) {
            crc = static_cast<std::uint16_t>(crc ^ (byte << 8));
            for (int bit = 0; bit < 8; ++bit) {
                // The bit shifted out at the top decides whether the polynomial is folded in. From
                // crc 0, byte 0x01 gives 0x0100, seven shifts make it 0x8000, and the eighth drops
                // that bit and leaves 0x1021.
                crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
            }
        };
        // The first ++at steps past the head's LF, so `at` is at least 1 and text[at - 1] can be
        // read. A body that opens with an LF sees the head's LF before it and gets its CR added.
        for (++at; at < text.size() && text[at] != '\x1A'; ++at) {
            if (text[at] == '\n' && text[at - 1] != '\r') step('\r');
            step(static_cast<unsigned char>(text[at]));
        }
        return crc;
    };
    unsigned seed = 1;
    auto next = [&seed] {
        // The fixed seed gives the same texts on every run, so a failure can be repeated. Unsigned
        // overflow wraps by definition, and the shift drops the low bits, which repeat soonest in
        // such a generator.
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    std::vector<std::pair<std::string, std::string>> texts;
    for (const char* end : {"\r\n", "\n"}) {
        std::string text = ";A head : 12345\r\n";
        // Whole lines are added until the text reaches 20000 bytes, so it always ends with a line
        // end. The numbers vary in length, which moves the line ends to differing offsets.
        while (text.size() < 20000)
            text += "," + std::to_string(next() % 5000) + ",System_" + std::to_string(next()) + end;
        // The order counts: texts[0], with CR LF lines, is the base of the altered texts below,
        // and texts[1], with LF lines, serves the plain CRC check.
        texts.push_back({end[0] == '\r' ? "CR LF lines" : "LF lines", text});
    }
    // an LF without its CR at each place of the pieces, a lone CR, a Ctrl-Z
    for (std::size_t place = 4000; place < 4000 + 130; ++place) {
        std::string text = texts[0].second;
        const std::size_t line_end = text.find("\r\n", place);
        // Only the CR goes, so the CR LF form and its CRC stay those of texts[0], while every
        // later byte moves one place forward.
        text.erase(line_end, 1);
        texts.push_back({"an LF alone near " + std::to_string(place), text});
    }
    std::string lone_cr = texts[0].second;
    lone_cr[7000] = '\r';
    texts.push_back({"a lone CR", lone_cr});
    std::string cut = texts[0].second;
    cut[15000] = '\x1A';
    texts.push_back({"cut by a Ctrl-Z", cut});
    // every way this processor has of working it out, the fastest last
    const int fastest = static_cast<int>(fastest_crc_way());
    // The ways are taken as consecutive numbers from 0 up to the fastest one here, so each slower
    // way is tried too, on the same texts.
    for (int way = 0; way <= fastest; ++way) {
        SCOPED_TRACE("the CRC's way " + std::to_string(way) + " of " + std::to_string(fastest));
        limit_crc_way(static_cast<crc_way>(way));
        for (const auto& [id, text] : texts) {
            SCOPED_TRACE(id);
            const std::uint16_t expected = bit_by_bit(text);
            EXPECT_EQ(list_text_crc(text.data(), text.size()), expected);
            // The sizes lie on and beside multiples of 64: 63, 64, 129 = 2 * 64 + 1 and 4097 = 64
            // * 64 + 1. 65536 is longer than any of the texts, so it feeds each in one call.
            for (std::size_t piece : {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{129},
                                      std::size_t{4097}, std::size_t{65536}}) {
                list_crc state;
                for (std::size_t at = 0; at < text.size(); at += piece) {
                    feed_list_crc(&state, text.data() + at, std::min(piece, text.size() - at));
                }
                EXPECT_EQ(state.crc, expected) << "in pieces of " << piece;
            }
        }
        // and the plain CRC of any run, going on from any value
        const std::string run = texts[1].second;
        // 127 and 128 stand on the two sides of a power of two, and 19999 still fits, as the text
        // has at least 20000 bytes. The slow value comes from one-byte calls, each going on from
        // the last result. No CR is added here, though the run has LF lines.
        for (std::size_t length : {std::size_t{127}, std::size_t{128}, std::size_t{200}, std::size_t{19999}}) {
            std::uint16_t slow = 0xBEEF;
            for (std::size_t i = 0; i < length; ++i) slow = crc16_bytes(slow, run.data() + i, 1);
            EXPECT_EQ(crc16_bytes(0xBEEF, run.data(), length), slow) << length;
        }
    }
    // The limit belongs to no object, so it would stay as the loop left it for whatever runs
    // later. The checks above are EXPECTs, which let a failing test go on and reach this line.
    limit_crc_way(crc_way::by_wide_folding);
}

TEST(ListHeader, ReadsTheFieldsOfAFirstLine)
{
    struct case_row {
        const char* line;
        bool has_crc;
        unsigned crc;
        bool has_date;
        int year, month, day;
        bool has_day_number;
        int day_number;
        const char* network;
    };
    // Each field is found or missed on its own: 2021-02-29 is no date, yet its CRC 7 is read.
    // Leading zeros are decimal, so 02616 is 2616, and 99999 is kept although no 16-bit CRC can
    // equal it. The weekday is not held against the date: May 22nd, 2014 was a Thursday and is
    // accepted as Friday. Values beside a false are fillers.
    const case_row cases[] = {
        {";A FidoNet Nodelist for Friday, January 3, 1997 -- Day number 003 : 02616\r\n", true, 2616, true, 1997, 1, 3,
         true, 3, "FidoNet"},
        {";A FidoNet Nodelist for Friday, December 27, 1996 -- Day number 362 : 21696", true, 21696, true, 1996, 12, 27,
         true, 362, "FidoNet"},
        {";A Amiga  Net Nodelist for Fri, 3 Jan 2020 -- Day number 3 : 1", true, 1, true, 2020, 1, 3, true, 3,
         "Amiga Net"},
        {";A fsxNet NODELIST for 2021-02-29 : 7", true, 7, false, 0, 0, 0, false, 0, "fsxNet"},
        {";A fsxNet Nodelist for 2020-02-29 -- Day number 060 : 99999", true, 99999, true, 2020, 2, 29, true, 60,
         "fsxNet"},
        {";A tqwNet Nodelist for Friday, January 3rd, 1997 -- Day number 003 : 02616", true, 2616, true, 1997, 1, 3,
         true, 3, "tqwNet"},
        {";A tqwNet Nodelist for Monday, 1st March 2004 -- Day number 061 : 1", true, 1, true, 2004, 3, 1, true, 61,
         "tqwNet"},
        {";A Net Nodelist for Friday, May 22nd, 2014 : 5", true, 5, true, 2014, 5, 22, false, 0, "Net"},
        {";A Net Nodelist for Friday, May 2 nd, 2014 : 5", true, 5, false, 0, 0, 0, false, 0, "Net"},
        {"Nodelist for Friday, January 3, 1997 -- Day number 003 : 12345", true, 12345, true, 1997, 1, 3, true, 3, ""},
        {";a  agoranet   nodelist  for  friday,  january  3,  1997  --  day  number  03  :  00012", true, 12, true, 1997,
         1, 3, true, 3, "agoranet"},
        {";S no header at all", false, 0, false, 0, 0, 0, false, 0, ""},
        {";A Net Nodelist for Friday, May 32, 2014 : ", false, 0, false, 0, 0, 0, false, 0, "Net"},
    };
    for (const case_row& row : cases) {
        SCOPED_TRACE(row.line);
        list_header header;
        read_list_header(row.line, std::char_traits<char>::length(row.line), &header);
        EXPECT_EQ(header.has_crc, row.has_crc);
        // The number is compared only where the row says there is one, so the test demands nothing
        // of its value when the flag is false.
        if (row.has_crc) {
            EXPECT_EQ(header.stated_crc, row.crc);
        }
        EXPECT_EQ(header.has_date, row.has_date);
        if (row.has_date) {
            EXPECT_EQ(header.year, row.year);
            EXPECT_EQ(header.month, row.month);
            EXPECT_EQ(header.day, row.day);
        }
        EXPECT_EQ(header.has_day_number, row.has_day_number);
        if (row.has_day_number) {
            EXPECT_EQ(header.day_number, row.day_number);
        }
        EXPECT_STREQ(header.network, row.network);
    }
}

TEST(ListHeader, SameNetworkByTheWordsBeforeNodelist)
{
    struct case_row {
        const char* a;
        const char* b;
        bool same;
    };
    // Letter case and runs of blanks make no difference, but a longer name such as FidoNet2 does.
    // Two empty names match when both lines have the word Nodelist. Without that word even
    // identical lines are not the same network, as the last two rows show.
    const case_row cases[] = {
        {";A FidoNet Nodelist for Friday, January 3, 1997", ";a FIDONET nodelist for Friday, May 2, 2014", true},
        {";A Fido  Net Nodelist for Friday, January 3, 1997", ";A Fido Net Nodelist for Friday, May 2, 2014", true},
        {";A FidoNet Nodelist for Friday, January 3, 1997", ";A FidoNet2 Nodelist for Friday, January 3, 1997", false},
        {";A FidoNet Nodelist for Friday, January 3, 1997", "Nodelist for Friday, January 3, 1997", false},
        {"Nodelist for Friday, January 3, 1997", ";A  Nodelist for Friday, January 10, 1997", true},
        {"Node list for Friday, January 3, 1997", "Node list for Friday, January 3, 1997", false},
        {";S no header", ";S no header", false},
    };
    for (const case_row& row : cases) {
        SCOPED_TRACE(std::string(row.a) + " | " + row.b);
        list_header a;
        list_header b;
        read_list_header(row.a, std::char_traits<char>::length(row.a), &a);
        read_list_header(row.b, std::char_traits<char>::length(row.b), &b);
        EXPECT_EQ(same_network(a, b), row.same);
        // The answer may not depend on which header comes first, so both orders are asked.
        EXPECT_EQ(same_network(b, a), row.same);
    }
}

TEST(ListHeader, DatesOrderAcrossNewYear)
{
    EXPECT_EQ(date_ordinal(1970, 1, 1), 0);
    // December 27 to 31 is 4 days and January 3 is 3 more, which makes 7.
    EXPECT_EQ(date_ordinal(1997, 1, 3) - date_ordinal(1996, 12, 27), 7);
    // 2000 is divisible by 400 and so a leap year: February 29 lies between the two dates and
    // makes the difference 2.
    EXPECT_EQ(date_ordinal(2000, 3, 1) - date_ordinal(2000, 2, 28), 2);
}

TEST(ListHeader, DayOfYear)
{
    EXPECT_EQ(day_of_year(1997, 1, 3), 3);
    // 1996 is a leap year of 366 days, and December 27 is 4 days before its end: 366 - 4 = 362.
    EXPECT_EQ(day_of_year(1996, 12, 27), 362);
    EXPECT_EQ(day_of_year(1996, 12, 31), 366);
    EXPECT_EQ(day_of_year(1997, 12, 31), 365);
}

TEST(TextLines, LinesOfAnyLengthWithTheirEnds)
{
    using ending = text_line::ending;
    struct expected_line {
        std::string text;
        ending end;
    };
    struct case_row {
        const char* id;
        std::string text;
        std::vector<expected_line> lines;
    };
    const std::string long_line(100000, 'x');
    // The text of a line leaves out its end, which is told apart in `end`. A Ctrl-Z right after a
    // line end adds no empty line, while one inside a line closes it with no end. The NUL row
    // states its length, since a string built from the bare literal would stop at the NUL.
    const case_row cases[] = {
        {"CR LF", "a\r\nbc\r\n", {{"a", ending::cr_lf}, {"bc", ending::cr_lf}}},
        {"LF", "a\nbc\n", {{"a", ending::lf}, {"bc", ending::lf}}},
        {"no end on the last line", "a\r\nbc", {{"a", ending::cr_lf}, {"bc", ending::none}}},
        {"a lone CR is an ordinary byte", "a\rb\r\n\r", {{"a\rb", ending::cr_lf}, {"\r", ending::none}}},
        {"empty lines count", "\r\n\n", {{"", ending::cr_lf}, {"", ending::lf}}},
        {"a Ctrl-Z ends the text", "a\r\n\x1A" "b\r\n", {{"a", ending::cr_lf}}},
        {"a Ctrl-Z inside a line ends it", "ab\x1A" "c\r\n", {{"ab", ending::none}}},
        {"a long line", long_line + "\r\n", {{long_line, ending::cr_lf}}},
        {"NUL bytes are bytes", std::string("a\0b\n", 4), {{std::string("a\0b", 3), ending::lf}}},
        {"nothing", "", {}},
    };
    for (const case_row& row : cases) {
        SCOPED_TRACE(row.id);
        // `at` is the place in the text that next_text_line carries from call to call, so it
        // starts at 0 for each row and is left alone in the loop.
        std::size_t at = 0;
        text_line line;
        std::vector<expected_line> got;
        while (next_text_line(row.text.data(), row.text.size(), &at, &line)) {
            ASSERT_LE(line.offset + line.length, row.text.size());
            got.push_back({row.text.substr(line.offset, line.length), line.end});
            // No row expects more than two lines, so this stops a reader that fails to move on
            // instead of letting it loop forever.
            ASSERT_LT(got.size(), 10u);
        }
        // The loop below indexes both lists by the count of `got`, so unequal counts must end the
        // test here.
        ASSERT_EQ(got.size(), row.lines.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].text, row.lines[i].text) << "line " << i;
            EXPECT_EQ(got[i].end, row.lines[i].end) << "line " << i;
        }
    }
}

TEST(ListCrc, RealListsStateTheirOwnCrc)
{
    const char* const lists[] = {
        TALVERN_SHARED_DATA "/fidonet-2014-122/NODELIST.122",
        TALVERN_SHARED_DATA "/fidonet-2014-122-crlf/NODELIST.122",
        TALVERN_SHARED_DATA "/fidonet-1996-nodediff/NODELIST.362",
        TALVERN_SHARED_DATA "/fidonet-1996-nodediff/expected/NODELIST.003",
    };
    int checked = 0;
    for (const char* path : lists) {
        SCOPED_TRACE(path);
        std::string text;
        int error = 0;
        // A list that cannot be read is passed over, so the test also runs where only some of the
        // lists are present.
        if (read_whole_file(path, 64u << 20, &text, &error) != whole_file_result::read) continue;
        list_header header;
        read_list_header(text.data(), first_line_length(text.data(), text.size()), &header);
        ASSERT_TRUE(header.has_crc);
        // The stated CRC stands in the first line, which the CRC leaves out, so the whole text can
        // be passed without the number counting towards itself.
        EXPECT_EQ(header.stated_crc, list_text_crc(text.data(), text.size()));
        ++checked;
    }
    // With no list read nothing was compared, and the test reports itself as skipped rather than
    // passed.
    if (checked == 0) GTEST_SKIP() << "no real lists in " TALVERN_SHARED_DATA;
}

} // namespace
