// The DNS Distributed Nodelist (FTS-5004): the records that publish one
// node's Internet details under its name fF.nN.zZ in a zone, and the zone's
// master file text (SOA, NS, then the records). Pure functions over the
// details that internet_flags.h reads; nothing here opens a file or prints.
// Every name and address written into a record has passed that reader's
// checks, so nothing from a list reaches the zone as raw text. Called by
// talvern-export.
#pragma once

#include "connect/internet_flags.h"

#include <cstdint>
#include <string>
#include <vector>

// One record, its owner relative to the zone's origin: owner
// "f545.n5020.z2" or "_binkp._tcp.f545.n5020.z2", type "CNAME", "A",
// "AAAA" or "SRV", data "fido.example.net.", "192.0.2.123",
// "0 1 24554 fido.example.net." or, for a target that is the node's own
// name, "0 1 24554 f545.n5020.z2".
struct ddn_record {
    std::string owner;
    std::string type;
    std::string data;
};

// The node's name below the zone's origin: "f545.n5020.z2".
std::string ddn_node_name(int zone, int net, int node);

// Is `host` a name built from this node's FTN address in some DDN root:
// [pP.]fF.nN.zZ followed by the labels of a root (letter case ignored)?
bool names_own_address(const std::string& host, int zone, int net, int node);

enum class ddn_outcome {
    published,    // `records` holds the node's records
    no_address,   // the details give no way with an address: the node has no place in the zone
    own_address,  // a flag names the node by its own DDN name: the node must not be published
};

// The node's records, as the rule written beside the examples in
// ddn_zone.cc gives them.
ddn_outcome ddn_node_records(const internet_details& details, int zone, int net, int node,
                             std::vector<ddn_record>* records);

// What the zone's head says.
struct ddn_zone_head {
    std::string root;                       // the origin, without its final '.'
    std::uint32_t serial = 0;               // YYYYMMDDnn
    std::vector<std::string> name_servers;  // host names, without their final '.'
    std::string hostmaster;                 // the SOA's mailbox as a name ("hostmaster.example.net")
};

// "$ORIGIN root.", "$TTL", the SOA record and one NS record per name
// server, one a line; with `records_only`, only a comment line (for an
// $INCLUDE in a zone of one's own).
std::string ddn_zone_head_text(const ddn_zone_head& head, bool records_only);

// One record as a line of the master file: owner, class, type, data, tab
// separated.
std::string ddn_record_line(const ddn_record& record);
