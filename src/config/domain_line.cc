// DOMAIN line: "DOMAIN------>name zone nodelist [; comment]" read into its
// fields.
#include "config/domain_line.h"

#include <cstring>

namespace {

// The name ends at a blank, tab or comma; a newline belongs to no field
// here, but the line has been cut at its newline before any token is read.
constexpr delimiter_set name_delimiters{" \t,"};
constexpr delimiter_set field_delimiters{" \t\n,"};

}  // namespace

domain_line_kind read_domain_statement(char* line, domain_statement_fields* fields)
{
    *fields = domain_statement_fields{};
    if (std::strlen(line) < domain_marker_length || !ascii_equal_blind(line, domain_marker, domain_marker_length)) {
        return domain_line_kind::ignored;
    }
    line[std::strcspn(line, ";%\n")] = '\0';
    if (std::strlen(line) <= domain_marker_length) return domain_line_kind::ignored;  // a marker with nothing after it

    token_cursor cursor{line + domain_marker_length};
    char* name = next_token(&cursor, name_delimiters);
    if (name == nullptr) return domain_line_kind::improper;
    const std::size_t named = domain_name_length(name);
    if (named > longest_domain_name) {
        fields->long_name = name;
        fields->long_name_length = named;
    }
    const std::size_t kept = kept_domain_name_length(name);
    std::memcpy(fields->name, name, kept);
    keep_domain_name(fields->name);

    const char* zone = next_token(&cursor, field_delimiters);
    if (zone == nullptr) return domain_line_kind::missing_zone_and_list;
    if (!is_decimal_digit(zone[0])) return domain_line_kind::missing_zone;
    fields->zone = convert_decimal(zone);

    fields->list = next_token(&cursor, field_delimiters);
    if (fields->list == nullptr) return domain_line_kind::missing_list;
    return domain_line_kind::statement;
}
