// The ARC reader: the archives that Debian's arc made once (tests/data/arc)
// and those of the tests' own writer for the methods that arc no longer
// writes, each against its original; arc itself where it is installed, both
// ways (its archives read here, this writer's read by arc); the refusals
// (an archive cut at every length, a CRC, a method, a header, packed data
// and sizes that do not hold); the bounds; and the update run with an ARC
// as with a ZIP.
#include "update/arc_archive.h"

#include "arc_writer.h"
#include "platform/console.h"
#include "test_support.h"
#include "update/archive_reader.h"
#include "update_archives.h"
#include "update_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Most tests here build or load archive bytes, hand them to read_arc and compare the returned
// flag, members and error text with what is expected. Expected contents come from files beside the
// archives, from the hand-written run cases or from the texts given to the writer, so the reader
// is not judged by its own output. Damage tests overwrite header fields at fixed offsets in
// three_members, whose order and methods they depend on. The last two tests instead drive the
// update program on scratch folders, and those that need arc itself or the real week skip where it
// is absent.
const std::string arc_data = TALVERN_TEST_DATA "/arc/";

// The name may hold a subfolder, as "testnet/NODELIST.A03" or "hostile/..." do below.
std::string fixture(const std::string& name) { return read_file(arc_data + name); }

// A CRC as the messages show it.
std::string hex_crc(const std::string& bytes)
{
    // Four digits and the closing NUL fit into the eight characters for a 16-bit CRC. The width
    // keeps leading zeros, so that a CRC of 0 reads 0000 as in the refusals.
    char text[8];
    std::snprintf(text, sizeof text, "%04X", arc_crc(bytes.data(), bytes.size()));
    return text;
}

// Debian's arc where it is on the PATH; "" where it is not.
std::string arc_program()
{
    // With no PATH set, the two usual folders are searched instead.
    const char* path = std::getenv("PATH");
    std::string rest = path != nullptr ? path : "/usr/bin:/bin";
    // The bound takes in at == size, so an empty PATH or one ending in ':' gives one last empty
    // entry; the step to end + 1 then ends the loop.
    for (std::size_t at = 0; at <= rest.size();) {
        std::size_t end = rest.find(':', at);
        if (end == std::string::npos) end = rest.size();
        const std::string candidate = rest.substr(at, end - at) + "/arc";
        // An empty entry (end == at) is passed over: its candidate would be "/arc" in the root
        // folder. The first match wins, as in a shell.
        if (end > at && access(candidate.c_str(), X_OK) == 0) return candidate;
        at = end + 1;
    }
    return "";
}

// What one read gave: the reader's return value, the members it took even where it refused others,
// and the text it sent to the error stream.
struct read_result {
    bool sound = false;
    std::vector<archive_member> members;
    std::string errors;
};

// The default name is the one that the expected messages begin with. No `faults` string is passed,
// so the refusals go to the console, which is caught for the length of the call.
read_result read_arc(const std::string& bytes, const char* name = "NODELIST.A03")
{
    caught_update_console console;
    read_result result;
    result.sound = read_arc_members(name, bytes.data(), bytes.size(), &result.members);
    result.errors = console.errors;
    return result;
}

// Archive order is kept, so comparing two lists of names also checks the order in which members
// were taken.
std::vector<std::string> names_of(const std::vector<archive_member>& members)
{
    std::vector<std::string> names;
    for (const archive_member& member : members) names.push_back(member.name);
    return names;
}

// The method byte of each member header in a well-formed archive.
std::vector<unsigned> methods_of(const std::string& bytes)
{
    // Walks from header to header without the reader's help, so that a test can tell which method
    // a fixture really uses. It trusts the sizes it finds, hence well-formed archives only; a
    // method byte of 0 is the end mark and stops it.
    std::vector<unsigned> methods;
    for (std::size_t at = 0; at + 1 < bytes.size() && bytes[at + 1] != 0;) {
        const unsigned method = static_cast<unsigned char>(bytes[at + 1]);
        methods.push_back(method);
        // Taken as unsigned bytes: a plain char of 0x80 or more could be negative and spoil the
        // size put together below.
        const auto* header = reinterpret_cast<const unsigned char*>(bytes.data() + at);
        // The packed size is four bytes from offset 15, lowest first. The top byte is widened
        // before its shift, since 0x80 or more shifted by 24 would not fit an int.
        const std::size_t packed = header[15] | header[16] << 8 | header[17] << 16 | std::size_t{header[18]} << 24;
        // Method 1 has the old header of 25 bytes, without the four bytes of the unpacked size at
        // its end. A stored member of one byte at offset 0 thus puts the next header at 29 + 1 =
        // 30.
        at += (method == 1 ? 25 : 29) + packed;
    }
    return methods;
}

