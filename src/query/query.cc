// talvern-query: the command line, the address forms, and the four things
// the tool does with a loaded index.
#include "query/query.h"

#include "connect/internet_flags.h"
#include "platform/console.h"
#include "platform/refused_option.h"
#include "query/details.h"
#include "query/list_walk.h"
#include "talvern/shared.h"

#include <cstddef>
#include <cstring>
#include <getopt.h>

namespace {

constexpr const char* address_forms =
    "net, net/node, zone:net/node, net/node@domain or zone:net/node@domain (a node with an optional .point)";

// "1 domain", "3 domains".
std::string counted(std::size_t count, const char* thing)
{
    return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

// Is `text` a decimal number within the range of a stored value, with an
// optional '-'?
bool parse_number(const std::string& text, std::int16_t* value)
{
    std::size_t at = (!text.empty() && text[0] == '-') ? 1 : 0;
    if (at == text.size()) return false;
    long whole = 0;
    for (; at < text.size(); ++at) {
        if (!is_decimal_digit(text[at])) return false;
        whole = whole * 10 + (text[at] - '0');
        if (whole > 32768) return false;
    }
    if (text[0] == '-') whole = -whole;
    if (whole > 32767) return false;
    *value = static_cast<std::int16_t>(whole);
    return true;
}

// parse_number for one part of an address, with the reason when it fails.
bool parse_number_part(const std::string& part, std::int16_t* value, std::string* reason)
{
    if (parse_number(part, value)) return true;
    *reason = part.empty() ? std::string("expected ") + address_forms
                           : "'" + part + "' is not a number within -32768 to 32767";
    return false;
}

// A point number: decimal digits only, within 0 to 65535.
bool parse_point(const std::string& text, std::uint16_t* point, std::string* reason)
{
    long whole = 0;
    for (const char c : text) {
        if (!is_decimal_digit(c) || (whole = whole * 10 + (c - '0')) > 65535) {
            whole = -1;
            break;
        }
    }
    if (text.empty() || whole < 0) {
        *reason = "'" + text + "' is not a point number within 0 to 65535";
        return false;
    }
    *point = static_cast<std::uint16_t>(whole);
    return true;
}

bool matches_domain(const std::string& stored, const std::string& wanted)
{
    return stored.size() == wanted.size() && ascii_equal_blind(stored.c_str(), wanted.c_str(), stored.size());
}

bool names_domain(const node_index_image& index, const std::string& wanted)
{
    for (const std::string& name : index.names) {
        if (matches_domain(name, wanted)) return true;
    }
    return false;
}

// The stored name of the row's domain; empty for a number without a name.
const std::string& domain_of(const node_index_image& index, const index_row& row)
{
    static const std::string none;
    const unsigned number = static_cast<std::uint16_t>(row.domain);
    return (number >= 1 && number <= index.names.size()) ? index.names[number - 1] : none;
}

std::string net_node(std::int16_t net, std::int16_t node)
{
    return std::to_string(net) + "/" + std::to_string(node);
}

// Is this argument an option? "-" alone and "-5/3" (a negative net) are not.
bool is_option(const std::string& argument)
{
    return argument.size() > 1 && argument[0] == '-' && !is_decimal_digit(argument[1]);
}

bool set_mode(query_request* request, query_mode mode)
{
    if (request->mode != query_mode::look_up && request->mode != mode) {
        return usage_fault(query_program_name, "only one of --list, --stats and --check may be given");
    }
    request->mode = mode;
    return true;
}

} // namespace

bool parse_address(const std::string& text, query_address* address, std::string* reason)
{
    *address = query_address{};
    address->text = text;
    std::string rest = text;

    const std::size_t at = rest.find('@');
    if (at != std::string::npos) {
        address->has_domain = true;
        address->domain = rest.substr(at + 1);
        rest.erase(at);
        if (address->domain.empty()) {
            *reason = "the domain after '@' is missing";
            return false;
        }
        // talvern's domain names are single words
        if (address->domain.find_first_of(" \t,") != std::string::npos) {
            *reason = "a domain name holds no blank, tab or comma";
            return false;
        }
        address->domain.resize(kept_domain_name_length(address->domain.c_str()));
    }
    const std::size_t colon = rest.find(':');
    std::string zone;
    if (colon != std::string::npos) {
        address->has_zone = true;
        zone = rest.substr(0, colon);
        rest.erase(0, colon + 1);
    }
    const std::size_t slash = rest.find('/');
    const std::string net = rest.substr(0, slash);
    std::string node = slash == std::string::npos ? "0" : rest.substr(slash + 1);

    if ((address->has_zone || address->has_domain) && slash == std::string::npos) {
        *reason = std::string("expected ") + address_forms;
        return false;
    }
    const std::size_t dot = node.find('.');
    if (dot != std::string::npos) {
        const std::string point = node.substr(dot + 1);
        node.erase(dot);
        if (!parse_point(point, &address->point, reason)) return false;
        address->has_point = address->point != 0;
        // the address as written without ".point"
        const std::size_t written_dot = text.find('.', text.find('/'));
        address->boss = text.substr(0, written_dot) + text.substr(written_dot + 1 + point.size());
    }
    if (address->has_zone && !parse_number_part(zone, &address->zone, reason)) return false;
    return parse_number_part(net, &address->net, reason) && parse_number_part(node, &address->node, reason);
}

namespace {

enum long_only_option { list_option = 256, stats_option, check_option };

const option long_options[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"list", no_argument, nullptr, list_option},
    {"stats", no_argument, nullptr, stats_option},
    {"check", no_argument, nullptr, check_option},
    {"details", no_argument, nullptr, 'd'},
    {"connect", no_argument, nullptr, 'i'},
    {"config", required_argument, nullptr, 'c'},
    {"file", required_argument, nullptr, 'f'},
    {"sysop", required_argument, nullptr, 's'},
    {"system", required_argument, nullptr, 'S'},
    {nullptr, 0, nullptr, 0},
};

// What an option's value is called in the complaint that it is missing.
const char* value_name(int option) { return option == 's' || option == 'S' ? "a name" : "a file name"; }

// Says why getopt_long refused the argument it has just passed over: an
// option that needs a value and has none (`missing`), or one it does not
// take.
bool option_fault(char** argv, bool missing)
{
    return usage_fault(query_program_name, refused_option(long_options, argv, missing, value_name(optopt)));
}

// The value of the option just read: the argument as given (an address
// that stood in its place for getopt_long was a stand-in).
std::string option_value(const std::vector<std::string>& arguments, const std::vector<char*>& argv)
{
    for (std::size_t i = 1; i < argv.size(); ++i) {
        if (argv[i] == optarg) return arguments[i - 1];
    }
    return optarg;
}

// A value given as "--file=" with nothing after the '=' is missing.
bool value_missing(const std::string& value, char** argv)
{
    return value.empty() && std::strchr(argv[optind - 1], '=') != nullptr &&
           std::strncmp(argv[optind - 1], "--", 2) == 0;
}

bool add_address(const std::string& argument, query_request* request)
{
    query_address address;
    std::string reason;
    if (!parse_address(argument, &address, &reason)) {
        return usage_fault(query_program_name, "bad address '" + argument + "': " + reason);
    }
    request->addresses.push_back(address);
    return true;
}

} // namespace

