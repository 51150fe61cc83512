// Internet connection details of a node list line (FTS-5001 section 5.9):
// the protocol flags IBN, IFC, ITN, IVM and IFT with their optional address
// and port, the INA flags that give the address for protocol flags that give
// none, and the system name field as the last place where a node may have
// put its host name. Every host name and address is checked before it is
// kept (a host name: letters, digits, hyphens and dots, labels of 1 to 63
// characters, at most 253 in all, no label beginning with a hyphen; an
// address: through inet_pton), and every flag that fails is kept as a fault
// with its reason, never passed over. Pure functions over strings: reads no
// file and prints nothing. Used by talvern-query (--connect, --details) and
// talvern-export; not by talvern, whose compile never looks past a line's
// number.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The protocols, in the order of how directly they deliver (FTS-5001:
// "select the most direct method, and avoid protocols that may be using
// relays"): binkp, ifcico, telnet, vmodem, then FTP.
enum class internet_protocol : unsigned char { binkp, ifcico, telnet, vmodem, ftp };

// "binkp", "ifcico", "telnet", "vmodem", "ftp".
const char* protocol_name(internet_protocol protocol);

// 24554, 60179, 23, 3141, 21.
std::uint16_t default_port(internet_protocol protocol);

enum class host_kind : unsigned char {
    none,  // no address: the list gives none for this way
    name,  // a host name as written (letter case kept)
    ipv4,  // a dotted quad as written
    ipv6,  // the address inside the brackets, as written
};

struct internet_host {
    host_kind kind = host_kind::none;
    std::string text;
};

bool same_host(const internet_host& a, const internet_host& b);

// One protocol flag as written: IBN, IBN:24555, IBN:host, IBN:host:24555,
// IBN:[2001:db8::1]:24555.
struct protocol_flag {
    internet_protocol protocol = internet_protocol::binkp;
    internet_host host;      // kind none when the flag gives no address
    std::uint16_t port = 0;  // the flag's own port, else the protocol's default
    bool has_port = false;
};

// A flag that was left out, as written, and why.
struct flag_fault {
    std::string flag;    // the flag as written ("system name ..." for the system name field)
    std::string reason;  // "the port '0' is not a number within 1 to 65535"
};

// What a line's flags say of the Internet.
struct internet_details {
    std::vector<protocol_flag> protocols;  // in the line's order
    std::vector<internet_host> addresses;  // the INA flags' addresses, in order, repeats dropped
    internet_host system_name;             // the system name field, where it is a host name or an address
    std::vector<flag_fault> faults;        // every Internet flag (or system name) left out
};

// Checks `text` as a host name: letters, digits, hyphens and dots, labels of
// 1 to 63 characters, at most 253 characters, no label beginning with a
// hyphen. False with the reason in `reason`.
bool check_host_name(const std::string& text, std::string* reason);

// Reads `text` as an address: a dotted quad (inet_pton), an IPv6 address in
// brackets (inet_pton) or a host name (check_host_name; a final '.', as a
// fully qualified name may be written, is left off). False with the reason
// in `reason`.
bool read_host(const std::string& text, internet_host* host, std::string* reason);

// Reads the flags of a line (each as written between its commas) and its
// system name field (as written, underscores kept). The system name counts
// as a host only where it holds a '.' and is a host name or a dotted quad;
// one that holds a '.' and is neither is a fault, but only where a protocol
// flag would have needed it. Never fails.
void read_internet_flags(const std::string& system_name, const std::vector<std::string>& flags,
                         internet_details* details);

// The system name field and the flags of a node list line (its line end
// left off), split at its commas as FTS-5000 lays a line out: keyword,
// number, system name, location, sysop, phone, speed, flags. A line that
// begins with its number has no keyword field, as talvern reads it.
void read_internet_line(const std::string& line, internet_details* details);

// One way to reach a system: a protocol at a host and a port.
struct connection_way {
    internet_protocol protocol = internet_protocol::binkp;
    internet_host host;  // kind none: the list gives this protocol no address
    std::uint16_t port = 0;
};

// Every way the details give, most direct protocol first and, for one
// protocol, in the line's order: a protocol flag at its own address, then
// at each INA address (a node that lists INA listens there with every
// protocol it lists, FTS-5004 section 5, examples 7 and 8); where neither
// gives an address, at the first address of another protocol flag (the
// shorthand of FTS-5001 5.9), else at the system name; a flag with no
// address anywhere gives one way of kind none. Repeats are dropped.
std::vector<connection_way> connection_ways(const internet_details& details);

// "binkp fido.example.net 24554", "binkp 2001:db8::1 24554", or, for a way
// without an address, "binkp, address unknown".
std::string describe_way(const connection_way& way);

// The text with each control byte (below 0x20, and 0x7F) written as \xhh, so
// that a flag quoted in a note cannot move a cursor or forge a line.
std::string shown_text(const std::string& text);