TEST(ArcCrc, TheStandardCheckValue)
{
    // The nine digits are the customary check input for this CRC; the empty input shows that it
    // starts at 0 and is not inverted at the end.
    EXPECT_EQ(arc_crc("123456789", 9), 0xBB3D);
    EXPECT_EQ(arc_crc("", 0), 0);
}

TEST(ArcArchive, ArchivesThatArcMadeGiveTheirOriginals)
{
    // One fixture: its file, then the method and the name of each member in archive order. The
    // names are also file names in the data folder, where the originals lie.
    struct case_row {
        const char* archive;
        std::vector<unsigned> methods;
        std::vector<std::string> members;
    };
    const case_row cases[] = {
        {"stored.arc", {2}, {"RAND.BIN"}},
        {"storetxt.arc", {2}, {"TEXT.TXT"}},
        {"empty.arc", {2}, {"EMPTY.TXT"}},
        {"packed.arc", {3}, {"RUNS.BIN"}},
        {"squeeze.arc", {4}, {"SKEW.BIN"}},
        {"squeeze2.arc", {4}, {"SKEW2.BIN"}},
        {"crunch.arc", {8}, {"TEXT.TXT"}},
        {"crunlong.arc", {8}, {"LONG.TXT"}},  // its codes grow to 12 bits and the table is cleared
        {"squash.arc", {9}, {"TEXT.TXT"}},
        {"squalong.arc", {9}, {"LONG.TXT"}},
        {"several.arc", {2, 2, 3, 4, 8}, {"EMPTY.TXT", "RAND.BIN", "RUNS.BIN", "SKEW.BIN", "TEXT.TXT"}},
    };
    for (const case_row& row : cases) {
        SCOPED_TRACE(row.archive);
        const std::string bytes = fixture(row.archive);
        ASSERT_FALSE(bytes.empty());
        // Checked before the reader is judged: a fixture made again with another method would
        // otherwise pass while leaving the method of its row untested.
        EXPECT_EQ(methods_of(bytes), row.methods);
        EXPECT_EQ(detect_packing(bytes.data(), bytes.size()), packing::arc);
        const read_result read = read_arc(bytes);
        EXPECT_TRUE(read.sound);
        EXPECT_EQ(read.errors, "");
        // An assertion that ends the test, as the loop below would have nothing to compare if no
        // member came back.
        ASSERT_EQ(names_of(read.members), row.members);
        for (const archive_member& member : read.members) {
            SCOPED_TRACE(member.name);
            // Compared inside EXPECT_TRUE so that a failure prints the short message and not the
            // whole binary content.
            EXPECT_TRUE(member.bytes == fixture(member.name)) << "the member differs from its original";
            EXPECT_TRUE(member.has_time);
        }
    }
}

// Packed bytes written by hand and what they unpack to, as arc itself
// unpacks them: a run repeats the byte before its mark, and a run mark that
// stands for itself is no such byte. The first run has no byte before it
// (arc itself takes the last byte of the member before, which its own
// archives never ask for: it is the first here, where arc tests it too).
struct run_case {
    const char* id;
    // The bytes after the member's header, run marks included; they are not passed through
    // arc_runs.
    std::string packed;
    std::string text;
};

std::vector<run_case> run_cases()
{
    // The count after a mark includes the byte already written: A, mark, 5 gives A and four more,
    // and a count of 1 adds nothing. In A, mark, 3, mark, 3 the second run adds two to the three
    // there, making five. Lengths are given because a literal would end at its first NUL, and
    // literals are split before B and C because these are hex digits that would join the escape
    // before them.
    return {
        {"a run with no byte before it", std::string("\x90\x04", 2), std::string(3, '\0')},
        {"a run", std::string("A\x90\x05", 3), "AAAAA"},
        {"a run of one and of two",
         std::string("A\x90\x01"
                     "B\x90\x02",
                     6),
         "ABB"},
        {"a run mark for itself", std::string("\x90\x00", 2), "\x90"},
        {"a run after a run mark for itself",
         std::string("AB\x90\x00\x90\x05"
                     "C",
                     7),
         "AB\x90"
         "BBBBC"},
        {"a run after a run", std::string("A\x90\x03\x90\x03", 5), "AAAAA"},
    };
}

// The texts that the writer packs: nothing, one byte, runs of one byte and
// of the run mark, a node list, and enough text to fill the 12-bit table.
std::vector<std::pair<const char*, std::string>> writer_texts()
{
    std::string long_text = fixture("LONG.TXT");
    // Forces the awkward paths of run packing: marks in the text itself, 600 equal bytes where one
    // count byte reaches 255 at most, a mark followed by 1 that must not be read back as a run,
    // and marks at the very end.
    std::string marks = "ab\x90\x90\x90\x90\x90" + std::string(600, 'c') + "\x90\x01\x90" + std::string(3, '\x90');
    // The empty text has to stay first: the test against arc drops the first entry.
    return {
        {"nothing", ""},          {"one byte", "x"},          {"runs and run marks", marks},
        {"a list", week_list(1)}, {"a long text", long_text},
    };
}