bool parse_query_arguments(const std::vector<std::string>& arguments, query_request* request)
{
    *request = query_request{};
    // getopt_long would take "-5/3" (a negative net) for options: such an
    // argument stands in its place as a plain word, and is read back from
    // `arguments` by its place
    std::vector<std::string> stand_ins(arguments.size(), "0");
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(query_program_name));
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        argv.push_back(is_option(arguments[i]) ? const_cast<char*>(arguments[i].c_str()) : stand_ins[i].data());
    }
    argv.push_back(nullptr);
    const int argc = static_cast<int>(argv.size() - 1);
    char** args = argv.data();

    opterr = 0;  // the complaints are ours
    optind = 0;  // a fresh scan, also when called more than once
    bool by_name = false;
    for (;;) {
        // "+": getopt_long stops at each address, which is taken here, and
        // the scan goes on after it
        const int before = optind == 0 ? 1 : optind;
        const int choice = getopt_long(argc, args, "+:hVdic:f:s:S:", long_options, nullptr);
        if (choice == -1) {
            if (before < argc && optind == before + 1 && arguments[before - 1] == "--") {
                for (int i = optind; i < argc; ++i) {
                    if (!add_address(arguments[i - 1], request)) return false;
                }
                break;
            }
            if (optind >= argc) break;
            if (!add_address(arguments[optind - 1], request)) return false;
            ++optind;
            continue;
        }
        std::string value = optarg != nullptr ? option_value(arguments, argv) : std::string();
        switch (choice) {
        case 'h':
            request->mode = query_mode::help;
            return true;
        case 'V':
            request->mode = query_mode::version;
            return true;
        case list_option:
            if (!set_mode(request, query_mode::list)) return false;
            break;
        case stats_option:
            if (!set_mode(request, query_mode::stats)) return false;
            break;
        case check_option:
            if (!set_mode(request, query_mode::check)) return false;
            break;
        case 'd':
            request->details = true;
            break;
        case 'i':
            request->connect = true;
            break;
        case 'c':
        case 'f':
        case 's':
        case 'S':
            if (value_missing(value, args) || ((choice == 's' || choice == 'S') && value.empty())) {
                const std::string written(args[optind - 1], std::strcspn(args[optind - 1], "="));
                const std::string name =
                    written.starts_with("--") ? written : std::string("-") + static_cast<char>(choice);
                return usage_fault(query_program_name, option_needs(name, value_name(choice)));
            }
            if (choice == 'c') request->config = value;
            if (choice == 'f') request->file = value;
            if (choice == 's') request->sysop = value;
            if (choice == 'S') request->system = value;
            if (choice == 's' || choice == 'S') by_name = true;
            break;
        case ':':
            return option_fault(args, true);
        default:
            return option_fault(args, false);
        }
    }
    if (by_name) {
        if (request->mode != query_mode::look_up) {
            return usage_fault(query_program_name,
                               "--sysop and --system cannot be given with --list, --stats or --check");
        }
        if (!request->addresses.empty()) {
            return usage_fault(query_program_name, "no address may be given with --sysop or --system");
        }
        if (request->connect) {
            return usage_fault(query_program_name, "--connect goes with addresses, not with --sysop or --system");
        }
        request->mode = query_mode::by_name;
        return true;
    }
    if (request->mode == query_mode::look_up && request->addresses.empty()) {
        return usage_fault(query_program_name, "no address given");
    }
    if (request->mode != query_mode::look_up && !request->addresses.empty()) {
        return usage_fault(query_program_name, "no address may be given with --list, --stats or --check");
    }
    if (request->mode != query_mode::look_up && request->details) {
        return usage_fault(query_program_name, "--details goes with addresses, not with --list, --stats or --check");
    }
    if (request->mode != query_mode::look_up && request->connect) {
        return usage_fault(query_program_name, "--connect goes with addresses, not with --list, --stats or --check");
    }
    return true;
}

