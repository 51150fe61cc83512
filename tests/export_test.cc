// talvern-export: its command line, the zone, JSON and binkd outputs of a
// small network whose lines carry every form of the Internet flags (hostile
// ones among them), the file it replaces whole, its refusals, the real list
// of 2014 as JSON that python3 reads, and that list's zone served by a real
// DNS server (Knot DNS) and checked by its own zone checker.
#include "export/export_run.h"
#include "export/node_formats.h"
#include "platform/console.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <spawn.h>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// POSIX leaves the declaration of environ to the program. posix_spawn below passes it on, so that
// knotd starts with the environment of the test process.
extern char** environ;

namespace {

// Each message on the error stream starts with this, so an expected text of several lines repeats
// it after each newline. try_help follows complaints about the command line alone: a folder that
// cannot be entered or a missing configuration also ends with exit code 2, but without that line.
const std::string prefix = "talvern-export: ";
const std::string try_help = "Try 'talvern-export --help' for more information.\n";

// Runs run_export inside the test process, with the directory as its working folder, where
// run_program starts the built binary instead. The in-process form is what lets a test set the
// console's state before a run and look at the effect.
run_outcome export_in(const std::string& directory, const std::vector<std::string>& arguments)
{
    return run_console_in(directory, arguments, run_export);
}

// Two domains: fidonet's net 5020 holds the examples of FTS-5004 and the
// hostile lines, othernet a node in the same zone, net and node as one of
// fidonet's.
void lay_out_network(const scratch_dir& dir)
{
    // The first statement gives NODELIST without an extension and is met by the file NODELIST.122;
    // the second names its file in full.
    write_file(dir.at("TALVERN.CFG"), "; the networks\r\n"
                                      "DOMAIN------>fidonet 2 NODELIST\r\n"
                                      "DOMAIN------>othernet 2 OTHER.LST\r\n");
    // The date in the first line matters: 2 May 2014 becomes the default serial 2014050200 that
    // the zone test expects. Node 2 stands here twice, and no expected output holds the host of
    // the second line, so the first one counts. Node 8 has a phone number and no Internet flag: it
    // gives no record, no binkd line and no note. A change to one of these lines has to be carried
    // into network_notes, network_records and the binkd lines.
    write_file(dir.at("NODELIST.122"),
               ";A FidoNet Nodelist for Friday, May 2, 2014 -- Day number 122 : 00000\r\n"
               ";S a comment\r\n"
               "Zone,2,Europe,Somewhere,Zone_Sysop,-Unpublished-,300,CM\r\n"
               "Host,5020,Moscow,Moscow,Net_Host,-Unpublished-,300,CM,INA:fido.example.net,IBN\r\n"
               ",1,One,Moscow,S1,-Unpublished-,300,INA:192.0.2.123,INA:[2001:0DB8:F1D0::2:5020:9999],IBN\r\n"
               ",2,Two,Moscow,S2,-Unpublished-,300,INA:fido.example.net,IBN,IFC:fido.example.com:12345\r\n"
               ",3,fido3.example.net,Moscow,S3,-Unpublished-,300,CM,IBN\r\n"
               ",4,Own,Moscow,S4,-Unpublished-,300,IBN:f4.n5020.z2.binkp.net\r\n"
               ",5,evil.example.;$INCLUDE /etc/shadow,Moscow,S5,-Unpublished-,300,IBN\r\n"
               ",6,Six,Moscow,S6,-Unpublished-,300,INA:a b,IBN:x\"y,IBN:" +
                   std::string(150, 'l') +
                   ".example\r\n"
                   ",7,Seven,Moscow,S7,-Unpublished-,300,IBN:ok.example\x01.net,ITN:192.0.2.7:2323\r\n"
                   ",8,Phone,Moscow,S8,7-095-555-0100,33600,CM,V34\r\n"
                   ",2,Repeat,Moscow,Dropped,-Unpublished-,300,IBN:repeat.example.net\r\n"
                   "\x1a");
    // The Zone and Host lines stop after the name, so the JSON test sees absent fields come out as
    // empty strings. The last line is 2:5020/1 again, as in fidonet, which makes the two domains
    // compete for one name in the zone.
    write_file(dir.at("OTHER.LST"),
               "Zone,2,Other\r\nHost,5020,Other_Host\r\n,1,Same_Name,Place,Sysop,-,300,IBN:other.example\r\n");
}

// The notes that the network's lines give, in the order of the lines.
const std::string network_notes =
    prefix + "2:5020/4@fidonet: left out of the zone: a flag names it by its own DDN name\n" + prefix +
    "2:5020/5@fidonet: system name evil.example.;$INCLUDE /etc/shadow left out: a host name that holds ';'\n" + prefix +
    "2:5020/6@fidonet: INA:a b left out: a host name that holds a blank\n" + prefix +
    "2:5020/6@fidonet: IBN:x\"y left out: a host name that holds '\"'\n" + prefix +
    "2:5020/6@fidonet: IBN:" + std::string(150, 'l') +
    ".example left out: a host name with a label of more than 63 characters\n" + prefix +
    "2:5020/7@fidonet: IBN:ok.example\\x01.net left out: a host name that holds a control byte (\\x01)\n";

// The same notes without the one that only the zone gives.
std::string flag_notes()
{
    // Cuts up to and including the first newline, so the note on node 4 has to stay the first in
    // network_notes. The binkd output does not name nodes by their DDN name, so there node 4 gets
    // a line like the others and the note has no place.
    std::string notes = network_notes;
    notes.erase(0, notes.find('\n') + 1);
    return notes;
}

// This comment line opens the zone in both forms, before $ORIGIN in a whole zone and directly
// before the first record with --records-only.
const std::string zone_head = "; The DNS Distributed Nodelist (FTS-5004), written by talvern-export\n";

// Owner names have no final dot and are read relative to $ORIGIN, so the text does not depend on
// the root. Hosts taken from the lists end in a dot; without it a server would append the root to
// them. Node 1 has bare addresses, so its SRV record points at its own name, which holds the A and
// AAAA records. Node 2 has a port of its own for IFC, 12345, and gets SRV records for both
// protocols beside its CNAME; nodes 0 and 3, with plain IBN, get the CNAME alone.
const std::string network_records = "f0.n5020.z2\tIN\tCNAME\tfido.example.net.\n"
                                    "_binkp._tcp.f1.n5020.z2\tIN\tSRV\t0 1 24554 f1.n5020.z2\n"
                                    "f1.n5020.z2\tIN\tA\t192.0.2.123\n"
                                    "f1.n5020.z2\tIN\tAAAA\t2001:0DB8:F1D0::2:5020:9999\n"
                                    "_binkp._tcp.f2.n5020.z2\tIN\tSRV\t0 1 24554 fido.example.net.\n"
                                    "_ifcico._tcp.f2.n5020.z2\tIN\tSRV\t0 1 12345 fido.example.com.\n"
                                    "_ifcico._tcp.f2.n5020.z2\tIN\tSRV\t0 1 12345 fido.example.net.\n"
                                    "f2.n5020.z2\tIN\tCNAME\tfido.example.net.\n"
                                    "f3.n5020.z2\tIN\tCNAME\tfido3.example.net.\n";

}  // namespace