TEST(ArcArchive, TheWritersArchivesOfEveryMethodItWritesGiveTheirOriginals)
{
    // The methods missing here, 4, 8 and 9, are covered by the fixtures that arc made.
    for (unsigned method : {1u, 2u, 3u, 5u, 6u, 7u}) {
        for (const auto& [id, text] : writer_texts()) {
            SCOPED_TRACE(std::to_string(method) + ", " + id);
            // The short second member shows that the reader finds the next header after packed
            // data of any of these lengths, and that nothing left from unpacking the first member
            // spoils the second.
            const std::string bytes = arc_member("TEXT.TXT", method, arc_packed(method, text), text) +
                                      arc_member("SECOND.TXT", method, arc_packed(method, "xyz"), "xyz") + arc_end();
            const read_result read = read_arc(bytes);
            EXPECT_TRUE(read.sound);
            EXPECT_EQ(read.errors, "");
            ASSERT_EQ(names_of(read.members), (std::vector<std::string>{"TEXT.TXT", "SECOND.TXT"}));
            EXPECT_TRUE(read.members[0].bytes == text);
            EXPECT_EQ(read.members[1].bytes, "xyz");
        }
    }
}

TEST(ArcArchive, ArcReadsTheWritersArchivesAndTheReaderReadsArcs)
{
    const std::string arc = arc_program();
    if (arc.empty()) GTEST_SKIP() << "arc is not installed (apt-get install arc, or tools/install-deps)";
    std::vector<std::pair<const char*, std::string>> texts = writer_texts();
    // arc itself reads no crunched member that holds nothing
    texts.erase(texts.begin());

    // the writer's archives, tested by arc
    for (unsigned method : {1u, 2u, 3u, 5u, 6u, 7u}) {
        SCOPED_TRACE(method);
        scratch_dir dir;
        std::string bytes;
        if (method == 3) {
            // Put before the other texts so that the run with no byte before it opens the archive;
            // after another member arc would repeat that member's last byte and find a CRC that
            // does not match.
            for (const run_case& row : run_cases()) bytes += arc_member("RUNS.BIN", 3, row.packed, row.text);
        }
        for (std::size_t index = 0; index < texts.size(); ++index) {
            bytes += arc_member("TEXT" + std::to_string(index) + ".TXT", method,
                                arc_packed(method, texts[index].second), texts[index].second);
        }
        // The end mark comes once, after all members; one written earlier would hide the rest from
        // arc.
        write_file(dir.at("WRITTEN.ARC"), bytes + arc_end());
        const run_outcome tested = run_program(arc, {"t", "WRITTEN.ARC"}, dir.path);
        EXPECT_EQ(tested.exit_code, 0) << tested.output << tested.errors;
        // The exit code alone is not relied on: arc must also say that it tested the archive and
        // found nothing.
        EXPECT_NE(tested.output.find("No errors detected"), std::string::npos) << tested.output;
    }

    // arc's archives of each method it writes: stored (s), its own choice
    // for each kind of text, squashed (q)
    struct case_row {
        // Set between the command letter and "n", so "q" gives the argument "aqn" and "" gives
        // "an".
        const char* switches;
        const char* file;
        std::string text;
        unsigned method;
    };
    const case_row cases[] = {
        {"s", "LIST.TXT", week_list(1), 2},        {"", "RUNS.BIN", fixture("RUNS.BIN"), 3},
        {"", "SKEW.BIN", fixture("SKEW.BIN"), 4},  {"", "LONG.TXT", fixture("LONG.TXT"), 8},
        {"q", "LONG.TXT", fixture("LONG.TXT"), 9},
    };
    for (const case_row& row : cases) {
        SCOPED_TRACE(std::string(row.file) + " with \"" + row.switches + "\"");
        scratch_dir dir;
        write_file(dir.at(row.file), row.text);
        const run_outcome made =
            run_program(arc, {std::string("a") + row.switches + "n", "MADE.ARC", row.file}, dir.path);
        ASSERT_EQ(made.exit_code, 0) << made.output << made.errors;
        const std::string bytes = read_file(dir.at("MADE.ARC"));
        // arc chooses the method itself where no switch forces one, so the choice is confirmed
        // first; otherwise the row might test another unpacker than it names.
        EXPECT_EQ(methods_of(bytes), std::vector<unsigned>{row.method});
        const read_result read = read_arc(bytes);
        EXPECT_TRUE(read.sound) << read.errors;
        ASSERT_EQ(names_of(read.members), std::vector<std::string>{row.file});
        EXPECT_TRUE(read.members[0].bytes == row.text);
    }
}

