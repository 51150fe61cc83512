// The DNS Distributed Nodelist: every example of FTS-5004 section 5 as a row,
// compared record by record; the nodes that are left out, and the hostile
// lines whose text must never reach a zone; the zone's head.
#include "export/ddn_zone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// "owner type data", sorted: a set of records is the same in any order.
std::vector<std::string> record_texts(const std::vector<ddn_record>& records)
{
    // The helper works on its own copy of the records as text, so the order in which
    // ddn_node_records appended them does not matter to a caller.
    std::vector<std::string> texts;
    for (const ddn_record& record : records) texts.push_back(record.owner + " " + record.type + " " + record.data);
    // Sorting drops nothing: a record produced twice stays twice and fails against a row that
    // lists it once.
    std::sort(texts.begin(), texts.end());
    return texts;
}

// Taken by value because the rows are const. Both sides of a comparison must be sorted, or a row
// written in reading order would fail against equal records.
std::vector<std::string> sorted(std::vector<std::string> texts)
{
    std::sort(texts.begin(), texts.end());
    return texts;
}

// The node 2:5020/9999 with these flags.
std::string line_with(const std::string& system, const std::string& flags)
{
    // The empty first field is the keyword of an ordinary node, and the flags begin at the eighth
    // field. Commas in `flags` simply add fields, but one in `system` would shift those after it.
    // The line names neither zone nor net, so the tests pass 2 and 5020 separately.
    return ",9999," + system + ",Moscow,Sysop,-Unpublished-,300," + flags;
}

// Ends with the type and a blank, so a row adds only priority, weight, port and target: "0 1 24554
// fido.example.net." is priority 0, weight 1, port 24554.
const std::string binkp = "_binkp._tcp.f9999.n5020.z2 SRV ";
const std::string ifcico = "_ifcico._tcp.f9999.n5020.z2 SRV ";
// Stops after the owner, because the node's own name takes CNAME, A or AAAA records and the row
// supplies the type.
const std::string node = "f9999.n5020.z2 ";

}  // namespace

