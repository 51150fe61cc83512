// Shown text: one pass over the bytes.
#include "platform/shown_text.h"

// Copies text byte by byte, writing control bytes and DEL as hexadecimal escapes; shown_line
// passes it a line without the final newline, then puts that back.
std::string shown_safely(const std::string& text, shown_tab tab, shown_digits digits)
{
    const char* hex_digits = digits == shown_digits::upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, a byte above 127 would be negative, pass the test below 0x20 and
        // be escaped.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && (c != '\t' || tab == shown_tab::escaped)) || byte == 0x7F) {
            out += "\\x";
            out += hex_digits[byte >> 4];
            out += hex_digits[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

std::string shown_line(const std::string& line)
{
    const bool ended = !line.empty() && line.back() == '\n';
    std::string out = shown_safely(ended ? line.substr(0, line.size() - 1) : line);
    if (ended) out += '\n';
    return out;
}
