// talvern-query: the command line, the address forms, and the four things
// the tool does with a loaded index.
#include "query/query.h"

#include "query/details.h"
#include "talvern/shared.h"

#include <cstddef>

namespace {

constexpr const char* address_forms =
    "net, net/node, zone:net/node, net/node@domain or zone:net/node@domain (a node with an optional .point)";

// "1 domain", "3 domains".
std::string counted(std::size_t count, const char* thing)
{
    return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

// Says the complaint and the pointer to --help, then returns false.
bool usage_fault(std::ostream& err, const std::string& complaint)
{
    err << query_program_name << ": " << complaint << "\n"
        << "Try '" << query_program_name << " --help' for more information.\n";
    return false;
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

bool set_mode(query_request* request, query_mode mode, std::ostream& err)
{
    if (request->mode != query_mode::look_up && request->mode != mode) {
        return usage_fault(err, "only one of --list, --stats and --check may be given");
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

bool parse_query_arguments(const std::vector<std::string>& arguments, query_request* request, std::ostream& err)
{
    *request = query_request{};
    bool options_ended = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (options_ended || !is_option(argument)) {
            query_address address;
            std::string reason;
            if (!parse_address(argument, &address, &reason)) {
                return usage_fault(err, "bad address '" + argument + "': " + reason);
            }
            request->addresses.push_back(address);
        } else if (argument == "--") {
            options_ended = true;
        } else if (argument == "-h" || argument == "--help") {
            request->mode = query_mode::help;
            return true;
        } else if (argument == "-V" || argument == "--version") {
            request->mode = query_mode::version;
            return true;
        } else if (argument == "--list") {
            if (!set_mode(request, query_mode::list, err)) return false;
        } else if (argument == "--stats") {
            if (!set_mode(request, query_mode::stats, err)) return false;
        } else if (argument == "--check") {
            if (!set_mode(request, query_mode::check, err)) return false;
        } else if (argument == "-d" || argument == "--details") {
            request->details = true;
        } else if (argument == "-c" || argument == "--config") {
            if (i + 1 == arguments.size()) return usage_fault(err, "option " + argument + " needs a file name");
            request->config = arguments[++i];
        } else if (argument.starts_with("--config=")) {
            request->config = argument.substr(9);
            if (request->config.empty()) return usage_fault(err, "option --config needs a file name");
        } else if (argument.starts_with("-c")) {
            request->config = argument.substr(2);
        } else if (argument == "-f" || argument == "--file") {
            if (i + 1 == arguments.size()) return usage_fault(err, "option " + argument + " needs a file name");
            request->file = arguments[++i];
        } else if (argument.starts_with("--file=")) {
            request->file = argument.substr(7);
            if (request->file.empty()) return usage_fault(err, "option --file needs a file name");
        } else if (argument.starts_with("-f")) {
            request->file = argument.substr(2);
        } else {
            return usage_fault(err, "unknown option '" + argument + "'");
        }
    }
    if (request->mode == query_mode::look_up && request->addresses.empty()) {
        return usage_fault(err, "no address given");
    }
    if (request->mode != query_mode::look_up && !request->addresses.empty()) {
        return usage_fault(err, "no address may be given with --list, --stats or --check");
    }
    if (request->mode != query_mode::look_up && request->details) {
        return usage_fault(err, "--details goes with addresses, not with --list, --stats or --check");
    }
    return true;
}

bool find_address_rows(const node_index_image& index, const query_address& address,
                       std::vector<index_row>* rows, std::ostream& err)
{
    if (address.has_point) {
        err << query_program_name << ": " << address.text << ": points are not in the index; answering for its node "
            << address.boss << "\n";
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
        err << query_program_name << ": " << address.text << ": not found";
        if (address.has_domain && !names_domain(index, address.domain)) {
            err << " (the index names no domain " << address.domain << ")";
        } else if (end > first) {
            err << " (" << pair << " is stored only under other zones or domains)";
        }
        err << "\n";
    }
    if (end - first > 1) {
        err << query_program_name << ": " << pair << " is ambiguous: stored " << end - first
            << " times, under different zones or domains\n";
    }
    return matched > 0;
}

bool look_up_address(const node_index_image& index, const query_address& address, std::ostream& out,
                     std::ostream& err)
{
    std::vector<index_row> rows;
    const bool found = find_address_rows(index, address, &rows, err);
    for (const index_row& row : rows) out << format_entry(index, row) << "\n";
    return found;
}

std::string default_config_path(const std::string& index_file)
{
    const std::size_t slash = index_file.rfind('/');
    return (slash == std::string::npos ? std::string() : index_file.substr(0, slash + 1)) + config_file_name;
}

bool print_details(const node_index_image& index, const std::vector<index_row>& rows,
                   const std::string& config_path, std::ostream& out, std::ostream& err)
{
    if (rows.empty()) return true;  // nothing to look for
    std::vector<row_origin> origins;
    for (const index_row& row : rows) {
        row_origin origin;
        origin.zone = row.zone;
        origin.net = row.net;
        origin.node = row.node;
        origin.domain = domain_of(index, row);
        origins.push_back(origin);
    }
    std::vector<std::string> notes;
    std::string fault;
    if (!find_row_origins(config_path, &origins, &notes, &fault)) {
        err << query_program_name << ": " << config_path << ": " << fault << "\n";
        return false;
    }
    for (const std::string& note : notes) err << query_program_name << ": " << note << "\n";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const row_origin& origin = origins[i];
        const std::string address = format_entry(index, rows[i]);
        if (i > 0) out << "\n";
        out << "address   " << address << "\n";
        if (!origin.found) {
            err << query_program_name << ": " << address
                << ": no line of the node lists gives this row now; they have changed since the index was written\n";
            continue;
        }
        const node_list_fields fields = split_node_list_line(origin.line);
        out << "keyword   " << fields.keyword << "\n"
            << "system    " << fields.system << "\n"
            << "location  " << fields.location << "\n"
            << "sysop     " << fields.sysop << "\n"
            << "phone     " << fields.phone << "\n"
            << "speed     " << fields.speed << "\n"
            << "flags     " << fields.flags << "\n"
            << "line      " << origin.list << " line " << origin.line_number << "\n";
    }
    return true;
}

void list_rows(const node_index_image& index, std::ostream& out)
{
    for (const index_row& row : index.rows) out << format_entry(index, row) << "\n";
}

void print_stats(const node_index_image& index, std::ostream& out)
{
    out << "header " << index.header[0] << " " << index.header[1] << " " << index.header[2] << " "
        << index.header[3] << "\n";
    out << "rows " << index.rows.size() << "\n";
    out << "domains " << index.names.size() << "\n";

    std::vector<std::size_t> rows_of(index.names.size() + 1, 0);
    std::size_t nets = 0;
    for (std::size_t i = 0; i < index.rows.size(); ++i) {
        const index_row& row = index.rows[i];
        const unsigned number = static_cast<std::uint16_t>(row.domain);
        if (number < rows_of.size()) ++rows_of[number];
        if (i == 0 || index.rows[i - 1].net != row.net) ++nets;
    }
    for (std::size_t k = 1; k <= index.names.size(); ++k) {
        out << "domain " << k << " " << rows_of[k] << " " << index.names[k - 1] << "\n";
    }
    out << "nets " << nets << "\n";

    // the rows of one net/node stand together
    for (std::size_t first = 0; first < index.rows.size();) {
        const index_row& row = index.rows[first];
        std::size_t end = first + 1;
        while (row_has(index, end, row.net, row.node)) ++end;
        if (end - first > 1) {
            out << "ambiguous " << net_node(row.net, row.node);
            for (std::size_t i = first; i < end; ++i) out << " " << format_entry(index, index.rows[i]);
            out << "\n";
        }
        first = end;
    }
}

void print_usage(std::ostream& out)
{
    out << "Usage: talvern-query [-f FILE] [-d [-c CONFIG]] ADDRESS...\n"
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
           "                    does\n"
           "  -c, --config FILE with --details, read FILE instead of TALVERN.CFG beside\n"
           "                    the index; its node lists are taken from FILE's directory\n"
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
           "Exit status: 0 when every address was found (or the file is sound), 1 when an\n"
           "address was not found, 2 for bad usage or an unreadable or invalid file.\n";
}

int run_query(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err)
{
    query_request request;
    if (!parse_query_arguments(arguments, &request, err)) return query_failed;
    if (request.mode == query_mode::help) {
        print_usage(out);
        return query_succeeded;
    }
    if (request.mode == query_mode::version) {
        out << query_program_name << " (Talvern) " << talvern_version << "\n";
        return query_succeeded;
    }

    node_index_image index;
    std::string fault;
    if (!load_node_index(request.file.c_str(), &index, &fault)) {
        err << query_program_name << ": " << request.file << ": " << fault << "\n";
        return query_failed;
    }
    switch (request.mode) {
    case query_mode::check:
        out << request.file << ": sound: " << counted(index.names.size(), "domain") << ", "
            << counted(index.rows.size(), "row") << "\n";
        return query_succeeded;
    case query_mode::list:
        list_rows(index, out);
        return query_succeeded;
    case query_mode::stats:
        print_stats(index, out);
        return query_succeeded;
    default:
        break;
    }
    int result = query_succeeded;
    if (!request.details) {
        for (const query_address& address : request.addresses) {
            if (!look_up_address(index, address, out, err)) result = query_not_found;
        }
        return result;
    }
    // a configuration that cannot be opened is refused before anything is looked up
    const std::string config = request.config.empty() ? default_config_path(request.file) : request.config;
    if (!configuration_opens(config, &fault)) {
        err << query_program_name << ": " << config << ": " << fault << "\n";
        return query_failed;
    }
    std::vector<index_row> rows;
    for (const query_address& address : request.addresses) {
        if (!find_address_rows(index, address, &rows, err)) result = query_not_found;
    }
    if (!print_details(index, rows, config, out, err)) return query_failed;
    return result;
}