TEST(DdnZone, EveryExampleOfTheStandard)
{
    struct {
        const char* flags;
        std::vector<std::string> records;
    } const cases[] = {
        {"INA:fido.example.net,IBN", {node + "CNAME fido.example.net."}},
        {"INA:192.0.2.123,INA:[2001:0DB8:F1D0::2:5020:9999],IBN",
         {binkp + "0 1 24554 f9999.n5020.z2", node + "A 192.0.2.123", node + "AAAA 2001:0DB8:F1D0::2:5020:9999"}},
        {"INA:fido.example.net,IBN:12345", {binkp + "0 1 12345 fido.example.net."}},
        {"INA:192.0.2.123,IBN:12345", {binkp + "0 1 12345 f9999.n5020.z2", node + "A 192.0.2.123"}},
        {"INA:fido.example.net,IBN,IBN:12345",
         {binkp + "0 1 24554 fido.example.net.", binkp + "0 1 12345 fido.example.net.",
          node + "CNAME fido.example.net."}},
        {"IBN:192.0.2.123,IBN:fido.example.net:12345",
         {binkp + "0 1 12345 fido.example.net.", binkp + "0 1 24554 f9999.n5020.z2", node + "A 192.0.2.123"}},
        {"INA:fido.example.net,IBN:fido.example.com,IFC:12345",
         {binkp + "0 1 24554 fido.example.net.", binkp + "0 1 24554 fido.example.com.",
          ifcico + "0 1 12345 fido.example.net.", node + "CNAME fido.example.net."}},
        {"INA:fido.example.net,IBN,IFC:fido.example.com:12345",
         {binkp + "0 1 24554 fido.example.net.", ifcico + "0 1 12345 fido.example.com.",
          ifcico + "0 1 12345 fido.example.net.", node + "CNAME fido.example.net."}},
        {"IBN:fido.example.net,IFC:fido.example.com:12345",
         {binkp + "0 1 24554 fido.example.net.", ifcico + "0 1 12345 fido.example.com.",
          node + "CNAME fido.example.net."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        internet_details details;
        read_internet_line(line_with("Example", c.flags), &details);
        // A fault here would mean that a flag of the standard was refused. The assertion ends the
        // whole test, so later rows do not run after a failure.
        ASSERT_TRUE(details.faults.empty());
        std::vector<ddn_record> records;
        ASSERT_EQ(ddn_node_records(details, 2, 5020, 9999, &records), ddn_outcome::published);
        EXPECT_EQ(record_texts(records), sorted(c.records));
    }
}

TEST(DdnZone, WhatTheRuleGivesBeyondTheExamples)
{
    struct {
        const char* system;
        const char* flags;
        // An empty list also stands for the outcome no_address, so such a row needs no field of
        // its own for it.
        std::vector<std::string> records;
    } const cases[] = {
        // the host name in the system name field, the last resort
        {"fido.example.net", "CM,IBN", {node + "CNAME fido.example.net."}},
        // a protocol without a service name counts for the node's name only
        {"x", "ITN:telnet.example.net", {node + "CNAME telnet.example.net."}},
        {"x", "ITN:telnet.example.net:2323", {}},
        // two addresses at the default port under the flag itself
        {"x",
         "IBN:192.0.2.1,IBN:192.0.2.2",
         {binkp + "0 1 24554 f9999.n5020.z2", node + "A 192.0.2.1", node + "A 192.0.2.2"}},
        {"x",
         "IBN:a.example,IBN:b.example",
         {binkp + "0 1 24554 a.example.", binkp + "0 1 24554 b.example.", node + "CNAME a.example."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.system) + " / " + c.flags);
        internet_details details;
        read_internet_line(line_with(c.system, c.flags), &details);
        std::vector<ddn_record> records;
        const ddn_outcome outcome = ddn_node_records(details, 2, 5020, 9999, &records);
        // Checked apart from the records, so that a node reported as published with nothing to
        // publish fails too.
        EXPECT_EQ(outcome, c.records.empty() ? ddn_outcome::no_address : ddn_outcome::published);
        EXPECT_EQ(record_texts(records), sorted(c.records));
    }
}

// Two stages can leave a node out. A malformed name is refused while the line is read and leaves a
// fault, after which the node has no address. A node's own DDN name is well formed and leaves no
// fault; it is recognised only by ddn_node_records, which is given the address, and case does not
// matter there.
TEST(DdnZone, NodesLeftOut)
{
    struct {
        const char* id;
        std::string system;
        std::string flags;
        ddn_outcome outcome;
        // Compared unsorted, so the faults must come in the order of the flags, as in the row with
        // three of them.
        std::vector<std::string> faults;
    } const cases[] = {
        {"no Internet flag", "x", "CM,XA", ddn_outcome::no_address, {}},
        {"a protocol without an address", "Capital_City", "CM,IBN", ddn_outcome::no_address, {}},
        {"its own DDN name in INA", "x", "INA:f9999.n5020.z2.binkp.net,IBN", ddn_outcome::own_address, {}},
        {"its own DDN name in the flag", "x", "IBN:F9999.N5020.Z2.example.org", ddn_outcome::own_address, {}},
        {"its own point's DDN name", "x", "IBN:p1.f9999.n5020.z2.example.org", ddn_outcome::own_address, {}},
        // hostile text: never a record, always a fault
        {"a system name that would include a file",
         "evil.example.;$INCLUDE /etc/shadow",
         "IBN",
         ddn_outcome::no_address,
         {"system name evil.example.;$INCLUDE /etc/shadow: a host name that holds ';'"}},
        {"a blank", "x", "INA:a b,IBN", ddn_outcome::no_address, {"INA:a b: a host name that holds a blank"}},
        {"a quote", "x", "IBN:x\"y", ddn_outcome::no_address, {"IBN:x\"y: a host name that holds '\"'"}},
        {"a label of 150 characters",
         "x",
         "IBN:" + std::string(150, 'l') + ".example",
         ddn_outcome::no_address,
         {"IBN:" + std::string(150, 'l') + ".example: a host name with a label of more than 63 characters"}},
        {"a control byte",
         "x",
         "IBN:a\nb.example",
         ddn_outcome::no_address,
         {"IBN:a\\x0ab.example: a host name that holds a control byte (\\x0a)"}},
        {"a zone file's own syntax",
         "x",
         "IBN:a.example;x,IBN:(a),IBN:@",
         ddn_outcome::no_address,
         {"IBN:a.example;x: a host name that holds ';'", "IBN:(a): a host name that holds '('",
          "IBN:@: a host name that holds '@'"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        internet_details details;
        read_internet_line(line_with(c.system, c.flags), &details);
        std::vector<std::string> faults;
        // Joined as flag and reason. The flag's text must already be in its shown form: the
        // newline in a\nb.example is expected as the four characters \x0a.
        for (const flag_fault& fault : details.faults) faults.push_back(fault.flag + ": " + fault.reason);
        EXPECT_EQ(faults, c.faults);
        std::vector<ddn_record> records;
        EXPECT_EQ(ddn_node_records(details, 2, 5020, 9999, &records), c.outcome);
        // Holds for both outcomes, own_address included: a node left out must not leave part of
        // its records behind.
        EXPECT_TRUE(records.empty());
    }
    // another node's DDN name is an ordinary host name
    EXPECT_FALSE(names_own_address("f9998.n5020.z2.binkp.net", 2, 5020, 9999));
    EXPECT_FALSE(names_own_address("f9999.n5020.z2", 2, 5020, 9999));  // no root after it
    // A single label is enough of a root.
    EXPECT_TRUE(names_own_address("f9999.n5020.z2.x", 2, 5020, 9999));
}

TEST(DdnZone, TheHeadOfTheZone)
{
    ddn_zone_head head;
    head.root = "ddn.example.net";
    head.serial = 2014050200;
    // The order counts: the first server is also the one named in the SOA record, and both get an
    // NS record.
    head.name_servers = {"ns1.example.net", "ns2.example.org"};
    // Names are given here without a final dot and the text adds it. Without it a zone file would
    // read ns1.example.net as ns1.example.net.ddn.example.net.
    head.hostmaster = "hostmaster.example.net";
    EXPECT_EQ(ddn_zone_head_text(head, false),
              "; The DNS Distributed Nodelist (FTS-5004), written by talvern-export\n"
              "$ORIGIN ddn.example.net.\n"
              "$TTL 86400\n"
              "@\tIN\tSOA\tns1.example.net. hostmaster.example.net. 2014050200 10800 3600 1209600 3600\n"
              "@\tIN\tNS\tns1.example.net.\n"
              "@\tIN\tNS\tns2.example.org.\n");
    // With true only the opening comment line remains: no origin, TTL, SOA or NS record.
    EXPECT_EQ(ddn_zone_head_text(head, true), "; The DNS Distributed Nodelist (FTS-5004), written by talvern-export\n");
    // The owner stays relative and the data is written as it stands, so a host name must already
    // carry its final dot when it is put in the record.
    EXPECT_EQ(ddn_record_line(ddn_record{"f1.n2.z3", "CNAME", "a.example."}), "f1.n2.z3\tIN\tCNAME\ta.example.\n");
}
