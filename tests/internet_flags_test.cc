// Internet connection details: the flags of FTS-5001 section 5.9 read into
// the ways to reach a system, every malformed flag left out with its reason,
// and the host name and address checks on their own.
#include "connect/internet_flags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> split_flags(const std::string& text)
{
    std::vector<std::string> flags;
    if (text.empty()) return flags;
    for (std::size_t start = 0;;) {
        const std::size_t comma = text.find(',', start);
        flags.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return flags;
}

std::vector<std::string> described_ways(const internet_details& details)
{
    std::vector<std::string> lines;
    for (const connection_way& way : connection_ways(details)) lines.push_back(describe_way(way));
    return lines;
}

std::vector<std::string> described_faults(const internet_details& details)
{
    std::vector<std::string> lines;
    for (const flag_fault& fault : details.faults) lines.push_back(fault.flag + ": " + fault.reason);
    return lines;
}

}  // namespace

TEST(InternetFlags, TheWaysThatTheFlagsGive)
{
    struct {
        const char* system;
        const char* flags;
        std::vector<std::string> ways;
    } const cases[] = {
        // no Internet flag at all
        {"Capital_City", "CM,XA,V34,MO", {}},
        // a protocol flag with no address anywhere: the protocol, nothing invented
        {"Capital_City", "CM,IBN", {"binkp, address unknown"}},
        {"Capital_City", "IBN:24555", {"binkp, address unknown"}},
        // address, port, address and port; a dotted quad; IPv6 in brackets
        {"x", "IBN:fido.example.net", {"binkp fido.example.net 24554"}},
        {"x", "IBN:fido.example.net:24555", {"binkp fido.example.net 24555"}},
        // a fully qualified name written with its final '.'
        {"x", "INA:fido.example.net.,IBN", {"binkp fido.example.net 24554"}},
        {"x", "IBN:192.0.2.123", {"binkp 192.0.2.123 24554"}},
        {"x", "IBN:192.0.2.123:2030", {"binkp 192.0.2.123 2030"}},
        {"x", "IBN:[2001:DB8:F1D0::2:5020:9999]", {"binkp 2001:DB8:F1D0::2:5020:9999 24554"}},
        {"x", "IBN:[2001:db8::1]:24555", {"binkp 2001:db8::1 24555"}},
        // INA: the address of every protocol flag that gives none, each at its default port
        {"x",
         "INA:fido.example.net,IFT,IVM,ITN,IFC,IBN",
         {"binkp fido.example.net 24554", "ifcico fido.example.net 60179", "telnet fido.example.net 23",
          "vmodem fido.example.net 3141", "ftp fido.example.net 21"}},
        {"x", "INA:fido.example.net,IBN:12345", {"binkp fido.example.net 12345"}},
        // multihomed: the flag repeated, or INA repeated (a repeat of one address dropped)
        {"x",
         "IBN:host1.example1.tld,IBN:host2.example2.tld",
         {"binkp host1.example1.tld 24554", "binkp host2.example2.tld 24554"}},
        {"x",
         "INA:host1.example1.tld,INA:host2.example2.tld,INA:HOST1.example1.tld,IBN",
         {"binkp host1.example1.tld 24554", "binkp host2.example2.tld 24554"}},
        {"x", "INA:fido.example.net,IBN,IBN:12345", {"binkp fido.example.net 24554", "binkp fido.example.net 12345"}},
        // a flag's own address first, then INA's
        {"x",
         "INA:fido.example.net,IBN:fido.example.com,IFC:12345",
         {"binkp fido.example.com 24554", "binkp fido.example.net 24554", "ifcico fido.example.net 12345"}},
        // most direct first, whatever the line's order
        {"x",
         "ITN:a.example,IFT:a.example,IBN:b.example",
         {"binkp b.example 24554", "telnet a.example 23", "ftp a.example 21"}},
        // the shorthand: an address given once, under another protocol flag
        {"x", "IBN:fido.example.net,ITN", {"binkp fido.example.net 24554", "telnet fido.example.net 23"}},
        // the system name field, the last resort, only as a host name or address
        {"fido.example.net", "CM,IBN", {"binkp fido.example.net 24554"}},
        {"192.0.2.7", "IBN,ITN:2323", {"binkp 192.0.2.7 24554", "telnet 192.0.2.7 2323"}},
        {"fido.example.net", "INA:other.example.net,IBN", {"binkp other.example.net 24554"}},
        {"Bob's_BBS", "IBN", {"binkp, address unknown"}},
        // flag names in any letter case
        {"x", "ibn:fido.example.net,Ina:x.example", {"binkp fido.example.net 24554", "binkp x.example 24554"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.system) + " / " + c.flags);
        internet_details details;
        read_internet_flags(c.system, split_flags(c.flags), &details);
        EXPECT_EQ(described_ways(details), c.ways);
        EXPECT_EQ(described_faults(details), std::vector<std::string>{});
    }
}