bool find_address_rows(const node_index_image& index, const query_address& address, std::vector<index_row>* rows)
{
    if (address.has_point) {
        note("%s: %s: points are not in the index; answering for its node %s\n", query_program_name,
             address.text.c_str(), address.boss.c_str());
    }
    const std::size_t first = find_first_row(index, address.net, address.node);
    std::size_t end = first;
    while (row_has(index, end, address.net, address.node)) ++end;

    std::size_t matched = 0;
    for (std::size_t i = first; i < end; ++i) {
        const index_row& row = index.rows[i];
        if (address.has_zone && row.zone != address.zone) continue;
        if (address.has_domain && !matches_domain(domain_of(index, row), address.domain)) continue;
        rows->push_back(row);
        ++matched;
    }

    const std::string pair = net_node(address.net, address.node);
    if (matched == 0) {
        std::string why;
        if (address.has_domain && !names_domain(index, address.domain)) {
            why = " (the index names no domain " + address.domain + ")";
        } else if (end > first) {
            why = " (" + pair + " is stored only under other zones or domains)";
        }
        complain("%s: %s: not found%s\n", query_program_name, address.text.c_str(), why.c_str());
    }
    if (end - first > 1) {
        note("%s: %s is ambiguous: stored %zu times, under different zones or domains\n", query_program_name,
             pair.c_str(), end - first);
    }
    return matched > 0;
}

