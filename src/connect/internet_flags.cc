// Internet connection details: a flag read as name, address and port, and
// the ways to reach a system that a line's flags give together.
#include "connect/internet_flags.h"

#include "nodelist/node_line_fields.h"
#include "platform/shown_text.h"
#include "talvern/shared.h"

#include <arpa/inet.h>
#include <cstring>

namespace {

struct protocol_info {
    const char* flag;
    internet_protocol protocol;
    const char* name;
    std::uint16_t port;
};

const protocol_info protocols[] = {
    {"IBN", internet_protocol::binkp, "binkp", 24554}, {"IFC", internet_protocol::ifcico, "ifcico", 60179},
    {"ITN", internet_protocol::telnet, "telnet", 23},  {"IVM", internet_protocol::vmodem, "vmodem", 3141},
    {"IFT", internet_protocol::ftp, "ftp", 21},
};

const protocol_info& info_of(internet_protocol protocol)
{
    for (const protocol_info& info : protocols) {
        if (info.protocol == protocol) return info;
    }
    return protocols[0];
}

bool names_flag(const std::string& name, const char* flag)
{
    return name.size() == std::strlen(flag) && ascii_equal_blind(name.c_str(), flag, name.size());
}

bool all_digits(const std::string& text)
{
    if (text.empty()) return false;
    for (const char c : text) {
        if (!is_decimal_digit(c)) return false;
    }
    return true;
}

// A port: 1 to 65535, decimal digits only.
bool read_port(const std::string& text, std::uint16_t* port, std::string* reason)
{
    unsigned long value = 0;
    bool good = all_digits(text) && text.size() <= 5;
    if (good) {
        for (const char c : text) value = value * 10 + static_cast<unsigned long>(c - '0');
        good = value >= 1 && value <= 65535;
    }
    if (!good) {
        *reason = "the port '" + shown_text(text) + "' is not a number within 1 to 65535";
        return false;
    }
    *port = static_cast<std::uint16_t>(value);
    return true;
}

// How a character that no host name holds is named in a reason.
std::string named_character(char c)
{
    if (c == ' ') return "a blank";
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return "a control byte (" + shown_text(std::string(1, c)) + ")";
    if (byte > 0x7F) return "a byte above 127";
    return "'" + std::string(1, c) + "'";
}

// Reads "address", "address:port" or "[v6]", "[v6]:port" into `host` and
// `port`; a value of digits alone is a port (only where `port_alone`).
bool read_address_and_port(const std::string& value, bool port_alone, bool port_allowed, internet_host* host,
                           std::uint16_t* port, bool* has_port, std::string* reason)
{
    *has_port = false;
    if (value.empty()) {
        *reason = "no address or port after ':'";
        return false;
    }
    std::string address = value;
    std::string port_text;
    bool with_port = false;
    if (value[0] == '[') {
        const std::size_t close = value.find(']');
        if (close == std::string::npos) {
            *reason = "an IPv6 address without its closing ']'";
            return false;
        }
        address = value.substr(0, close + 1);
        if (close + 1 < value.size()) {
            if (value[close + 1] != ':') {
                *reason = "text after the ']' that is not ':port'";
                return false;
            }
            port_text = value.substr(close + 2);
            with_port = true;
        }
    } else {
        const std::size_t colon = value.find(':');
        if (colon != std::string::npos) {
            if (value.find(':', colon + 1) != std::string::npos) {
                *reason = "more than one ':' after the address (an IPv6 address goes in brackets)";
                return false;
            }
            address = value.substr(0, colon);
            port_text = value.substr(colon + 1);
            with_port = true;
            if (address.empty()) {
                *reason = "no address before the port";
                return false;
            }
        } else if (port_alone && all_digits(value)) {
            address.clear();
            port_text = value;
            with_port = true;
        }
    }
    if (with_port) {
        if (!port_allowed) {
            *reason = "a port, which this flag does not take";
            return false;
        }
        if (!read_port(port_text, port, reason)) return false;
        *has_port = true;
    }
    if (address.empty()) {
        *host = internet_host{};
        return true;
    }
    return read_host(address, host, reason);
}

void add_fault(internet_details* details, const std::string& flag, const std::string& reason)
{
    details->faults.push_back(flag_fault{shown_text(flag), reason});
}

void add_way(std::vector<connection_way>* ways, internet_protocol protocol, const internet_host& host,
             std::uint16_t port)
{
    for (const connection_way& way : *ways) {
        if (way.protocol == protocol && way.port == port && same_host(way.host, host)) return;
    }
    ways->push_back(connection_way{protocol, host, port});
}

}  // namespace

const char* protocol_name(internet_protocol protocol) { return info_of(protocol).name; }

std::uint16_t default_port(internet_protocol protocol) { return info_of(protocol).port; }

bool same_host(const internet_host& a, const internet_host& b)
{
    if (a.kind != b.kind || a.text.size() != b.text.size()) return false;
    return ascii_equal_blind(a.text.c_str(), b.text.c_str(), a.text.size());
}

std::string shown_text(const std::string& text) { return shown_safely(text, shown_tab::escaped); }

