// talvern-export's JSON and binkd outputs: a line's fields as JSON strings,
// its Internet details as a list of ways or as binkd's hosts.
#include "export/node_formats.h"

#include "nodelist/node_line_fields.h"
#include "talvern/shared.h"

namespace {

// The characters of code page 437 from 0x80 to 0xFF.
// clang-format off
const char32_t cp437_high[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
// clang-format on

void append_utf8(std::string* out, char32_t c)
{
    if (c < 0x80) {
        *out += static_cast<char>(c);
    } else if (c < 0x800) {
        *out += static_cast<char>(0xC0 | (c >> 6));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out += static_cast<char>(0xE0 | (c >> 12));
        *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    }
}


}  // namespace

std::string exported_address(const exported_node& node)
{
    char text[96];
    format_address(text, sizeof text, node.zone, node.net, node.node, node.domain.c_str());
    return text;
}

bool is_valid_utf8(const std::string& bytes)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    for (std::size_t i = 0; i < size;) {
        const unsigned char lead = b[i];
        std::size_t length = 0;
        char32_t c = 0;
        char32_t least = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, c = lead & 0x1F, least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, c = lead & 0x0F, least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, c = lead & 0x07, least = 0x10000;
        } else {
            return false;
        }
        if (size - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((b[i + k] & 0xC0) != 0x80) return false;
            c = (c << 6) | (b[i + k] & 0x3F);
        }
        if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

std::string as_utf8(const std::string& bytes)
{
    if (is_valid_utf8(bytes)) return bytes;
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        append_utf8(&out, byte < 0x80 ? char32_t{byte} : cp437_high[byte - 0x80]);
    }
    return out;
}

std::string json_string(const std::string& bytes)
{
    static const char hex_digits[] = "0123456789abcdef";
    const std::string text = as_utf8(bytes);
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            out += "\\u00";
            out += hex_digits[byte >> 4];
            out += hex_digits[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string node_json(const exported_node& node, const internet_details& details)
{
    const std::vector<std::string> fields = node_line_fields(node.line);
    std::string out = "{\"address\":" + json_string(exported_address(node));
    out += ",\"zone\":" + std::to_string(node.zone) + ",\"net\":" + std::to_string(node.net) +
           ",\"node\":" + std::to_string(node.node) + ",\"domain\":" + json_string(node.domain);
    const char* const names[] = {"keyword", "number", "system", "location", "sysop", "phone", "speed"};
    for (std::size_t i = 0; i < 7; ++i) out += ",\"" + std::string(names[i]) + "\":" + json_string(trimmed_field(fields[i]));
    out += ",\"flags\":[";
    for (std::size_t i = 7; i < fields.size(); ++i) {
        if (i > 7) out += ",";
        out += json_string(trimmed_field(fields[i]));
    }
    out += "],\"connect\":[";
    bool first = true;
    for (const connection_way& way : connection_ways(details)) {
        if (!first) out += ",";
        first = false;
        out += "{\"protocol\":\"" + std::string(protocol_name(way.protocol)) + "\",\"host\":";
        out += way.host.kind == host_kind::none ? std::string("null") : json_string(way.host.text);
        out += ",\"port\":" + std::to_string(way.port) + "}";
    }
    out += "],\"list\":" + json_string(node.list) + ",\"line\":" + std::to_string(node.line_number) + "}";
    return out;
}

std::string binkd_node_line(const exported_node& node, const internet_details& details)
{
    std::string hosts;
    for (const connection_way& way : connection_ways(details)) {
        if (way.protocol != internet_protocol::binkp || way.host.kind == host_kind::none) continue;
        if (!hosts.empty()) hosts += ";";
        hosts += way.host.kind == host_kind::ipv6 ? "[" + way.host.text + "]" : way.host.text;
        if (way.port != default_port(internet_protocol::binkp)) hosts += ":" + std::to_string(way.port);
    }
    if (hosts.empty()) return std::string();
    return "node " + exported_address(node) + " " + hosts + "\n";
}