TEST(ArcArchive, RunsRepeatTheByteBeforeTheirMark)
{
    for (const run_case& row : run_cases()) {
        SCOPED_TRACE(row.id);
        // The header's size and CRC are made from row.text, so a wrong expansion is refused by the
        // reader as well as caught by the comparison below.
        const read_result read = read_arc(arc_member("RUNS.BIN", 3, row.packed, row.text) + arc_end());
        EXPECT_TRUE(read.sound) << read.errors;
        ASSERT_EQ(read.members.size(), 1u);
        EXPECT_EQ(read.members[0].bytes, row.text);
    }
}

TEST(ArcArchive, NamesAreTakenByTheirBaseNamesAndShownEscaped)
{
    // Both kinds of slash separate folders, so the first two names shrink to L.001 and LIST.002.
    // "..", "DIR/" and the empty name leave no usable base name. The last member packs "x" but
    // states the CRC of "y", which makes the reader print a name with an escape byte in it.
    const std::string bytes = arc_member("..\\x\\L.001", 2, "one", "one") + arc_member("../LIST.002", 2, "two", "two") +
                              arc_member("..", 2, "dots", "dots") + arc_member("DIR/", 2, "none", "none") +
                              arc_member("", 2, "empty", "empty") + arc_member("\x1B[2J.TXT", 2, "x", "y") + arc_end();
    const read_result read = read_arc(bytes);
    EXPECT_FALSE(read.sound);
    EXPECT_EQ(names_of(read.members), (std::vector<std::string>{"L.001", "LIST.002"}));
    // Comparing the whole text also shows that the three members without a usable name are left
    // out silently: the CRC is the one fault reported, and the one that makes the read unsound.
    EXPECT_EQ(read.errors, "NODELIST.A03: cannot read member \\x1B[2J.TXT: CRC " + hex_crc("x") +
                               ", its header states " + hex_crc("y") + "\n");
}

// A list and a diff, stored, packed and crunched: the archive that the
// refusals below damage.
std::string three_members()
{
    // The first member is stored, so its packed size is the size of the list; the offsets of the
    // damage below count on that and on this order.
    return arc_member("NODELIST.362", 2, week_list(1), week_list(1)) +
           arc_member("NODEDIFF.003", 3, arc_runs(week_diff(1)), week_diff(1)) +
           arc_member("NODELIST.003", 7, arc_packed(7, week_list(2)), week_list(2)) + arc_end();
}

TEST(ArcArchive, CutAtEveryLengthIsRefusedWithWhatWasTakenWhole)
{
    const std::pair<const char*, std::string> archives[] = {
        {"the writer's list and diff", three_members()},
        {"arc's several.arc", fixture("several.arc")},
        {"arc's squash.arc", fixture("squash.arc")},
        {"arc's squeeze2.arc", fixture("squeeze2.arc")},
    };
    for (const auto& [id, whole] : archives) {
        SCOPED_TRACE(id);
        const read_result full = read_arc(whole);
        // The uncut archive must read well first, or the refusals below would prove nothing about
        // the cut.
        ASSERT_TRUE(full.sound) << full.errors;
        // Starts at 0, so empty input is refused too, and stops one byte short of the whole, where
        // just the last byte of the end mark is lost.
        for (std::size_t length = 0; length < whole.size(); ++length) {
            SCOPED_TRACE(length);
            const read_result read = read_arc(whole.substr(0, length));
            EXPECT_FALSE(read.sound);
            // rfind with position 0 matches at the start of the text and nowhere else, so an empty
            // error text fails here.
            EXPECT_EQ(read.errors.rfind("NODELIST.A03: cannot read ", 0), 0u) << read.errors;
            // The first newline must also be the last character: one cut gives exactly one line,
            // not a further complaint for what follows it.
            EXPECT_EQ(read.errors.find('\n'), read.errors.size() - 1) << "one line: " << read.errors;
            // what was taken is the members before the cut, whole
            ASSERT_LE(read.members.size(), full.members.size());
            for (std::size_t index = 0; index < read.members.size(); ++index) {
                EXPECT_EQ(read.members[index].name, full.members[index].name);
                EXPECT_TRUE(read.members[index].bytes == full.members[index].bytes);
            }
        }
    }
    const read_result three = read_arc(three_members());
    ASSERT_EQ(three.members.size(), 3u);
    EXPECT_TRUE(three.members[0].bytes == week_list(1));
    EXPECT_TRUE(three.members[1].bytes == week_diff(1));
    EXPECT_TRUE(three.members[2].bytes == week_list(2));
}

// `bytes` with `with` written over them from `offset` on.
std::string patched(std::string bytes, std::size_t offset, const std::string& with)
{
    // Overwrites without changing the length, so later offsets stay right; this holds while the
    // patch ends within the bytes. A value with a NUL in it needs its length given, since a plain
    // literal converts up to its first NUL.
    return bytes.replace(offset, with.size(), with);
}