bool check_host_name(const std::string& text, std::string* reason)
{
    if (text.empty()) {
        *reason = "an empty host name";
        return false;
    }
    if (text.size() > 253) {
        *reason = "a host name of more than 253 characters";
        return false;
    }
    std::size_t label = 0;  // the length of the label so far
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const char c = i < text.size() ? text[i] : '.';
        if (c == '.') {
            if (label == 0) {
                *reason = "a host name with an empty label";
                return false;
            }
            label = 0;
            continue;
        }
        const bool letter = ascii_upper(c) != ascii_lower(c);
        if (!letter && !is_decimal_digit(c) && c != '-') {
            *reason = "a host name that holds " + named_character(c);
            return false;
        }
        if (c == '-' && label == 0) {
            *reason = "a host name with a label that begins with '-'";
            return false;
        }
        if (++label > 63) {
            *reason = "a host name with a label of more than 63 characters";
            return false;
        }
    }
    return true;
}

bool read_host(const std::string& text, internet_host* host, std::string* reason)
{
    *host = internet_host{};
    if (!text.empty() && text[0] == '[') {
        if (text.back() != ']') {
            *reason = "an IPv6 address without its closing ']'";
            return false;
        }
        const std::string inside = text.substr(1, text.size() - 2);
        unsigned char bytes[16];
        // only the characters of an address, so that a nul byte cannot end what inet_pton reads
        if (inside.size() > 45 || inside.find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos ||
            inet_pton(AF_INET6, inside.c_str(), bytes) != 1) {
            *reason = "'" + shown_text(inside) + "' is not an IPv6 address";
            return false;
        }
        *host = internet_host{host_kind::ipv6, inside};
        return true;
    }
    // digits and dots alone: a dotted quad or nothing
    if (text.find_first_not_of("0123456789.") == std::string::npos &&
        text.find_first_of("0123456789") != std::string::npos) {
        unsigned char bytes[4];
        if (text.size() > 15 || inet_pton(AF_INET, text.c_str(), bytes) != 1) {
            *reason = "'" + text + "' is not an IPv4 address";
            return false;
        }
        *host = internet_host{host_kind::ipv4, text};
        return true;
    }
    // a fully qualified name may be written with its final '.'
    const std::string name = text.size() > 1 && text.back() == '.' ? text.substr(0, text.size() - 1) : text;
    if (!check_host_name(name, reason)) return false;
    *host = internet_host{host_kind::name, name};
    return true;
}

void read_internet_flags(const std::string& system_name, const std::vector<std::string>& flags,
                         internet_details* details)
{
    *details = internet_details{};
    bool needs_address = false;     // a protocol flag gives none of its own
    bool any_flag_address = false;  // a protocol flag gives one
    for (const std::string& written : flags) {
        const std::string flag = trimmed_field(written);
        const std::size_t colon = flag.find(':');
        const std::string name = flag.substr(0, colon);
        const bool has_value = colon != std::string::npos;
        const std::string value = has_value ? flag.substr(colon + 1) : std::string();
        std::string reason;
        if (names_flag(name, "INA")) {
            internet_host host;
            std::uint16_t port = 0;
            bool has_port = false;
            if (!has_value) {
                add_fault(details, flag, "INA without an address");
            } else if (!read_address_and_port(value, false, false, &host, &port, &has_port, &reason)) {
                add_fault(details, flag, reason);
            } else {
                bool known = false;
                for (const internet_host& other : details->addresses) known = known || same_host(other, host);
                if (!known) details->addresses.push_back(host);
            }
            continue;
        }
        for (const protocol_info& info : protocols) {
            if (!names_flag(name, info.flag)) continue;
            protocol_flag parsed;
            parsed.protocol = info.protocol;
            parsed.port = info.port;
            if (has_value &&
                !read_address_and_port(value, true, true, &parsed.host, &parsed.port, &parsed.has_port, &reason)) {
                add_fault(details, flag, reason);
                break;
            }
            if (parsed.host.kind == host_kind::none) needs_address = true;
            if (parsed.host.kind != host_kind::none) any_flag_address = true;
            details->protocols.push_back(parsed);
            break;
        }
    }
    // the system name field, the last place where a host name may stand
    const std::string system = trimmed_field(system_name);
    if (system.find('.') == std::string::npos) return;
    std::string reason;
    internet_host host;
    if (read_host(system, &host, &reason)) {
        details->system_name = host;
    } else if (needs_address && details->addresses.empty() && !any_flag_address) {
        add_fault(details, "system name " + system, reason);
    }
}

void read_internet_line(const std::string& line, internet_details* details)
{
    const std::vector<std::string> parts = node_line_fields(line);
    const std::string& system = parts[2];
    const std::vector<std::string> flags(parts.begin() + named_node_line_fields, parts.end());
    read_internet_flags(system, flags, details);
}

std::vector<connection_way> connection_ways(const internet_details& details)
{
    std::vector<connection_way> ways;
    for (const protocol_info& info : protocols) {
        for (const protocol_flag& flag : details.protocols) {
            if (flag.protocol != info.protocol) continue;
            if (flag.host.kind != host_kind::none) add_way(&ways, flag.protocol, flag.host, flag.port);
            for (const internet_host& address : details.addresses) add_way(&ways, flag.protocol, address, flag.port);
            if (flag.host.kind == host_kind::none && details.addresses.empty()) {
                // the shorthand: an address given once, under another protocol flag
                internet_host host = details.system_name;
                for (const protocol_flag& other : details.protocols) {
                    if (other.host.kind != host_kind::none) {
                        host = other.host;
                        break;
                    }
                }
                add_way(&ways, flag.protocol, host, flag.port);
            }
        }
    }
    return ways;
}

std::string describe_way(const connection_way& way)
{
    const std::string name = protocol_name(way.protocol);
    if (way.host.kind == host_kind::none) return name + ", address unknown";
    return name + " " + way.host.text + " " + std::to_string(way.port);
}