// The folder is empty, without even a TALVERN.CFG. A run that read the configuration before it had
// checked its arguments would complain about the missing file, and the comparison would fail.
TEST(Export, RefusesBadUsage)
{
    scratch_dir dir;
    // Several cases sit just past a limit: 4294967296 is one more than 32 bits hold, and 86401 one
    // more than the longest wait. '--d' is ambiguous because --ddn, --domain and --directory all
    // begin with it, so a new option can change what an abbreviation means. The name server with
    // an escape byte is expected back as the text \x1b, which keeps the raw byte off the terminal.
    struct {
        std::vector<std::string> arguments;
        std::string complaint;
    } const cases[] = {
        {{}, "one of --ddn, --json and --binkd is needed"},
        {{"--domain", "fidonet"}, "one of --ddn, --json and --binkd is needed"},
        {{"--json", "--binkd"}, "only one of --ddn, --json and --binkd may be given"},
        {{"--ddn", "a.example", "--json"}, "only one of --ddn, --json and --binkd may be given"},
        {{"--json", "--records-only"}, "--records-only goes with --ddn only"},
        {{"--binkd", "--ns", "ns.example"}, "--ns goes with --ddn only"},
        {{"--json", "--serial", "1"}, "--serial goes with --ddn only"},
        {{"--ddn", "a b"}, "the root 'a b' is not a host name: a host name that holds a blank"},
        {{"--ddn", ""}, "the root '' is not a host name: an empty host name"},
        {{"--ddn", "x;$INCLUDE"}, "the root 'x;$INCLUDE' is not a host name: a host name that holds ';'"},
        {{"--ddn", "a.example", "--ns", "ns\x1b.example"},
         "the name server 'ns\\x1b.example' is not a host name: a host name that holds a control byte (\\x1b)"},
        {{"--ddn", "a.example", "--hostmaster", "a.b@example.net"},
         "--hostmaster takes a mailbox without a '.' before its '@', not 'a.b@example.net'"},
        {{"--ddn", "a.example", "--serial", "0"}, "--serial takes a number within 1 to 4294967295, not '0'"},
        {{"--ddn", "a.example", "--serial", "4294967296"},
         "--serial takes a number within 1 to 4294967295, not '4294967296'"},
        {{"--ddn", "a.example", "--serial", "12a"}, "--serial takes a number within 1 to 4294967295, not '12a'"},
        {{"--json", "--domain", "a b"}, "--domain takes a domain name, not 'a b'"},
        {{"--json", "extra"}, "unexpected argument 'extra' (talvern-export takes options only)"},
        {{"--frobnicate"}, "unknown option '--frobnicate'"},
        {{"--json=1"}, "option '--json' takes no value"},
        {{"-x"}, "unknown option '-x'"},
        {{"--d", "x"}, "ambiguous option '--d'"},
        {{"--ddn"}, "option '--ddn' needs a value"},
        {{"--json", "-o"}, "option '-o' needs a value"},
        {{"--json", "-o", ""}, "option '-o' needs a file name"},
        {{"--json", "--wait", "soon"}, "--wait takes a count of seconds up to 86400, not 'soon'"},
        {{"--json", "--wait", "86401"}, "--wait takes a count of seconds up to 86400, not '86401'"},
    };
    // The error text is compared whole, so a second complaint or a missing hint fails as well. The
    // trace names the arguments, since the cases share the same three checks.
    for (const auto& c : cases) {
        SCOPED_TRACE(joined(c.arguments));
        const run_outcome run = export_in(dir.path, c.arguments);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.errors, prefix + c.complaint + "\n" + try_help);
        EXPECT_EQ(run.exit_code, 2);
    }
}