TEST(ArcArchive, DamageIsRefusedWithItsReason)
{
    const std::string good = three_members();
    // Within a header the method is at offset 1, the name at 2, the packed size at 15, the CRC at
    // 23 and the unpacked size at 25. These are the numbers added to 0, second and third in the
    // rows below.
    const std::size_t second = 29 + week_list(1).size();  // the second header
    const std::size_t third = second + 29 + arc_runs(week_diff(1)).size();
    const std::string list = week_list(1);
    struct case_row {
        const char* id;
        std::string bytes;
        // Compared as the beginning of what was said, so a row may leave the end open where the
        // exact reason depends on the data.
        std::string errors;
        // The members still taken. A fault inside one member costs that member alone, as its
        // packed size leads on to the next header; a damaged header or a cut ends the reading, and
        // what came before is kept.
        std::vector<std::string> members;
    };
    // Sizes are stored lowest byte first, so 00 00 01 00 states 65536. The name without an end
    // fills all 13 bytes of its field and leaves no room for the NUL. The squeezed tree of 01 01
    // states 257 nodes, one too many, and 257 * 4 = 1028 bytes follow so that it is not refused as
    // cut. The squashed codes sit low bits first: 0x41 + (0x1FF << 9) = 0x3FE41, written 41 FE 03,
    // and the clear code 256 is written 00 01.
    const case_row cases[] = {
        {"a CRC that does not match",
         patched(good, 23, std::string("\x00\x00", 2)),
         "NODELIST.A03: cannot read member NODELIST.362: CRC " + hex_crc(list) + ", its header states 0000\n",
         {"NODEDIFF.003", "NODELIST.003"}},
        {"a byte of the packed data changed",
         patched(good, second + 29 + 3, "\x11"),
         "NODELIST.A03: cannot read member NODEDIFF.003: ",  // a size or a CRC, whichever comes first
         {"NODELIST.362", "NODELIST.003"}},
        {"an unknown method",
         patched(good, second + 1, "\x0A"),
         "NODELIST.A03: cannot read member NODEDIFF.003: unknown method 10\n",
         {"NODELIST.362", "NODELIST.003"}},
        {"ARC 6's directory entry",
         patched(good, 1, "\x1E"),
         "NODELIST.A03: cannot read member NODELIST.362: unknown method 30\n",
         {"NODEDIFF.003", "NODELIST.003"}},
        {"no header mark",
         patched(good, second, "\x1B"),
         "NODELIST.A03: cannot read the archive: damaged header at byte " + std::to_string(second) + "\n",
         {"NODELIST.362"}},
        {"a name without its end",
         patched(good, third + 2, "NODELIST.003X"),
         "NODELIST.A03: cannot read the archive: damaged header at byte " + std::to_string(third) +
             " (its name has no end)\n",
         {"NODELIST.362", "NODEDIFF.003"}},
        {"a packed size past the end",
         patched(good, third + 15, "\xFF\xFF\x00\x00"),
         "NODELIST.A03: cannot read member NODELIST.003: it is cut short (" + std::to_string(good.size() - third - 29) +
             " of its 65535 packed bytes)\n",
         {"NODELIST.362", "NODEDIFF.003"}},
        {"no end mark",
         good.substr(0, good.size() - 2),
         "NODELIST.A03: cannot read the archive: it ends without its end mark\n",
         {"NODELIST.362", "NODEDIFF.003", "NODELIST.003"}},
        {"a stated size smaller than the member",
         patched(good, 25, std::string("\x0A\x00\x00\x00", 4)),
         "NODELIST.A03: cannot read member NODELIST.362: it unpacks to more than 10 bytes, its header states 10\n",
         {"NODEDIFF.003", "NODELIST.003"}},
        {"a stated size larger than the member",
         patched(good, 25, std::string("\x00\x00\x01\x00", 4)),
         "NODELIST.A03: cannot read member NODELIST.362: it unpacks to " + std::to_string(list.size()) +
             " bytes, its header states 65536\n",
         {"NODEDIFF.003", "NODELIST.003"}},
        {"a crunched member with 13-bit codes",
         arc_member("NODELIST.003", 8, std::string("\x0D\x41\x00", 3), "A") + arc_end(),
         "NODELIST.A03: cannot read member NODELIST.003: damaged packed data (its codes are stated to be other "
         "than 12 bits wide)\n",
         {}},
        {"a squeezed member with too many nodes",
         arc_member("NODELIST.003", 4, std::string("\x01\x01", 2) + std::string(1028, '\0'), "A") + arc_end(),
         "NODELIST.A03: cannot read member NODELIST.003: damaged packed data (the Huffman tree has more than 256 "
         "nodes)\n",
         {}},
        {"a squeezed member whose tree points past itself",
         arc_member("NODELIST.003", 4, std::string("\x01\x00\x05\x00\xFF\xFE\x00", 7), "A") + arc_end(),
         "NODELIST.A03: cannot read member NODELIST.003: damaged packed data (the Huffman tree is damaged)\n",
         {}},
        {"a squashed member whose second code is past the table",
         // 9-bit codes 0x41 and 0x1FF
         arc_member("NODELIST.003", 9, std::string("\x41\xFE\x03", 3), "AA") + arc_end(),
         "NODELIST.A03: cannot read member NODELIST.003: damaged packed data (an LZW code past the table)\n",
         {}},
        {"a squashed member that begins with the clear code",
         arc_member("NODELIST.003", 9, std::string("\x00\x01", 2), "") + arc_end(),
         "NODELIST.A03: cannot read member NODELIST.003: damaged packed data (the LZW code starts with no byte)\n",
         {}},
    };
    for (const case_row& row : cases) {
        SCOPED_TRACE(row.id);
        const read_result read = read_arc(row.bytes);
        EXPECT_FALSE(read.sound);
        EXPECT_EQ(read.errors.substr(0, row.errors.size()), row.errors);
        // The prefix comparison above would let further lines pass; this one does not.
        EXPECT_EQ(read.errors.find('\n'), read.errors.size() - 1) << "one line: " << read.errors;
        EXPECT_EQ(names_of(read.members), row.members);
    }
    // the same faults appended to `faults` where it is given, and nothing said
    caught_update_console console;
    // Refusals from the rows above may still be counted, and the count must start at 0 for the
    // last check to mean anything.
    reset_console_failure_count();
    std::vector<archive_member> members;
    std::string faults;
    const std::string bad = patched(good, second + 1, "\x0A");
    // With `faults` given the caller decides what to do with the message, so neither the error
    // stream nor the count that sets the exit code may change.
    EXPECT_FALSE(read_arc_members("X.A03", bad.data(), bad.size(), &members, &faults));
    EXPECT_EQ(faults, "X.A03: cannot read member NODEDIFF.003: unknown method 10\n");
    EXPECT_EQ(console.errors, "");
    EXPECT_EQ(console_failure_count(), 0u);
}

