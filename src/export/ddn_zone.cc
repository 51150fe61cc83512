// The DNS Distributed Nodelist: one node's records, and the zone's head.
//
// FTS-5004 gives its rule in prose (sections 2 and 4) and in nine examples
// (section 5), and the examples say more than the prose: some give an SRV
// record for a default port, which section 2 does not ask for, and with an
// INA flag every protocol also listens at the INA address. The nine, for the
// node f9999 (I = INA, records as the standard gives them):
//
//   flags                                   records
//   1 I:fido.example.net,IBN                 CNAME fido.example.net.
//   2 I:192.0.2.123,I:[2001:..:9999],IBN     SRV binkp 24554 f9999; A 192.0.2.123; AAAA 2001:..:9999
//   3 I:fido.example.net,IBN:12345           SRV binkp 12345 fido.example.net.
//   4 I:192.0.2.123,IBN:12345                SRV binkp 12345 f9999; A 192.0.2.123
//   5 I:fido.example.net,IBN,IBN:12345       SRV binkp 24554 and 12345 fido.example.net.; CNAME fido.example.net.
//   6 IBN:192.0.2.123,IBN:fido.example.net:12345
//                                            SRV binkp 12345 fido.example.net. and 24554 f9999; A 192.0.2.123
//   7 I:fido.example.net,IBN:fido.example.com,IFC:12345
//                                            SRV binkp 24554 fido.example.net. and 24554 fido.example.com.;
//                                            SRV ifcico 12345 fido.example.net.; CNAME fido.example.net.
//   8 I:fido.example.net,IBN,IFC:fido.example.com:12345
//                                            SRV binkp 24554 fido.example.net.;
//                                            SRV ifcico 12345 fido.example.com. and 12345 fido.example.net.;
//                                            CNAME fido.example.net.
//   9 IBN:fido.example.net,IFC:fido.example.com:12345
//                                            SRV binkp 24554 fido.example.net.; SRV ifcico 12345 fido.example.com.;
//                                            CNAME fido.example.net.
//
// The one rule that yields all nine:
//
//   a. The ways are those of connection_ways (internet_flags.h): each
//      protocol flag at its own address and at every INA address, with its
//      own port or its protocol's default (examples 7, 8); only ways with an
//      address count.
//   b. The node's name stands for the addresses that an old mailer, which
//      asks for A and AAAA and connects to the default port, can use, and
//      for the IP addresses that an SRV record must name by a host name:
//      the addresses of the ways at their protocol's default port, and of
//      the binkp and ifcico ways at an IP address at any port (example 4).
//      Where these hold an IP address, the name gets an A or AAAA record for
//      each IP address among them (examples 2, 6; a host name among them is
//      then reached by SRV only, since a CNAME stands alone); otherwise a
//      CNAME to the first host name among them, an INA address before a
//      flag's own (example 7). Where they are empty, the name gets none
//      (example 3).
//   c. SRV records (_binkp._tcp, _ifcico._tcp; priority 0, weight 1) are
//      written for every binkp and ifcico way, the target the way's host
//      name or, for an IP address, the node's name; they are left out only
//      where the node's name is a CNAME and every binkp and ifcico way is
//      that CNAME's target at the default port (example 1), since a mailer
//      then needs nothing more; so example 2, whose name has A records,
//      gets its SRV, and examples 8 and 9 get theirs for the default port
//      beside the other protocol's.
//   d. A node with a flag that names it by its own DDN name, in any root, is
//      not published (section 4).
//
// Repeats of one record are dropped. Telnet, vmodem and FTP have no SRV
// service name in the standard: they count only for the node's name.
#include "export/ddn_zone.h"

#include "talvern/shared.h"

#include <cstdio>

namespace {

bool has_srv_service(internet_protocol protocol)
{
    return protocol == internet_protocol::binkp || protocol == internet_protocol::ifcico;
}

bool is_ip(const internet_host& host) { return host.kind == host_kind::ipv4 || host.kind == host_kind::ipv6; }

void add_record(std::vector<ddn_record>* records, const std::string& owner, const char* type, const std::string& data)
{
    for (const ddn_record& record : *records) {
        if (record.owner == owner && record.type == type && record.data == data) return;
    }
    records->push_back(ddn_record{owner, type, data});
}

void add_host(std::vector<internet_host>* hosts, const internet_host& host)
{
    for (const internet_host& known : *hosts) {
        if (same_host(known, host)) return;
    }
    hosts->push_back(host);
}

bool is_ina(const internet_details& details, const internet_host& host)
{
    for (const internet_host& address : details.addresses) {
        if (same_host(address, host)) return true;
    }
    return false;
}

// Does `text` begin with the label `letter` followed by `number` and a '.'?
// Moves `at` past it.
bool takes_label(const std::string& text, std::size_t* at, char letter, int number)
{
    const std::string label = std::string(1, letter) + std::to_string(number) + ".";
    if (text.size() < *at + label.size() || !ascii_equal_blind(text.c_str() + *at, label.c_str(), label.size())) {
        return false;
    }
    *at += label.size();
    return true;
}

}  // namespace