TEST(Export, HelpAndVersion)
{
    scratch_dir dir;
    // The expected help is taken from print_export_usage itself, so its wording may change freely.
    // The search below then makes sure that the options listed there are still mentioned.
    const std::string help = said_by(print_export_usage);
    for (const char* option :
         {"--ddn ROOT", "--records-only", "--ns NAME", "--hostmaster MAIL", "--serial N", "--json", "--binkd",
          "--domain NAME", "-o, --output FILE", "-C, --directory DIR", "-h, --help", "-V, --version", "Exit status"}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
    const std::string version = std::string("talvern-export (Talvern) ") + talvern_version + "\n";
    // The last case holds a stray 'extra', which is refused as an unexpected argument in
    // RefusesBadUsage. With --help before it the run prints the help and ends with 0.
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"--json", "--help", "extra"}}) {
        SCOPED_TRACE(joined(arguments));
        const run_outcome run = export_in(dir.path, arguments);
        EXPECT_EQ(run.output, help);
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(run.exit_code, 0);
    }
    const run_outcome run = export_in(dir.path, {"-V"});
    EXPECT_EQ(run.output, version);
    EXPECT_EQ(run.exit_code, 0);
}

TEST(Export, TheZoneOfANetwork)
{
    scratch_dir dir;
    lay_out_network(dir);
    // A DDN name has no place for the domain: 2:5020/1 is f1.n5020.z2 in both networks. The node
    // of the domain configured first keeps the name, and the later one is left out with this note.
    const std::string other_note =
        prefix + "2:5020/1@othernet: left out of the zone: another domain's node has the name f1.n5020.z2\n";
    // The root has a final dot here and none in the next run; both must give the same $ORIGIN
    // line. With no further option the SOA takes localhost as name server, hostmaster under the
    // root as mailbox, and the date of the list followed by 00 as serial.
    const run_outcome whole = export_in(dir.path, {"--ddn", "ddn.example.net."});
    EXPECT_EQ(whole.output,
              zone_head +
                  "$ORIGIN ddn.example.net.\n"
                  "$TTL 86400\n"
                  "@\tIN\tSOA\tlocalhost. hostmaster.ddn.example.net. 2014050200 10800 3600 1209600 3600\n"
                  "@\tIN\tNS\tlocalhost.\n" +
                  network_records);
    EXPECT_EQ(whole.errors, network_notes + other_note);
    EXPECT_EQ(whole.exit_code, 0);

    // FidoNet.org has to select fidonet, whatever the case of the letters and despite the part
    // after the dot. The first --ns is also the server in the SOA record, and both get an NS line.
    // The '@' of the mailbox turns into a dot, which is why a dot before the '@' is refused as bad
    // usage: the two could not be told apart. With othernet not chosen, its note is gone too.
    const run_outcome chosen =
        export_in(dir.path, {"--ddn", "ddn.example.net", "--ns", "ns1.example.org", "--ns", "ns2.example.org.",
                             "--hostmaster", "zc@example.org", "--serial", "2014050203", "--domain", "FidoNet.org"});
    EXPECT_EQ(chosen.output, zone_head +
                                 "$ORIGIN ddn.example.net.\n"
                                 "$TTL 86400\n"
                                 "@\tIN\tSOA\tns1.example.org. zc.example.org. 2014050203 10800 3600 1209600 3600\n"
                                 "@\tIN\tNS\tns1.example.org.\n"
                                 "@\tIN\tNS\tns2.example.org.\n" +
                                 network_records);
    EXPECT_EQ(chosen.errors, network_notes);
    EXPECT_EQ(chosen.exit_code, 0);

    // With othernet alone nothing else claims f1.n5020.z2, so the node left out of the whole zone
    // now gets its record. Neither $ORIGIN, $TTL, SOA nor NS may appear.
    const run_outcome records = export_in(dir.path, {"--ddn", "x.example", "--records-only", "--domain", "othernet"});
    EXPECT_EQ(records.output, zone_head + "f1.n5020.z2\tIN\tCNAME\tother.example.\n");
    // the flags of the domain not asked for are not read
    EXPECT_EQ(records.errors, "");
    EXPECT_EQ(records.exit_code, 0);
}