// Archives that the fuzz target found (tests/data/arc/hostile), each with
// the first line of its refusal.
TEST(ArcArchive, HostileArchivesAreRefused)
{
    struct case_row {
        const char* archive;
        std::string first_error;
    };
    const case_row cases[] = {
        // method 6, a code that names no entry and is not the one just placed
        {"crunch6-unplaced-code.arc",
         "NODELIST.A03: cannot read member NODELIST.003: damaged packed data (an LZW code past the table)\n"},
    };
    for (const case_row& row : cases) {
        SCOPED_TRACE(row.archive);
        const read_result read = read_arc(fixture(std::string("hostile/") + row.archive));
        EXPECT_FALSE(read.sound);
        // With no newline in the text, npos + 1 wraps to 0 and an empty string is compared, so
        // silence fails the row.
        EXPECT_EQ(read.errors.substr(0, read.errors.find('\n') + 1), row.first_error);
    }
}

TEST(ArcArchive, AMemberPastTheBoundsIsRefusedUnread)
{
    // a stated size past 64 MiB, with a few bytes that would unpack to it
    std::string huge = arc_member("NODELIST.003", 3, "A\x90\xFF", "");
    huge.replace(25, 4, std::string("\x01\x00\x00\x04", 4));  // 64 MiB + 1
    const read_result read = read_arc(huge + arc_member("NODEDIFF.003", 2, "x", "x") + arc_end());
    EXPECT_FALSE(read.sound);
    EXPECT_EQ(read.errors, "NODELIST.A03: member NODELIST.003 is larger than 64 MiB\n");
    // The refused member is stepped over by its packed size, and the small one after it is still
    // taken.
    EXPECT_EQ(names_of(read.members), std::vector<std::string>{"NODEDIFF.003"});
}

TEST(ArcArchive, RefusedMembersCountTowardsWhatTheArchiveMayUnpack)
{
    // five members that state 60 MiB each and unpack to 255 bytes: each is
    // refused, and the fifth is not unpacked at all
    std::string bytes;
    for (int index = 1; index <= 5; ++index) {
        // A, mark, 255 unpacks to exactly the 255 bytes whose CRC the header holds, so the size is
        // the one thing wrong with the member.
        std::string member = arc_member("PART" + std::to_string(index), 3, "A\x90\xFF", std::string(255, 'A'));
        // 00 00 C0 03 is 0x03C00000 = 62914560, or 60 MiB: under the bound of 64 for one member,
        // so that the bound on the whole archive is what gets tested.
        member.replace(25, 4, std::string("\x00\x00\xC0\x03", 4));
        bytes += member;
    }
    const read_result read = read_arc(bytes + arc_end());
    EXPECT_FALSE(read.sound);
    std::string expected;
    for (int index = 1; index <= 4; ++index) {
        expected += "NODELIST.A03: cannot read member PART" + std::to_string(index) +
                    ": it unpacks to 255 bytes, its header states 62914560\n";
    }
    // Four members state 240 MiB together and a fifth would make 300, past 256. By the bytes
    // really unpacked the total would be 4 * 255 = 1020, so this line appears only if the stated
    // sizes of refused members are counted.
    expected += "NODELIST.A03: member PART5 is larger than 64 MiB, or the archive holds more than 256 MiB\n";
    EXPECT_EQ(read.errors, expected);
    EXPECT_TRUE(read.members.empty());
}