bool look_up_address(const node_index_image& index, const query_address& address)
{
    std::vector<index_row> rows;
    const bool found = find_address_rows(index, address, &rows);
    for (const index_row& row : rows) say_text(format_entry(index, row) + "\n");
    return found;
}

std::string default_config_path(const std::string& index_file)
{
    const std::size_t slash = index_file.rfind('/');
    return (slash == std::string::npos ? std::string() : index_file.substr(0, slash + 1)) + config_file_name;
}

namespace {

// The notes of a walk over the lists (a list that cannot be read now), one
// a line.
void note_each(const std::vector<std::string>& notes)
{
    // a list's name as TALVERN.CFG gives it, shown safely as the export shows it
    for (const std::string& text : notes) note("%s: %s\n", query_program_name, shown_text(text).c_str());
}

// A row of the index that no line of the lists gives now.
void note_row_gone(const std::string& address)
{
    note("%s: %s: no line of the node lists gives this row now; they have changed since the index was written\n",
         query_program_name, address.c_str());
}

// The node list line of each row, found as talvern reads the lists; the
// lists that cannot be read now noted. False after the complaint when the
// configuration cannot be read.
bool find_origins(const node_index_image& index, const std::vector<index_row>& rows, const std::string& config_path,
                  std::vector<row_origin>* origins)
{
    if (rows.empty()) return true;  // nothing to look for
    for (const index_row& row : rows) {
        row_origin origin;
        origin.zone = row.zone;
        origin.net = row.net;
        origin.node = row.node;
        origin.domain = domain_of(index, row);
        origins->push_back(origin);
    }
    std::vector<std::string> notes;
    std::string fault;
    if (!find_row_origins(config_path, origins, &notes, &fault)) {
        return fail_with("%s: %s: %s\n", query_program_name, config_path.c_str(), fault.c_str());
    }
    note_each(notes);
    return true;
}

// The ways to reach the system of a node list line, one a line after
// `lead`, or that the line gives no Internet address; each flag left out
// noted with `address`.
void print_connect_lines(const std::string& address, const std::string& line, const std::string& lead, bool say_none)
{
    internet_details details;
    read_internet_line(line, &details);
    for (const flag_fault& fault : details.faults) {
        note("%s: %s: %s left out: %s\n", query_program_name, address.c_str(), fault.flag.c_str(),
             fault.reason.c_str());
    }
    const std::vector<connection_way> ways = connection_ways(details);
    for (const connection_way& way : ways) say_text(lead + describe_way(way) + "\n");
    if (ways.empty() && say_none) say_text(lead + "no Internet address in the node list\n");
}

// A node list line as fields, one a line, with the ways to reach its system
// under its flags, then where it stands.
void print_line_fields(const std::string& address, const std::string& line, const std::string& list,
                       unsigned long line_number)
{
    const node_list_fields fields = split_node_list_line(line);
    // the fields come shown (details.h), so no nul byte cuts one short
    say("keyword   %s\n"
        "system    %s\n"
        "location  %s\n"
        "sysop     %s\n"
        "phone     %s\n"
        "speed     %s\n"
        "flags     %s\n",
        fields.keyword.c_str(), fields.system.c_str(), fields.location.c_str(), fields.sysop.c_str(),
        fields.phone.c_str(), fields.speed.c_str(), fields.flags.c_str());
    print_connect_lines(address, line, "connect   ", false);
    say("line      %s line %lu\n", list.c_str(), line_number);
}

// A text as name look-ups compare it: ASCII letters small, '_' a blank.
char name_folded(char c) { return c == '_' ? ' ' : ascii_lower(c); }

std::string folded_name(const std::string& text)
{
    std::string folded = text;
    for (char& c : folded) c = name_folded(c);
    return folded;
}

// name_field_matches with the text already folded.
bool folded_field_matches(const char* field, std::size_t length, const std::string& folded)
{
    if (folded.size() > length) return false;
    const char first = folded[0];
    for (std::size_t at = 0; at + folded.size() <= length; ++at) {
        if (name_folded(field[at]) != first) continue;
        std::size_t i = 1;
        while (i < folded.size() && name_folded(field[at + i]) == folded[i]) ++i;
        if (i == folded.size()) return true;
    }
    return false;
}

// The look-up by name: the texts sought, folded, and what was found.
struct name_search {
    std::string sysop;
    std::string system;
    unsigned long found = 0;
};

// Field `index` of a line (0 the keyword), found by its commas; false where
// the line has fewer fields.
bool line_field(const char* text, std::size_t length, std::size_t index, const char** field, std::size_t* size)
{
    std::size_t start = 0;
    for (std::size_t k = 0; k < index; ++k) {
        const void* comma = std::memchr(text + start, ',', length - start);
        if (comma == nullptr) return false;
        start = static_cast<std::size_t>(static_cast<const char*>(comma) - text) + 1;
    }
    const void* comma = std::memchr(text + start, ',', length - start);
    *field = text + start;
    *size = (comma == nullptr ? length : static_cast<std::size_t>(static_cast<const char*>(comma) - text)) - start;
    return true;
}

void visit_for_name(const walked_line& line, void* context)
{
    auto* search = static_cast<name_search*>(context);
    if (line.outcome != node_line_outcome::row) return;
    // a line that begins with its number has no keyword field, as talvern reads it
    std::size_t skip = 0;
    while (skip < line.length && (line.text[skip] == ' ' || line.text[skip] == '\t')) ++skip;
    const std::size_t shift = skip < line.length && is_decimal_digit(line.text[skip]) ? 1 : 0;
    const char* field = nullptr;
    std::size_t size = 0;
    if (!search->sysop.empty() && (!line_field(line.text, line.length, 4 - shift, &field, &size) ||
                                   !folded_field_matches(field, size, search->sysop))) {
        return;
    }
    if (!search->system.empty() && (!line_field(line.text, line.length, 2 - shift, &field, &size) ||
                                    !folded_field_matches(field, size, search->system))) {
        return;
    }
    char address[96];
    format_address(address, sizeof address, line.address.zone, line.address.net, line.address.node, line.domain);
    if (search->found++ > 0) say("\n");
    say("address   %s\n", address);
    print_line_fields(address, std::string(line.text, line.length), *line.list, line.number);
}

} // namespace