TEST(Export, JsonAndBinkdLines)
{
    scratch_dir dir;
    lay_out_network(dir);
    // Addresses here carry their domain, so both nodes 2:5020/1 have a line. The two addresses of
    // the first are joined by ';'. Nodes 5, 6 and 7 lose their host names to the refusals in the
    // notes and get no line at all.
    const run_outcome binkd = export_in(dir.path, {"--binkd"});
    EXPECT_EQ(binkd.output, "node 2:5020/0@fidonet fido.example.net\n"
                            "node 2:5020/1@fidonet 192.0.2.123;[2001:0DB8:F1D0::2:5020:9999]\n"
                            "node 2:5020/2@fidonet fido.example.net\n"
                            "node 2:5020/3@fidonet fido3.example.net\n"
                            "node 2:5020/4@fidonet f4.n5020.z2.binkp.net\n"
                            "node 2:5020/1@othernet other.example\n");
    EXPECT_EQ(binkd.errors, flag_notes());
    EXPECT_EQ(binkd.exit_code, 0);

    // Unlike the binkd output, JSON also lists nodes that cannot be reached over the Internet,
    // with an empty connect. The field number is the text of the list, while node is the number
    // worked out from it: the Host line has "5020" in the first and 0 in the second. Lines are
    // counted from 1.
    const run_outcome json = export_in(dir.path, {"--json", "--domain", "othernet"});
    EXPECT_EQ(json.output,
              "{\"nodes\":[\n"
              "{\"address\":\"2:2/0@othernet\",\"zone\":2,\"net\":2,\"node\":0,\"domain\":\"othernet\","
              "\"keyword\":\"Zone\",\"number\":\"2\",\"system\":\"Other\",\"location\":\"\",\"sysop\":\"\","
              "\"phone\":\"\",\"speed\":\"\",\"flags\":[],\"connect\":[],\"list\":\"OTHER.LST\",\"line\":1},\n"
              "{\"address\":\"2:5020/0@othernet\",\"zone\":2,\"net\":5020,\"node\":0,\"domain\":\"othernet\","
              "\"keyword\":\"Host\",\"number\":\"5020\",\"system\":\"Other_Host\",\"location\":\"\",\"sysop\":\"\","
              "\"phone\":\"\",\"speed\":\"\",\"flags\":[],\"connect\":[],\"list\":\"OTHER.LST\",\"line\":2},\n"
              "{\"address\":\"2:5020/1@othernet\",\"zone\":2,\"net\":5020,\"node\":1,\"domain\":\"othernet\","
              "\"keyword\":\"\",\"number\":\"1\",\"system\":\"Same_Name\",\"location\":\"Place\",\"sysop\":\"Sysop\","
              "\"phone\":\"-\",\"speed\":\"300\",\"flags\":[\"IBN:other.example\"],"
              "\"connect\":[{\"protocol\":\"binkp\",\"host\":\"other.example\",\"port\":24554}],"
              "\"list\":\"OTHER.LST\",\"line\":3}\n"
              "]}\n");
    EXPECT_EQ(json.exit_code, 0);
}

// talvern -q leaves the console quiet, and a program that runs both
// in-process may run talvern-export next: its output, which has no quiet
// mode, must still go out whole.
TEST(Export, WritesWhereAQuietRunLeftTheConsoleQuiet)
{
    scratch_dir dir;
    lay_out_network(dir);
    const run_outcome loud = export_in(dir.path, {"--binkd"});
    // The quiet setting belongs to the process, so it acts on the next in-process run. It is put
    // back before the checks, so that a failure here does not mute the tests that follow.
    set_console_quiet(true);
    const run_outcome quiet = export_in(dir.path, {"--binkd"});
    set_console_quiet(false);
    // Without this check two empty outputs would compare equal, and the test would pass with
    // nothing written.
    EXPECT_NE(loud.output, "");
    EXPECT_EQ(quiet.output, loud.output);
    EXPECT_EQ(quiet.errors, loud.errors);
    EXPECT_EQ(quiet.exit_code, 0);
}