TEST(InternetFlags, AMalformedFlagIsLeftOutWithItsReason)
{
    const std::string long_label(150, 'a');
    const std::string long_flag = "IBN:" + std::string(251, 'b');
    const std::string long_name = "IBN:" + std::string(62, 'c') + "." + std::string(62, 'c') + "." +
                                  std::string(62, 'c') + "." + std::string(62, 'c') + ".example";
    struct {
        std::string system;
        std::string flags;
        std::vector<std::string> ways;
        std::vector<std::string> faults;
    } const cases[] = {
        {"x", "IBN:", {}, {"IBN:: no address or port after ':'"}},
        {"x", "IBN::1", {}, {"IBN::1: no address before the port"}},
        {"x", "INA:[::1,IBN", {"binkp, address unknown"}, {"INA:[::1: an IPv6 address without its closing ']'"}},
        {"x", "IBN:[::1", {}, {"IBN:[::1: an IPv6 address without its closing ']'"}},
        {"x", "IBN:[::1]x", {}, {"IBN:[::1]x: text after the ']' that is not ':port'"}},
        {"x", "IBN:[fe80::zz]", {}, {"IBN:[fe80::zz]: 'fe80::zz' is not an IPv6 address"}},
        // a nul byte, which would end the text that inet_pton reads
        {"x", std::string("IBN:[::1\0\r]", 11), {}, {"IBN:[::1\\x00\\x0d]: '::1\\x00\\x0d' is not an IPv6 address"}},
        {"x",
         "IBN:2001:db8::1",
         {},
         {"IBN:2001:db8::1: more than one ':' after the address (an IPv6 address goes in brackets)"}},
        {"x", "IBN:a.example:0", {}, {"IBN:a.example:0: the port '0' is not a number within 1 to 65535"}},
        {"x", "IBN:a.example:65536", {}, {"IBN:a.example:65536: the port '65536' is not a number within 1 to 65535"}},
        {"x", "IBN:0", {}, {"IBN:0: the port '0' is not a number within 1 to 65535"}},
        {"x", "IBN:a.example:", {}, {"IBN:a.example:: the port '' is not a number within 1 to 65535"}},
        {"x",
         "IBN:a.example:99999999999999999999",
         {},
         {"IBN:a.example:99999999999999999999: the port '99999999999999999999' is not a number within 1 to 65535"}},
        {"x", "IBN:a.example:-1", {}, {"IBN:a.example:-1: the port '-1' is not a number within 1 to 65535"}},
        {"x", "IBN:999.1.1.1", {}, {"IBN:999.1.1.1: '999.1.1.1' is not an IPv4 address"}},
        {"x", "IBN:1.2.3", {}, {"IBN:1.2.3: '1.2.3' is not an IPv4 address"}},
        {"x", "INA:a b,IBN", {"binkp, address unknown"}, {"INA:a b: a host name that holds a blank"}},
        {"x", "IBN:x\"y", {}, {"IBN:x\"y: a host name that holds '\"'"}},
        {"x", "IBN:x\x01y.example", {}, {"IBN:x\\x01y.example: a host name that holds a control byte (\\x01)"}},
        {"x", "IBN:x\xe9.example", {}, {"IBN:x\xe9.example: a host name that holds a byte above 127"}},
        {"x", "IBN:-bad.example", {}, {"IBN:-bad.example: a host name with a label that begins with '-'"}},
        {"x", "IBN:a..example", {}, {"IBN:a..example: a host name with an empty label"}},
        {"x", "IBN:fido.example.net..", {}, {"IBN:fido.example.net..: a host name with an empty label"}},
        {"x", "IBN:.", {}, {"IBN:.: a host name with an empty label"}},
        {"x",
         "IBN:" + long_label + ".example",
         {},
         {"IBN:" + long_label + ".example: a host name with a label of more than 63 characters"}},
        {"x", long_flag, {}, {long_flag + ": a host name with a label of more than 63 characters"}},
        {"x", long_name, {}, {long_name + ": a host name of more than 253 characters"}},
        {"x", "INA", {}, {"INA: INA without an address"}},
        {"x", "INA:", {}, {"INA:: no address or port after ':'"}},
        {"x",
         "INA:a.example:24554,IBN",
         {"binkp, address unknown"},
         {"INA:a.example:24554: a port, which this flag does not take"}},
        {"x", "IBN:a.example:1x", {}, {"IBN:a.example:1x: the port '1x' is not a number within 1 to 65535"}},
        // one bad flag takes nothing from the good ones
        {"x",
         "IBN:,INA:good.example,IFC:[zz],ITN",
         {"telnet good.example 23"},
         {"IBN:: no address or port after ':'", "IFC:[zz]: 'zz' is not an IPv6 address"}},
        // a system name that would be needed, holds a '.' and is no host name
        {"evil.example.;$INCLUDE /etc/shadow",
         "IBN",
         {"binkp, address unknown"},
         {"system name evil.example.;$INCLUDE /etc/shadow: a host name that holds ';'"}},
        // ... and one that is not needed: nothing to say
        {"evil.example.;$INCLUDE /etc/shadow", "IBN:good.example", {"binkp good.example 24554"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.system + " / " + c.flags);
        internet_details details;
        read_internet_flags(c.system, split_flags(c.flags), &details);
        EXPECT_EQ(described_ways(details), c.ways);
        EXPECT_EQ(described_faults(details), c.faults);
    }
}

TEST(InternetFlags, ALineIsSplitAsFtsFiveThousandLaysItOut)
{
    struct {
        const char* line;
        std::vector<std::string> ways;
    } const cases[] = {
        {",111,Capital_City,Haninge,Christer_Jonson,46-8-53043088,9600,V90C,CM,XX,INA:bejo.dyndns.org,IBN",
         {"binkp bejo.dyndns.org 24554"}},
        {"Hold,2,West_Net_IP,Sweden,Bjorn_Felten,-Unpublished-,300,CM,IBN,INA:felten.yi.org",
         {"binkp felten.yi.org 24554"}},
        // the number in the keyword's place
        {"13,fido.example.net,Place,Sysop,-Unpublished-,300,CM,IBN", {"binkp fido.example.net 24554"}},
        // a short line: no flags, and no system name to look at
        {",5", {}},
        {"", {}},
        // the system name is never taken for a flag
        {",5,IBN:a.example,Place,Sysop,-Unpublished-,300,CM", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        internet_details details;
        read_internet_line(c.line, &details);
        EXPECT_EQ(described_ways(details), c.ways);
        EXPECT_TRUE(details.faults.empty());
    }
}

TEST(InternetFlags, HostNamesAndAddresses)
{
    struct {
        const char* text;
        bool good;
        host_kind kind;
    } const cases[] = {
        {"a", true, host_kind::name},
        {"fido.example.net", true, host_kind::name},
        {"f545.n5020.z2.binkp.net", true, host_kind::name},
        {"x-1.Example.NET", true, host_kind::name},
        {"1a.example", true, host_kind::name},
        {"192.0.2.1", true, host_kind::ipv4},
        {"[::1]", true, host_kind::ipv6},
        {"[::ffff:192.0.2.1]", true, host_kind::ipv6},
        {"", false, host_kind::none},
        {"a_b.example", false, host_kind::none},
        {"a.-b", false, host_kind::none},
        {".a", false, host_kind::none},
        {"256.0.0.1", false, host_kind::none},
        {"1.2.3.4.5", false, host_kind::none},
        {"[]", false, host_kind::none},
        {"[192.0.2.1]", false, host_kind::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        internet_host host;
        std::string reason;
        EXPECT_EQ(read_host(c.text, &host, &reason), c.good) << reason;
        EXPECT_EQ(host.kind, c.kind);
        EXPECT_EQ(reason.empty(), c.good);
    }
    std::string reason;
    EXPECT_TRUE(check_host_name(std::string(63, 'a') + "." + std::string(63, 'b'), &reason));
    EXPECT_FALSE(check_host_name(std::string(64, 'a'), &reason));
    // 253 characters at most: four labels of 63 and one of 1, with their dots
    const std::string longest =
        std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." + std::string(61, 'd');
    ASSERT_EQ(longest.size(), 253u);
    EXPECT_TRUE(check_host_name(longest, &reason));
    EXPECT_FALSE(check_host_name(longest + "d", &reason));
}
