// A small ARC writer for the tests: member headers around packed bytes
// given or made here, for the methods that Debian's arc no longer writes
// (stored with the old short header, 1; crunched with the fixed 12-bit LZW,
// 5 to 7) and for headers damaged on purpose. Each member's CRC is the
// reader's own (arc_crc), so that the archives check against it.
#pragma once

#include "update/arc_archive.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

inline void append_arc_u16(std::string* out, unsigned value)
{
    out->push_back(static_cast<char>(value & 0xFF));
    out->push_back(static_cast<char>((value >> 8) & 0xFF));
}

inline void append_arc_u32(std::string* out, std::uint32_t value)
{
    append_arc_u16(out, value & 0xFFFF);
    append_arc_u16(out, value >> 16);
}

// One member: its header (method 1 with the short one) and `packed`, the
// CRC and unpacked size those of `original`.
inline std::string arc_member(const std::string& name, unsigned method, const std::string& packed,
                              const std::string& original)
{
    std::string out;
    out.push_back('\x1A');
    out.push_back(static_cast<char>(method));
    std::string field = name.substr(0, 12);
    field.resize(13, '\0');
    out += field;
    append_arc_u32(&out, static_cast<std::uint32_t>(packed.size()));
    append_arc_u16(&out, (17u << 9) | (1u << 5) | 3u);  // 1997-01-03
    append_arc_u16(&out, (12u << 11) | (34u << 5) | 28u);
    append_arc_u16(&out, arc_crc(original.data(), original.size()));
    if (method != 1) append_arc_u32(&out, static_cast<std::uint32_t>(original.size()));
    return out + packed;
}

inline std::string arc_end() { return std::string("\x1A\x00", 2); }

// The run-length step: a run of three or more of one byte as the byte, 0x90
// and the run's length; 0x90 itself as 0x90 0x00.
inline std::string arc_runs(const std::string& text)
{
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const char byte = text[at];
        if (byte == '\x90') {
            out += std::string("\x90\x00", 2);
            ++at;
            continue;
        }
        std::size_t run = 1;
        while (at + run < text.size() && text[at + run] == byte && run < 255) ++run;
        if (run >= 3) {
            out += byte;
            out += '\x90';
            out += static_cast<char>(run);
        } else {
            out.append(run, byte);
        }
        at += run;
    }
    return out;
}

// The fixed 12-bit LZW of methods 5 to 7 (`new_hash` for 7): its table placed
// by the hash of prefix and byte, as the reader places it.
inline std::string arc_fixed_lzw(const std::string& text, bool new_hash)
{
    constexpr unsigned size = 4096;
    std::vector<bool> used(size);
    std::vector<unsigned> next(size);
    unsigned count = 0;
    std::map<unsigned, unsigned> codes;  // prefix << 8 | byte -> place
    auto place_of = [&](unsigned prefix, unsigned byte) {
        const unsigned sum = (prefix + byte) & 0xFFFF;
        unsigned place = new_hash ? (sum * 15073) & 0xFFF : (((sum | 0x800) * (sum | 0x800)) >> 6) & 0xFFF;
        if (used[place]) {
            while (next[place] != 0) place = next[place];
            const unsigned end = place;
            place = (end + 101) & 0xFFF;
            while (used[place]) place = (place + 1) & 0xFFF;
            next[end] = place;
        }
        used[place] = true;
        next[place] = 0;
        ++count;
        codes[prefix << 8 | byte] = place;
        return place;
    };
    unsigned roots[256];
    for (unsigned byte = 0; byte < 256; ++byte) roots[byte] = place_of(0xFFFF, byte);
    std::vector<unsigned> out_codes;
    if (!text.empty()) {
        unsigned string = roots[static_cast<unsigned char>(text[0])];
        for (std::size_t at = 1; at < text.size(); ++at) {
            const auto byte = static_cast<unsigned char>(text[at]);
            const auto known = codes.find(string << 8 | byte);
            if (known != codes.end()) {
                string = known->second;
                continue;
            }
            out_codes.push_back(string);
            if (count < size) place_of(string, byte);
            string = roots[byte];
        }
        out_codes.push_back(string);
    }
    std::string out;
    for (std::size_t at = 0; at < out_codes.size(); at += 2) {
        const unsigned first = out_codes[at];
        const unsigned second = at + 1 < out_codes.size() ? out_codes[at + 1] : 0;
        out += static_cast<char>(first >> 4);
        out += static_cast<char>((first & 0x0F) << 4 | (at + 1 < out_codes.size() ? second >> 8 : 0));
        if (at + 1 < out_codes.size()) out += static_cast<char>(second & 0xFF);
    }
    return out;
}

// `text` packed by `method` where this writer can (1, 2, 3, 5, 6, 7).
inline std::string arc_packed(unsigned method, const std::string& text)
{
    switch (method) {
    case 3:
        return arc_runs(text);
    case 5:
        return arc_fixed_lzw(text, false);
    case 6:
        return arc_fixed_lzw(arc_runs(text), false);
    case 7:
        return arc_fixed_lzw(arc_runs(text), true);
    default:
        return text;
    }
}