// Bytes that form valid UTF-8 are kept, others are read as code page 437 and written as UTF-8. The
// cut sequence shows it: after the 'a', e2 82 is a euro sign without its third byte, so each byte
// is converted by itself, e2 to ce 93 (a capital gamma) and 82 to c3 a9 (an e with acute accent).
TEST(Export, JsonStringsAreValidUtf8WhateverTheListsBytes)
{
    struct {
        const char* id;
        // A std::string rather than a C string, because the last case holds a zero byte: it is
        // built with its length of 8, and as a plain literal it would end before the 'z'.
        std::string bytes;
        std::string json;
    } const cases[] = {
        {"ASCII", "Moscow", "\"Moscow\""},
        {"valid UTF-8 kept", "Malm\xc3\xb6 \xe2\x82\xac \xf0\x9f\x98\x80",
         "\"Malm\xc3\xb6 \xe2\x82\xac \xf0\x9f\x98\x80\""},
        {"code page 437", "Malm\x94 \x8e\x84", "\"Malm\xc3\xb6 \xc3\x84\xc3\xa4\""},
        {"code page 437 box and block", "\xb0\xdb\xff", "\"\xe2\x96\x91\xe2\x96\x88\xc2\xa0\""},
        {"an overlong form is not UTF-8", "\xc0\xaf", "\"\xe2\x94\x94\xc2\xbb\""},
        {"a surrogate is not UTF-8", "\xed\xa0\x80", "\"\xcf\x86\xc3\xa1\xc3\x87\""},
        {"a cut sequence is not UTF-8", "a\xe2\x82", "\"a\xce\x93\xc3\xa9\""},
        {"quotes and backslashes", "a\"b\\c", "\"a\\\"b\\\\c\""},
        {"control characters", std::string("\x01\t\n\r\x1b\x7f\0z", 8), "\"\\u0001\\t\\n\\r\\u001b\\u007f\\u0000z\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(json_string(c.bytes), c.json);
        // Checks the result by itself too, so an expected text that was mistyped into invalid
        // UTF-8 cannot pass.
        EXPECT_TRUE(is_valid_utf8(json_string(c.bytes)));
    }
}

// The steps build on one another. The zone written first is kept in a variable, and after the
// later refusals the file must still equal it byte for byte. The lists are changed on the way, so
// a new step has to mind what state the one before left.
TEST(Export, WritesAFileWholeAndKeepsTheOldOneOnARefusal)
{
    scratch_dir dir;
    lay_out_network(dir);
    write_file(dir.at("ddn.zone"), "old zone\n");
    const run_outcome written = export_in(dir.path, {"--ddn", "ddn.example.net", "-o", "ddn.zone", "--serial", "7"});
    EXPECT_EQ(written.output, "");
    EXPECT_EQ(written.exit_code, 0);
    const std::string zone = read_file(dir.at("ddn.zone"));
    EXPECT_EQ(zone.substr(0, zone_head.size()), zone_head);
    EXPECT_NE(zone.find("hostmaster.ddn.example.net. 7 10800"), std::string::npos);
    // The exact list of names also shows that a finished run leaves no temporary or lock file
    // beside its output.
    EXPECT_EQ(directory_names(dir.path),
              (std::vector<std::string>{"NODELIST.122", "OTHER.LST", "TALVERN.CFG", "ddn.zone"}));

    // a list gone: nothing written, the old file kept
    std::filesystem::remove(dir.at("OTHER.LST"));
    // One list that cannot be opened stops the whole export, although fidonet's list is still
    // readable. The errors hold no notes on fidonet's flags, which shows that the run gives up
    // before it gets to them.
    const run_outcome refused = export_in(dir.path, {"--ddn", "ddn.example.net", "-o", "ddn.zone"});
    EXPECT_EQ(refused.output, "");
    EXPECT_EQ(refused.errors,
              prefix + "OTHER.LST: the node list cannot be opened now\n" + prefix + "nothing written\n");
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(read_file(dir.at("ddn.zone")), zone);

    // a domain that no statement names, and a line that talvern refuses
    write_file(dir.at("OTHER.LST"), ",1,A\r\n,0,Bad\r\n");
    const run_outcome unknown = export_in(dir.path, {"--json", "--domain", "nonet", "-o", "ddn.zone"});
    EXPECT_EQ(unknown.errors,
              prefix + "OTHER.LST line 2: talvern would refuse this line now; the rest of the list is not read\n" +
                  prefix + "no DOMAIN statement of TALVERN.CFG names the domain nonet\n" + prefix +
                  "nothing written\n");
    EXPECT_EQ(unknown.exit_code, 1);
    EXPECT_EQ(read_file(dir.at("ddn.zone")), zone);

    // an output that is a folder
    std::filesystem::create_directory(dir.at("folder"));
    // Makes the list readable again, so that the folder given as output is the one thing left to
    // refuse.
    write_file(dir.at("OTHER.LST"), ",1,A\r\n");
    const run_outcome folder = export_in(dir.path, {"--binkd", "-o", "folder"});
    EXPECT_EQ(folder.exit_code, 1);
    EXPECT_NE(folder.errors.find(prefix + "folder: cannot write it"), std::string::npos) << folder.errors;
    EXPECT_TRUE(std::filesystem::is_directory(dir.at("folder")));

    // a folder that another run holds, not waited for: nothing written
    {
        // A flock lock belongs to the open file description, not to the process. The run opens the
        // folder anew and so meets this lock as it would another program's, even though both are
        // in the same process. With --wait 0 it has to give up at once.
        const int held = ::open(dir.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
        const run_outcome busy = export_in(dir.path, {"--ddn", "ddn.example.net", "-o", "ddn.zone", "--wait", "0"});
        ::close(held);
        // after the notes on the network's hostile lines, the refusal
        const std::string refusal = prefix + "ddn.zone: another run holds the lock of its folder; the old file is kept\n";
        // The subtraction in the next check is unsigned: with a shorter error text it would wrap
        // round and substr would throw, so the test stops here first.
        ASSERT_GE(busy.errors.size(), refusal.size());
        EXPECT_EQ(busy.errors.substr(busy.errors.size() - refusal.size()), refusal);
        EXPECT_EQ(busy.exit_code, 1);
        EXPECT_EQ(read_file(dir.at("ddn.zone")), zone);
    }

    // no configuration
    scratch_dir empty;
    // A configuration that cannot be opened ends with 2, as bad usage does, where a list that
    // cannot be opened ends with 1.
    const run_outcome none = export_in(empty.path, {"--json"});
    EXPECT_EQ(none.errors, prefix + "TALVERN.CFG: cannot open the configuration: No such file or directory\n");
    EXPECT_EQ(none.exit_code, 2);
}

// Starts the built binary, which shows what the in-process runs cannot: the real streams, the exit
// code of the process, and -C changing the folder. The network therefore lies one level down, in
// net, and the program is started from above it.
TEST(ExportProgram, StreamsExitCodesAndTheFolder)
{
    scratch_dir dir;
    std::filesystem::create_directory(dir.at("net"));
    scratch_dir inner;
    lay_out_network(inner);
    // lay_out_network writes to the top of a scratch folder, so the files are made in a second one
    // and copied into net.
    for (const char* name : {"TALVERN.CFG", "NODELIST.122", "OTHER.LST"}) {
        write_file(dir.at(std::string("net/") + name), read_file(inner.at(name)));
    }
    // The output name is relative to the folder given with -C, so z has to appear as net/z.
    const run_outcome zone =
        run_program(TALVERN_EXPORT_BINARY, {"-C", "net", "--ddn", "ddn.example.net", "-o", "z"}, dir.path);
    EXPECT_EQ(zone.exit_code, 0) << zone.errors;
    EXPECT_EQ(zone.output, "");
    EXPECT_TRUE(file_exists(dir.at("net/z")));
    const run_outcome binkd =
        run_program(TALVERN_EXPORT_BINARY, {"--directory=net", "--binkd", "--domain", "othernet"}, dir.path);
    EXPECT_EQ(binkd.output, "node 2:5020/1@othernet other.example\n");
    EXPECT_EQ(binkd.exit_code, 0);
    const run_outcome missing = run_program(TALVERN_EXPORT_BINARY, {"-C", "nowhere", "--json"}, dir.path);
    EXPECT_EQ(missing.errors, prefix + "cannot enter directory nowhere: No such file or directory\n");
    EXPECT_EQ(missing.exit_code, 2);
    const run_outcome usage = run_program(TALVERN_EXPORT_BINARY, {"--bogus"}, dir.path);
    EXPECT_EQ(usage.errors, prefix + "unknown option '--bogus'\n" + try_help);
    EXPECT_EQ(usage.exit_code, 2);
    // A write to /dev/full fails as on a full disk. The export must report that by its exit code
    // and not end with 0 after losing its output. Systems without that device skip the check.
    if (file_exists("/dev/full")) {
        const std::string command =
            "cd '" + dir.path + "/net' && '" TALVERN_EXPORT_BINARY "' --json >/dev/full 2>/dev/null";
        // The redirection needs a shell, hence std::system. What it returns is a wait status, so
        // the exit code may be taken from it only after WIFEXITED.
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
    }
}

namespace {

// Gives the path whether or not the file is there; the two tests that use the list look for it
// first and are skipped without it.
std::string shared_list_2014() { return std::string(TALVERN_SHARED_DATA) + "/fidonet-2014-122/NODELIST.122"; }

// The 2014 list as fidonet, and a small list of zone 99 as testnet with an
// IPv6 node (the 2014 list has none) and a hostile one.
void lay_out_2014(const scratch_dir& dir)
{
    write_file(dir.at("NODELIST.122"), read_file(shared_list_2014()));
    // Node 2 must not reach the zone: a ';' starts a comment in a zone file and $INCLUDE is a
    // directive, so its system name would be more than a name there.
    write_file(dir.at("TEST.LST"), "Zone,99,Test_Zone,Here,Zone_Sysop,-,300,CM\r\n"
                                   ",1,Six,Here,Sysop,-,300,INA:[2001:db8::1],IBN\r\n"
                                   ",2,x.example.;$INCLUDE_/etc/shadow,Here,Sysop,-,300,IBN\r\n");
    write_file(dir.at("TALVERN.CFG"), "DOMAIN------>fidonet 1 NODELIST\r\nDOMAIN------>testnet 99 TEST.LST\r\n");
}

// Searches fixed folders, the sbin ones among them, since the PATH of an ordinary user may lack
// those. The first match wins. An empty string means not installed, which the callers turn into a
// skipped test or a skipped step. The full path is needed later, because posix_spawn does not
// search PATH.
std::string found_program(const char* name)
{
    for (const char* folder : {"/usr/bin/", "/usr/sbin/", "/usr/local/bin/", "/usr/local/sbin/"}) {
        const std::string path = std::string(folder) + name;
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return std::string();
}

// A port on 127.0.0.1 that is free for UDP and TCP just now.
int free_port()
{
    // Binding to port 0 lets the kernel choose a free TCP port, and getsockname writes its number
    // into address. The UDP bind then asks for that same number, as a DNS server listens on both.
    // If UDP has it taken, both sockets are closed and another port is tried; after 20 failures
    // the result is 0, which the caller checks.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int tcp = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (tcp < 0 || ::bind(tcp, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(tcp, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            if (tcp >= 0) ::close(tcp);
            continue;
        }
        // The TCP socket stays open during this check, so the number cannot go to another program
        // between the two binds.
        const int udp = ::socket(AF_INET, SOCK_DGRAM, 0);
        const bool udp_free = udp >= 0 && ::bind(udp, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (udp >= 0) ::close(udp);
        ::close(tcp);
        if (udp_free) return ntohs(address.sin_port);
    }
    return 0;
}

// knotd, started in the foreground; stopped (SIGTERM, then waited for) when
// the test ends.
struct knot_server {
    // Stays -1 until posix_spawn fills it in. The test for more than 0 matters: kill with -1 would
    // signal each process the user may signal.
    pid_t pid = -1;
    ~knot_server()
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            // Waiting after the signal keeps a zombie from staying behind and makes sure that
            // knotd has stopped using its files when the destructor returns.
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
    }
};

}  // namespace

TEST(ExportDns, TheZoneOf2014ServedByKnotDns)
{
    if (!file_exists(shared_list_2014())) GTEST_SKIP() << shared_list_2014() << " is not present";
    // The three programs come from separate packages, so each is looked for, and the test is
    // skipped if one is missing.
    const std::string knotd = found_program("knotd");
    const std::string kdig = found_program("kdig");
    const std::string kzonecheck = found_program("kzonecheck");
    if (knotd.empty() || kdig.empty() || kzonecheck.empty()) {
        GTEST_SKIP() << "Knot DNS is not installed (knotd from knot, kdig from knot-dnsutils, kzonecheck from "
                        "knot-dnssecutils): run tools/install-deps to have this test serve the exported zone";
    }
    scratch_dir dir;
    lay_out_2014(dir);
    const run_outcome exported =
        run_program(TALVERN_EXPORT_BINARY, {"--ddn", "ddn.example.net", "-o", "ddn.zone"}, dir.path);
    ASSERT_EQ(exported.exit_code, 0) << exported.errors;
    // The exit code is 0 all the same: a refused name costs a note and the node's records, not the
    // export.
    EXPECT_NE(exported.errors.find(prefix + "99:99/2@testnet: system name x.example.;$INCLUDE_/etc/shadow left out: "
                                            "a host name that holds ';'\n"),
              std::string::npos)
        << exported.errors;

    // the server's own checker
    const run_outcome checked = run_program(kzonecheck, {"-o", "ddn.example.net", "ddn.zone"}, dir.path);
    EXPECT_EQ(checked.exit_code, 0) << checked.output << checked.errors;
    // the records alone, included in a zone of one's own
    const run_outcome records = run_program(
        TALVERN_EXPORT_BINARY, {"--ddn", "ddn.example.net", "--records-only", "-o", "ddn.records"}, dir.path);
    ASSERT_EQ(records.exit_code, 0) << records.errors;
    // The zone that includes these lines brings its own SOA and origin. A second SOA would make it
    // invalid, and an $ORIGIN among the records would move the names that follow.
    const std::string record_lines = read_file(dir.at("ddn.records"));
    EXPECT_EQ(record_lines.find("SOA"), std::string::npos);
    EXPECT_EQ(record_lines.find("$ORIGIN"), std::string::npos);
    EXPECT_NE(record_lines.find("f111.n201.z2\tIN\tCNAME\tbejo.dyndns.org.\n"), std::string::npos);
    write_file(dir.at("own.zone"), "$ORIGIN ddn.example.net.\n$TTL 3600\n"
                                   "@ IN SOA ns1.example.org. hostmaster.example.org. 1 7200 3600 604800 3600\n"
                                   "@ IN NS ns1.example.org.\n"
                                   "$INCLUDE " +
                                       dir.at("ddn.records") + "\n");
    const run_outcome included = run_program(kzonecheck, {"-o", "ddn.example.net", "own.zone"}, dir.path);
    EXPECT_EQ(included.exit_code, 0) << included.output << included.errors;
    // and BIND's, where it is installed (bind9-utils), on the zone's own names only
    const std::string named_checkzone = found_program("named-checkzone");
    if (!named_checkzone.empty()) {
        // With -i local the checker does not look up hosts outside the zone, so the result does
        // not depend on the network. The serial in its output is the default one, from the date of
        // the list.
        const run_outcome bind = run_program(named_checkzone, {"-i", "local", "ddn.example.net", "ddn.zone"}, dir.path);
        EXPECT_EQ(bind.exit_code, 0) << bind.output << bind.errors;
        EXPECT_NE(bind.output.find("loaded serial 2014050200\nOK\n"), std::string::npos) << bind.output;
    }

    const int port = free_port();
    ASSERT_NE(port, 0);
    std::filesystem::create_directory(dir.at("knot"));
    write_file(dir.at("knot.conf"), "server:\n"
                                    "    rundir: \"" +
                                        dir.at("knot") +
                                        "\"\n"
                                        "    listen: 127.0.0.1@" +
                                        std::to_string(port) +
                                        "\n"
                                        "database:\n"
                                        "    storage: \"" +
                                        dir.at("knot") +
                                        "\"\n"
                                        "zone:\n"
                                        "  - domain: ddn.example.net\n"
                                        "    file: \"" +
                                        dir.at("ddn.zone") +
                                        "\"\n"
                                        "    semantic-checks: on\n"
                                        "    zonefile-sync: -1\n"
                                        "    journal-content: none\n"
                                        "log:\n"
                                        "  - target: stderr\n"
                                        "    any: info\n");
    // Declared after dir, so it is destroyed before it: knotd is stopped while its folder still
    // exists. This also holds when an ASSERT leaves the test early.
    knot_server server;
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string log = dir.at("knot.log");
        // The actions run in the order they are added. Output is opened on the log first and then
        // copied to the error stream; the other way round, the error stream, where knot.conf sends
        // the log, would still be that of the test.
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const std::string config = dir.at("knot.conf");
        // posix_spawn takes pointers to non-const char and reads up to the null pointer, hence the
        // casts and the nullptr at the end. The strings live in knotd and config, which outlast
        // the call.
        std::vector<char*> argv = {const_cast<char*>(knotd.c_str()), const_cast<char*>("-c"),
                                   const_cast<char*>(config.c_str()), nullptr};
        ASSERT_EQ(posix_spawn(&server.pid, knotd.c_str(), &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
    }
    const std::string at = "@127.0.0.1";
    const std::string on = "-p" + std::to_string(port);
    // Returns kdig's full output, header included, because the callers look for the status.
    // Without retries and with a limit of two seconds a question to a silent server ends soon.
    auto ask = [&](const std::string& name, const char* type) {
        return run_program(kdig, {at, on, "+retry=0", "+timeout=2", name + ".ddn.example.net", type}, dir.path).output;
    };
    // the server answers once it has loaded the zone
    bool ready = false;
    // Polls, as knotd gives no sign to the test when it is ready. The name asked for is in the
    // zone, so NOERROR means that the zone is loaded and not merely that the port is open. The
    // pauses add up to 10 seconds over 100 rounds, plus the time the questions take. On failure
    // the server's log is printed.
    for (int wait = 0; wait < 100 && !ready; ++wait) {
        ready = ask("f111.n201.z2", "CNAME").find("status: NOERROR") != std::string::npos;
        if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(ready) << read_file(dir.at("knot.log"));

    // Asks with +short, which leaves the bare record data, so an answer can be compared whole.
    auto answer = [&](const std::string& name, const char* type) {
        return run_program(kdig, {at, on, "+retry=0", "+timeout=2", "+short", name + ".ddn.example.net", type},
                           dir.path)
            .output;
    };
    // INA:bejo.dyndns.org,IBN
    EXPECT_EQ(answer("f111.n201.z2", "CNAME"), "bejo.dyndns.org.\n");
    // IBN,INA:195.24.140.205
    EXPECT_EQ(answer("f50.n46.z2", "A"), "195.24.140.205\n");
    // INA:[2001:db8::1],IBN
    EXPECT_EQ(answer("f1.n99.z99", "AAAA"), "2001:db8::1\n");
    // IBN:200,IFC:199,INA:murphys.se
    EXPECT_EQ(answer("_binkp._tcp.f499.n201.z2", "SRV"), "0 1 200 murphys.se.\n");
    // The flags of this node give bare numbers, IBN:200 and IFC:199: these are ports, and the host
    // for both comes from INA.
    EXPECT_EQ(answer("_ifcico._tcp.f499.n201.z2", "SRV"), "0 1 199 murphys.se.\n");
    // the Zone 2 line: IBN without an address; 2:201/111's neighbour without Internet flags; the hostile one
    for (const char* name : {"f0.n2.z2", "f1.n201.z2", "f2.n99.z99"}) {
        SCOPED_TRACE(name);
        // Needs ask and not answer, since the short form would print nothing either way. NXDOMAIN
        // says that the name does not exist for any type; a name with records of another type
        // would give NOERROR with an empty answer.
        EXPECT_NE(ask(name, "A").find("status: NXDOMAIN"), std::string::npos);
    }
}

TEST(ExportJson, TheRealListOf2014ReadsAsJson)
{
    if (!file_exists(shared_list_2014())) GTEST_SKIP() << shared_list_2014() << " is not present";
    const std::string python = found_program("python3");
    if (python.empty()) GTEST_SKIP() << "python3 is not installed: it checks the JSON";
    scratch_dir dir;
    lay_out_2014(dir);
    // a list of both code pages, as real lists are: UTF-8 in one line, code page 437 in another
    write_file(dir.at("TEST.LST"), "Zone,99,Test_Zone,Here,Zone_Sysop,-,300,CM\r\n"
                                   ",1,Malm\xc3\xb6_BBS,Malm\xc3\xb6,Sysop,-,300,INA:[2001:db8::1],IBN\r\n"
                                   ",2,Malm\x94_BBS,\"Quoted\"\\Place\x1b[2J,Sysop,-,300,IBN:a\"b\r\n");
    // Both spellings of the same name must survive this one export: node 1 has it in UTF-8, node 2
    // in code page 437. Node 2 also carries quotes, a backslash and an escape byte in its
    // location, and a host name that has to be refused.
    const run_outcome exported = run_program(TALVERN_EXPORT_BINARY, {"--json", "-o", "nodes.json"}, dir.path);
    ASSERT_EQ(exported.exit_code, 0) << exported.errors;
    // Checks the syntax with a parser that shares no code with the exporter; the script further
    // down looks at the values.
    const run_outcome tool = run_program(python, {"-m", "json.tool", "nodes.json"}, dir.path);
    EXPECT_EQ(tool.exit_code, 0) << tool.errors;
    const std::string jq = found_program("jq");
    if (!jq.empty()) {
        // Counts the nodes that have a connection, over both domains. Of the small list only node
        // 1 is among the 1249, as the Zone line has no Internet flag and the host of node 2 is
        // refused.
        const run_outcome counted =
            run_program(jq, {"-e", "[.nodes[] | select(.connect != [])] | length", "nodes.json"}, dir.path);
        EXPECT_EQ(counted.exit_code, 0) << counted.errors;
        EXPECT_EQ(counted.output, "1249\n");
    }
    const run_outcome read =
        run_program(python,
                    {"-c", "import json\n"
                           "nodes = json.load(open('nodes.json', encoding='utf-8'))['nodes']\n"
                           "by = {n['address']: n for n in nodes}\n"
                           "print(len(nodes))\n"
                           "print(by['2:201/111@fidonet']['sysop'], by['2:201/111@fidonet']['flags'], "
                           "by['2:201/111@fidonet']['connect'])\n"
                           "print(by['99:99/1@testnet']['system'] == 'Malm\\u00f6_BBS', "
                           "by['99:99/2@testnet']['system'] == 'Malm\\u00f6_BBS')\n"
                           "print(by['99:99/2@testnet']['location'] == '\"Quoted\"\\\\Place\\x1b[2J', "
                           "by['99:99/2@testnet']['connect'])\n"},
                    dir.path);
    EXPECT_EQ(read.exit_code, 0) << read.errors;
    // 2690 counts the nodes of both domains, of which three are from the small list. The two True
    // on the next line say that UTF-8 and code page 437 gave the same name; the last line says
    // that the quoted location came back unchanged and that node 2 has no connection.
    EXPECT_EQ(read.output, "2690\n"
                           "Christer_Jonson ['V90C', 'CM', 'XX', 'INA:bejo.dyndns.org', 'IBN'] "
                           "[{'protocol': 'binkp', 'host': 'bejo.dyndns.org', 'port': 24554}]\n"
                           "True True\n"
                           "True []\n");
}