TEST(HeavyArchive, ArcMembersPast256MiBTogetherAreRefused)
{
    // five members of 60 MiB each, packed as runs: the fifth would pass 256 MiB
    const std::size_t size = 60u << 20;
    std::string packed;
    for (std::size_t left = size; left > 0;) {
        const std::size_t run = left < 255 ? left : 255;
        // A run of 3 to 255 bytes takes three: the byte, the mark and the count. Shorter ones are
        // written plainly, as a run would not be shorter. 62914560 bytes make 246723 runs of 255
        // and one of 195, about 740 KB packed.
        packed += run >= 3 ? std::string("-\x90", 2) + static_cast<char>(run) : std::string(run, '-');
        left -= run;
    }
    const std::string text(size, '-');
    std::string bytes;
    for (int index = 1; index <= 5; ++index) bytes += arc_member("PART" + std::to_string(index), 3, packed, text);
    const read_result read = read_arc(bytes + arc_end());
    EXPECT_FALSE(read.sound);
    EXPECT_EQ(read.errors,
              "NODELIST.A03: member PART5 is larger than 64 MiB, or the archive holds more than 256 MiB\n");
    // The four that fit, 240 MiB together, are kept although the archive as a whole is refused.
    EXPECT_EQ(names_of(read.members), (std::vector<std::string>{"PART1", "PART2", "PART3", "PART4"}));
}

TEST(ArcArchive, TheArchiveReaderHandsArcDataToTheArcReader)
{
    const std::string bytes = fixture("several.arc");
    caught_update_console console;
    std::vector<archive_member> members;
    // The generic reader is told no format, just the name and the bytes.
    EXPECT_TRUE(read_archive_members("NODELIST.A03", bytes.data(), bytes.size(), &members));
    EXPECT_EQ(names_of(members),
              (std::vector<std::string>{"EMPTY.TXT", "RAND.BIN", "RUNS.BIN", "SKEW.BIN", "TEXT.TXT"}));
    // Half of this archive ends inside a member, so the refusal names one.
    const std::string cut = bytes.substr(0, bytes.size() / 2);
    std::string faults;
    EXPECT_FALSE(read_archive_members("NODELIST.A03", cut.data(), cut.size(), &members, &faults));
    EXPECT_EQ(faults.rfind("NODELIST.A03: cannot read member ", 0), 0u) << faults;
    // Covers both calls: the good archive gives no complaint, and the cut one puts its complaint
    // into `faults` instead.
    EXPECT_EQ(console.errors, "");
}

}  // namespace