std::string ddn_node_name(int zone, int net, int node)
{
    return "f" + std::to_string(node) + ".n" + std::to_string(net) + ".z" + std::to_string(zone);
}

bool names_own_address(const std::string& host, int zone, int net, int node)
{
    std::size_t at = 0;
    // an optional point label first
    if (host.size() > 1 && (host[0] == 'p' || host[0] == 'P') && is_decimal_digit(host[1])) {
        const std::size_t dot = host.find('.');
        if (dot == std::string::npos) return false;
        at = dot + 1;
    }
    return takes_label(host, &at, 'f', node) && takes_label(host, &at, 'n', net) && takes_label(host, &at, 'z', zone) &&
           at < host.size();
}

ddn_outcome ddn_node_records(const internet_details& details, int zone, int net, int node,
                             std::vector<ddn_record>* records)
{
    records->clear();
    std::vector<connection_way> ways;
    for (const connection_way& way : connection_ways(details)) {
        if (way.host.kind == host_kind::none) continue;
        if (way.host.kind == host_kind::name && names_own_address(way.host.text, zone, net, node)) {
            return ddn_outcome::own_address;
        }
        ways.push_back(way);
    }
    for (const internet_host& address : details.addresses) {
        if (address.kind == host_kind::name && names_own_address(address.text, zone, net, node)) {
            return ddn_outcome::own_address;
        }
    }
    if (ways.empty()) return ddn_outcome::no_address;

    // b: what the node's name stands for, INA addresses first
    std::vector<internet_host> named;
    for (const bool from_ina : {true, false}) {
        for (const connection_way& way : ways) {
            if (is_ina(details, way.host) != from_ina) continue;
            const bool at_default = way.port == default_port(way.protocol);
            if (at_default || (has_srv_service(way.protocol) && is_ip(way.host))) add_host(&named, way.host);
        }
    }
    const std::string name = ddn_node_name(zone, net, node);
    bool any_ip = false;
    for (const internet_host& host : named) any_ip = any_ip || is_ip(host);
    std::vector<ddn_record> address_records;
    const internet_host* cname = nullptr;
    for (const internet_host& host : named) {
        if (any_ip && host.kind == host_kind::ipv4) add_record(&address_records, name, "A", host.text);
        if (any_ip && host.kind == host_kind::ipv6) add_record(&address_records, name, "AAAA", host.text);
        if (!any_ip && cname == nullptr) cname = &host;
    }
    if (cname != nullptr) add_record(&address_records, name, "CNAME", cname->text + ".");

    // c: the SRV records, unless the CNAME says all
    bool cname_says_all = cname != nullptr;
    for (const connection_way& way : ways) {
        if (!has_srv_service(way.protocol)) continue;
        if (!same_host(way.host, *(cname != nullptr ? cname : &way.host)) || way.port != default_port(way.protocol)) {
            cname_says_all = false;
        }
    }
    if (!cname_says_all) {
        for (const internet_protocol protocol : {internet_protocol::binkp, internet_protocol::ifcico}) {
            const std::string owner = std::string("_") + protocol_name(protocol) + "._tcp." + name;
            for (const connection_way& way : ways) {
                if (way.protocol != protocol) continue;
                const std::string target = is_ip(way.host) ? name : way.host.text + ".";
                add_record(records, owner, "SRV", "0 1 " + std::to_string(way.port) + " " + target);
            }
        }
    }
    records->insert(records->end(), address_records.begin(), address_records.end());
    return records->empty() ? ddn_outcome::no_address : ddn_outcome::published;
}

std::string ddn_zone_head_text(const ddn_zone_head& head, bool records_only)
{
    std::string text = "; The DNS Distributed Nodelist (FTS-5004), written by talvern-export\n";
    if (records_only) return text;
    text += "$ORIGIN " + head.root + ".\n";
    text += "$TTL 86400\n";
    const std::string first_server = head.name_servers.empty() ? std::string("localhost") : head.name_servers[0];
    char soa[512];
    std::snprintf(soa, sizeof soa, "@\tIN\tSOA\t%s. %s. %lu 10800 3600 1209600 3600\n", first_server.c_str(),
                  head.hostmaster.c_str(), static_cast<unsigned long>(head.serial));
    text += soa;
    for (const std::string& server : head.name_servers) text += "@\tIN\tNS\t" + server + ".\n";
    return text;
}

std::string ddn_record_line(const ddn_record& record)
{
    return record.owner + "\tIN\t" + record.type + "\t" + record.data + "\n";
}