bool print_details(const node_index_image& index, const std::vector<index_row>& rows, const std::string& config_path)
{
    std::vector<row_origin> origins;
    if (!find_origins(index, rows, config_path, &origins)) return false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const row_origin& origin = origins[i];
        const std::string address = format_entry(index, rows[i]);
        if (i > 0) say("\n");
        say_text("address   " + address + "\n");
        if (!origin.found) {
            note_row_gone(address);
            continue;
        }
        print_line_fields(address, origin.line, origin.list, origin.line_number);
    }
    return true;
}

bool print_connections(const node_index_image& index, const std::vector<index_row>& rows,
                       const std::string& config_path)
{
    std::vector<row_origin> origins;
    if (!find_origins(index, rows, config_path, &origins)) return false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string address = format_entry(index, rows[i]);
        if (!origins[i].found) {
            note_row_gone(address);
            continue;
        }
        print_connect_lines(address, origins[i].line, address + " ", true);
    }
    return true;
}

bool name_field_matches(const char* field, std::size_t length, const std::string& text)
{
    return !text.empty() && folded_field_matches(field, length, folded_name(text));
}

int find_by_name(const std::string& config_path, const std::string& sysop, const std::string& system)
{
    name_search search;
    search.sysop = folded_name(sysop);
    search.system = folded_name(system);
    std::vector<std::string> notes;
    std::string fault;
    if (!walk_node_lists(config_path, visit_for_name, &search, &notes, &fault)) {
        complain("%s: %s: %s\n", query_program_name, config_path.c_str(), fault.c_str());
        return query_failed;
    }
    note_each(notes);
    if (search.found > 0) return query_succeeded;
    const std::string sought = (sysop.empty() ? "" : " the sysop '" + shown_text(sysop) + "'") +
                               (!sysop.empty() && !system.empty() ? " and" : "") +
                               (system.empty() ? "" : " the system '" + shown_text(system) + "'");
    complain("%s: no node list line has%s\n", query_program_name, sought.c_str());
    return query_not_found;
}

