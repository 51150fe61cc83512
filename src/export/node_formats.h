// talvern-export's other two outputs: a node as a JSON object, and a node
// as a binkd "node" line. Pure functions over one node list line and its
// Internet details (internet_flags.h); nothing here opens a file or prints.
// A list's bytes reach neither output raw: JSON strings are valid UTF-8
// (a field that is valid UTF-8 as it stands is kept, any other is read as
// code page 437, the code page of older FTN lists) with every character
// that JSON requires escaped; a binkd line holds only checked host names
// and addresses. Called by talvern-export.
#pragma once

#include "connect/internet_flags.h"

#include <cstdint>
#include <string>

// One node list line that makes a row, and where it stands.
struct exported_node {
    std::int16_t zone = 0;
    std::int16_t net = 0;
    std::int16_t node = 0;
    std::string domain;  // as the index stores it
    std::string list;    // the node list as opened
    unsigned long line_number = 0;
    std::string line;  // as read, without its line end
};

// "2:5020/545@fidonet".
std::string exported_address(const exported_node& node);

// Is `bytes` valid UTF-8 (no overlong form, no surrogate, nothing above
// U+10FFFF)?
bool is_valid_utf8(const std::string& bytes);

// The bytes as UTF-8: as they stand where they are valid UTF-8, else each
// byte read as code page 437.
std::string as_utf8(const std::string& bytes);

// The bytes as a JSON string, quotes included: as_utf8, then '"', '\\' and
// every control character escaped.
std::string json_string(const std::string& bytes);

// The node as one JSON object on one line: address, zone, net, node,
// domain, keyword, number, system, location, sysop, phone, speed (each field
// as written, underscores kept), flags (a list), connect (the ways of
// connection_ways: protocol, host or null, port), list and line.
std::string node_json(const exported_node& node, const internet_details& details);

// "node 2:5020/545@fidonet fido.example.net;[2001:db8::1]:24555\n" for a node
// with at least one binkp way with an address (hosts separated by ';', a
// port given where it is not binkp's default, an IPv6 address in brackets);
// "" for any other node.
std::string binkd_node_line(const exported_node& node, const internet_details& details);