namespace {

TEST(UpdateArc, TheRealNewListPackedByArcIsInstalledByteForByteAsFromAZip)
{
    const update_week* week = real_week();
    if (week == nullptr) GTEST_SKIP() << "the real week is not in " << real_week_folder;
    const std::string arc = arc_program();
    if (arc.empty()) GTEST_SKIP() << "arc is not installed (apt-get install arc, or tools/install-deps)";
    struct case_row {
        const char* id;
        // The path below the scratch folder, also used as the start of the arrival's name in the
        // program's messages. The lower-case row shows that letter case does not matter.
        std::string file_name;
        const char* switches;  // arc's; nullptr for the ZIP
    };
    const case_row cases[] = {
        {"zipped", "NODELIST.Z03", nullptr},
        {"crunched by arc", "NODELIST.A03", ""},
        {"squashed by arc", "NODELIST.A03", "q"},
        {"stored by arc, in the inbound folder", "inbound/nodelist.a03", "s"},
    };
    for (const case_row& row : cases) {
        SCOPED_TRACE(row.id);
        std::string packed;
        if (row.switches == nullptr) {
            packed = make_archive("zip", {{"NODELIST.003", week->new_list}});
        } else {
            // arc works in a folder of its own, so that neither the bare list nor LIST.ARC lies
            // where the update would look for arrivals.
            scratch_dir work;
            write_file(work.at("NODELIST.003"), week->new_list);
            const run_outcome made =
                run_program(arc, {std::string("a") + row.switches + "n", "LIST.ARC", "NODELIST.003"}, work.path);
            ASSERT_EQ(made.exit_code, 0) << made.output << made.errors;
            packed = read_file(work.at("LIST.ARC"));
        }
        ASSERT_FALSE(packed.empty());
        scratch_dir dir;
        lay_out_week(dir, *week, {{row.file_name, packed}});
        std::vector<std::string> arguments;
        // Arrivals are looked for in the series' folder unless --inbound names another, so this
        // row would find nothing without the option.
        if (row.file_name.rfind("inbound/", 0) == 0) arguments = {"--inbound", "inbound"};

        const run_outcome first = run_update(dir.path, arguments);
        EXPECT_TRUE(said_only(first, week_installed_output(*week, row.file_name + ":NODELIST.003", false)));
        EXPECT_TRUE(week_installed(dir, *week));
        // Holds for the inbound row too, since --remove-inbound is not given.
        EXPECT_TRUE(read_file(dir.at(row.file_name)) == packed) << "the arrival is left as it was";

        const run_outcome checked = run_update(dir.path, {"--check", row.file_name});
        // The CRC is printed in five decimal digits, hence the leading zero. The name after the
        // colon is the member inside the archive.
        EXPECT_EQ(checked.output, row.file_name + ":NODELIST.003: CRC 02616 ok\n");
        EXPECT_EQ(checked.exit_code, 0);

        // The archive is still there, so the second run meets the same arrival again and must see
        // that its list is already installed.
        EXPECT_TRUE(second_run_does_nothing(dir, *week, arguments));
    }
}

// The test network's list and diff of January 3, 1997, packed by arc once
// (tests/data/arc/testnet): the diff squashed, the list crunched.
TEST(UpdateArc, TheCommittedArchivesOfTheTestNetworkAreTakenAsZipsAre)
{
    const std::string list = fixture("testnet/NODELIST.003");
    // The expected outputs below hold CRCs and names as fixed text, so the stored files and the
    // generated week must agree before anything is run.
    ASSERT_EQ(list, week_list(2)) << "the fixtures no longer match update_fixtures.h: make them again";
    ASSERT_EQ(fixture("testnet/NODEDIFF.003"), week_diff(1)) << "make the fixtures again";
    const std::string packed_list = fixture("testnet/NODELIST.A03");
    const std::string packed_diff = fixture("testnet/NODEDIFF.A03");
    ASSERT_EQ(methods_of(packed_list), std::vector<unsigned>{8});
    ASSERT_EQ(methods_of(packed_diff), std::vector<unsigned>{9});
    struct case_row {
        const char* id;
        const char* file_name;
        // Points to the strings above, which outlive the table, so the archives are not copied
        // into it.
        const std::string* bytes;
        std::string output;
    };
    // Both ways must end in the same list with the same CRC: the first row installs it whole, the
    // second builds it from NODELIST.362 and the diff.
    const case_row cases[] = {
        {"the list", "NODELIST.A03", &packed_list,
         "testnet: NODELIST.A03:NODELIST.003 -> NODELIST.003 (CRC 41488 ok)\n"
         "testnet: NODELIST.362 -> old/NODELIST.362\n"},
        {"the diff", "NODEDIFF.A03", &packed_diff,
         "testnet: NODELIST.362 + NODEDIFF.A03:NODEDIFF.003 -> NODELIST.003 (CRC 41488 ok)\n"
         "testnet: NODELIST.362 -> old/NODELIST.362\n"},
    };
    for (const case_row& row : cases) {
        SCOPED_TRACE(row.id);
        scratch_dir dir;
        lay_out_week(dir, test_week(), {{row.file_name, *row.bytes}});
        EXPECT_TRUE(said_only(run_update(dir.path), row.output));
        EXPECT_EQ(read_file(dir.at("NODELIST.003")), list);
        EXPECT_TRUE(week_installed(dir, test_week()));
    }

    // --check takes an ARC as it takes a ZIP
    scratch_dir checked;
    // The folder holds the archive and nothing else: --check reads the files it is given and
    // returns before TALVERN.CFG is looked for.
    write_file(checked.at("NODELIST.A03"), packed_list);
    const run_outcome check = run_update(checked.path, {"--check", "NODELIST.A03"});
    EXPECT_EQ(check.output, "NODELIST.A03:NODELIST.003: CRC 41488 ok\n");
    EXPECT_EQ(check.errors, "");
    EXPECT_EQ(check.exit_code, 0);

    // a damaged ARC is refused by its name and the reason, and the series left as it was
    std::string damaged = packed_list;
    // Offset 23 is the low byte of the CRC in the first header, so flipping its lowest bit turns
    // the stated C469 into C468 while the data stay whole. This is the archive's own CRC, not the
    // 41488 (A210 in hex) that the list states.
    damaged[23] = static_cast<char>(damaged[23] ^ 1);  // its CRC
    scratch_dir dir;
    lay_out_week(dir, test_week(), {{"NODELIST.A03", damaged}});
    // Taken after the week is laid out and before the run, so the comparison at the end covers the
    // arrival, the current list and old/ alike.
    const auto before = snapshot(dir.path);
    const run_outcome outcome = run_update(dir.path);
    // A refused arrival gives exit code 1, not 2, which is kept for bad usage and a configuration
    // that cannot be read.
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_NE(outcome.errors.find("NODELIST.A03: cannot read member NODELIST.003: CRC C469, its header states C468"),
              std::string::npos)
        << outcome.errors;
    EXPECT_TRUE(snapshot(dir.path) == before);
}

}  // namespace