void list_rows(const node_index_image& index)
{
    for (const index_row& row : index.rows) say_text(format_entry(index, row) + "\n");
}

void print_stats(const node_index_image& index)
{
    say("header %u %u %u %u\n", unsigned{index.header[0]}, unsigned{index.header[1]}, unsigned{index.header[2]},
        unsigned{index.header[3]});
    say("rows %zu\n", index.rows.size());
    say("domains %zu\n", index.names.size());

    std::vector<std::size_t> rows_of(index.names.size() + 1, 0);
    std::size_t nets = 0;
    for (std::size_t i = 0; i < index.rows.size(); ++i) {
        const index_row& row = index.rows[i];
        const unsigned number = static_cast<std::uint16_t>(row.domain);
        if (number < rows_of.size()) ++rows_of[number];
        if (i == 0 || index.rows[i - 1].net != row.net) ++nets;
    }
    for (std::size_t k = 1; k <= index.names.size(); ++k) {
        say("domain %zu %zu %s\n", k, rows_of[k], index.names[k - 1].c_str());
    }
    say("nets %zu\n", nets);

    // the rows of one net/node stand together
    for (std::size_t first = 0; first < index.rows.size();) {
        const index_row& row = index.rows[first];
        std::size_t end = first + 1;
        while (row_has(index, end, row.net, row.node)) ++end;
        if (end - first > 1) {
            std::string line = "ambiguous " + net_node(row.net, row.node);
            for (std::size_t i = first; i < end; ++i) line += " " + format_entry(index, index.rows[i]);
            say_text(line + "\n");
        }
        first = end;
    }
}

void print_usage()
{
    say_text("Usage: talvern-query [-f FILE] [-d [-c CONFIG]] ADDRESS...\n"
             "       talvern-query [-f FILE] [-c CONFIG] --connect ADDRESS...\n"
             "       talvern-query [-f FILE] [-c CONFIG] --sysop TEXT | --system TEXT\n"
             "       talvern-query [-f FILE] --list | --stats | --check\n"
             "Looks systems up in a Talvern node index, lists it, summarises it or checks it.\n"
             "\n"
             "  ADDRESS           net, net/node, zone:net/node, net/node@domain or\n"
             "                    zone:net/node@domain; every row with that net and node\n"
             "                    (node 0 for a net alone) that also has the zone and\n"
             "                    domain given is printed; a point (net/node.point) is\n"
             "                    answered for by its node\n"
             "  -f, --file FILE   read FILE instead of TALVERN.NOD in the current directory\n"
             "  -d, --details     print each row's node list line as fields (keyword,\n"
             "                    system, location, sysop, phone, speed, flags), found by\n"
             "                    reading the configuration and its node lists as talvern\n"
             "                    does; the ways to reach the system (as --connect gives\n"
             "                    them) follow the flags\n"
             "  -i, --connect     print, for each row, one line per way to reach its system,\n"
             "                    most direct first: address, protocol, host, port (binkp,\n"
             "                    ifcico, telnet, vmodem, ftp, from the flags IBN, IFC, ITN,\n"
             "                    IVM, IFT and INA and the system name), or that its line\n"
             "                    gives no Internet address; flags left out are noted\n"
             "  -s, --sysop TEXT  print, as --details does, every node list line whose sysop\n"
             "                    holds TEXT (letter case ignored, '_' the same as a blank)\n"
             "  -S, --system TEXT the same for the system name; with --sysop, both must hold\n"
             "  -c, --config FILE with --details, --connect, --sysop or --system, read FILE\n"
             "                    instead of TALVERN.CFG beside the index; its node lists\n"
             "                    are taken from FILE's directory\n"
             "      --list        print every row in file order\n"
             "      --stats       print the header, the domains with their row counts, the\n"
             "                    number of nets and every ambiguous net/node\n"
             "      --check       check the file and name the first fault in it\n"
             "  -h, --help        print this help and exit\n"
             "  -V, --version     print the version and exit\n"
             "\n"
             "Rows print as zone:net/node@domain, one a line. Notes on addresses not found\n"
             "and on net/node pairs stored under more than one zone or domain go to\n"
             "standard error.\n"
             "\n"
             "Exit status: 0 when every address was found (or the file is sound, or a line\n"
             "holds the name), 1 when an address (or name) was not found, 2 for bad usage or\n"
             "an unreadable or invalid file.\n");
}

int run_query(const std::vector<std::string>& arguments)
{
    // complaints on standard error, as the tools put them; every result is
    // said (the tool has no quiet mode, and talvern run in-process before it
    // may have left the console quiet)
    const console_form form(true, false);
    set_console_quiet(false);
    query_request request;
    if (!parse_query_arguments(arguments, &request)) return query_failed;
    if (request.mode == query_mode::help) {
        print_usage();
        return query_succeeded;
    }
    if (request.mode == query_mode::version) {
        say_version(query_program_name);
        return query_succeeded;
    }

    if (request.mode == query_mode::by_name) {
        const std::string config = request.config.empty() ? default_config_path(request.file) : request.config;
        return find_by_name(config, request.sysop, request.system);
    }

    node_index_image index;
    std::string fault;
    if (!load_node_index(request.file.c_str(), &index, &fault)) {
        complain("%s: %s: %s\n", query_program_name, request.file.c_str(), fault.c_str());
        return query_failed;
    }
    switch (request.mode) {
    case query_mode::check:
        say_text(request.file + ": sound: " + counted(index.names.size(), "domain") + ", " +
                 counted(index.rows.size(), "row") + "\n");
        return query_succeeded;
    case query_mode::list:
        list_rows(index);
        return query_succeeded;
    case query_mode::stats:
        print_stats(index);
        return query_succeeded;
    default:
        break;
    }
    int result = query_succeeded;
    if (!request.details && !request.connect) {
        for (const query_address& address : request.addresses) {
            if (!look_up_address(index, address)) result = query_not_found;
        }
        return result;
    }
    // a configuration that cannot be opened is refused before anything is looked up
    const std::string config = request.config.empty() ? default_config_path(request.file) : request.config;
    if (!configuration_opens(config, &fault)) {
        complain("%s: %s: %s\n", query_program_name, config.c_str(), fault.c_str());
        return query_failed;
    }
    std::vector<index_row> rows;
    for (const query_address& address : request.addresses) {
        if (!find_address_rows(index, address, &rows)) result = query_not_found;
    }
    if (request.details) {
        if (!print_details(index, rows, config)) return query_failed;
    } else if (!print_connections(index, rows, config)) {
        return query_failed;
    }
    return result;
}
