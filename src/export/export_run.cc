// The export run: getopt_long over the arguments, one walk over the lists
// that keeps the first line of each row of the domains asked for, then the
// output made whole in memory and written at once.
#include "export/export_run.h"

#include "connect/internet_flags.h"
#include "export/ddn_zone.h"
#include "export/node_formats.h"
#include "listtext/list_text.h"
#include "platform/console.h"
#include "platform/directory_lock.h"
#include "platform/directory_search.h"
#include "platform/output_file.h"
#include "platform/refused_option.h"
#include "query/list_walk.h"
#include "talvern/shared.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <getopt.h>
#include <set>
#include <tuple>

namespace {

// Turns the node lists that TALVERN.CFG names into a zone file, a JSON document or binkd lines.
// run_export parses the arguments, enters the directories, and walks the lists once with
// gather_line as callback, which copies the wanted rows into a gathered. One of ddn_text,
// json_text and binkd_text then reads each kept line again for its Internet details and builds the
// whole output as one string. Output starts only after the walk and the domain checks have passed,
// so a failed list never yields a partial result.
enum class export_format { none, ddn, json, binkd };

// Empty members mean that the option was not given. The defaults for name servers, hostmaster and
// serial are filled in by ddn_text, not here.
struct export_request {
    export_format format = export_format::none;
    std::string root;                  // --ddn
    // Already cut and lower-cased by the parser, because later comparisons are exact. Empty means
    // every domain.
    std::vector<std::string> domains;  // --domain, as talvern names domains
    bool records_only = false;
    std::vector<std::string> name_servers;  // --ns
    std::string hostmaster;                 // --hostmaster, as a name
    // Tells a serial that was given from the default taken from the lists' dates.
    bool has_serial = false;
    std::uint32_t serial = 0;
    std::string output;                    // -o; "" for standard output
    unsigned wait_seconds = default_lock_wait_seconds;  // --wait, for -o FILE's folder
    std::vector<std::string> directories;  // -C
    bool help = false;
    bool version = false;
};

// Starts above the character codes, so these values stay apart from 'o', 'C', 'h', 'V' and
// getopt_long's own ':' and '?'.
enum long_only_option {
    ddn_option = 256,
    json_option,
    binkd_option,
    domain_option,
    records_only_option,
    ns_option,
    hostmaster_option,
    serial_option,
    wait_option
};

// clang-format off
const option long_options[] = {
    {"ddn", required_argument, nullptr, ddn_option},
    {"json", no_argument, nullptr, json_option},
    {"binkd", no_argument, nullptr, binkd_option},
    {"domain", required_argument, nullptr, domain_option},
    {"records-only", no_argument, nullptr, records_only_option},
    {"ns", required_argument, nullptr, ns_option},
    {"hostmaster", required_argument, nullptr, hostmaster_option},
    {"serial", required_argument, nullptr, serial_option},
    {"wait", required_argument, nullptr, wait_option},
    {"output", required_argument, nullptr, 'o'},
    {"directory", required_argument, nullptr, 'C'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};
// clang-format on

// Says why getopt_long refused the argument it has just passed over.
bool option_fault(char** argv, bool missing)
{
    return usage_fault(export_program_name, refused_option(long_options, argv, missing));
}

// A name for the zone: a host name, its final '.' left off.
bool read_zone_name(const std::string& text, const char* what, std::string* name)
{
    // "example.net." becomes "example.net", since the zone head adds the final '.' itself. A lone
    // "." is left whole for the check to judge. The caller's string is written only on success.
    std::string value = text;
    if (value.size() > 1 && value.back() == '.') value.pop_back();
    std::string reason;
    if (!check_host_name(value, &reason)) {
        return usage_fault(export_program_name,
                           std::string(what) + " '" + shown_text(text) + "' is not a host name: " + reason);
    }
    *name = value;
    return true;
}

// Repeating the same format is accepted; only a second, different one is a fault.
bool set_format(export_request* request, export_format format)
{
    if (request->format != export_format::none && request->format != format) {
        return usage_fault(export_program_name, "only one of --ddn, --json and --binkd may be given");
    }
    request->format = format;
    return true;
}

// Faults in a single option are reported as the scan meets them. What depends on the whole line, a
// format being present and the options that need --ddn, waits until after the loop, so the order
// of options does not matter.
bool parse_export_arguments(const std::vector<std::string>& arguments, export_request* request)
{
    *request = export_request{};
    // getopt_long wants an argv, so one is built of pointers into the caller's strings, which must
    // outlive the scan. The casts drop const, but nothing is written through them: with '+' in the
    // option string the arguments are not reordered either.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(export_program_name));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    // The closing null is part of the array but not of the count: for the single argument --json
    // the vector has three entries and argc is 2.
    argv.push_back(nullptr);
    const int argc = static_cast<int>(argv.size() - 1);
    char** args = argv.data();
    // Only remembered during the scan, because --ddn may still follow, as in --ns a.example --ddn
    // example.net.
    const char* ddn_only = nullptr;  // the first option given that goes with --ddn only
    opterr = 0;
    // Zero, not 1, makes getopt_long drop all state of an earlier scan in this process, including
    // a half-read cluster of short options.
    optind = 0;
    for (;;) {
        const int choice = getopt_long(argc, args, "+:hVo:C:", long_options, nullptr);
        if (choice == -1) break;
        // optarg is null for an option without an argument, and a std::string must not be built
        // from null.
        const std::string value = optarg != nullptr ? optarg : "";
        switch (choice) {
        case ddn_option:
            // The format is settled before the root is read, so --json followed by --ddn complains
            // of the two formats, whatever the root looks like.
            if (!set_format(request, export_format::ddn)) return false;
            if (!read_zone_name(value, "the root", &request->root)) return false;
            break;
        case json_option:
            if (!set_format(request, export_format::json)) return false;
            break;
        case binkd_option:
            if (!set_format(request, export_format::binkd)) return false;
            break;
        case domain_option:
            if (value.empty() || value.find_first_of(" \t,") != std::string::npos) {
                return usage_fault(export_program_name,
                                   "--domain takes a domain name, not '" + shown_text(value) + "'");
            }
            // Brought to the form that domain_wanted and the check against domains_met compare
            // byte by byte: first cut to the length that is kept, then lower-cased.
            request->domains.emplace_back(value.substr(0, kept_domain_name_length(value.c_str())));
            for (char& c : request->domains.back()) c = ascii_lower(c);
            break;
        case records_only_option:
            request->records_only = true;
            if (ddn_only == nullptr) ddn_only = "--records-only";
            break;
        case ns_option: {
            std::string server;
            if (!read_zone_name(value, "the name server", &server)) return false;
            request->name_servers.push_back(server);
            if (ddn_only == nullptr) ddn_only = "--ns";
            break;
        }
        case hostmaster_option: {
            // "hostmaster@example.net" or "hostmaster.example.net"
            std::string mailbox = value;
            const std::size_t at = mailbox.find('@');
            if (at != std::string::npos && mailbox.find('.') < at) {
                return usage_fault(export_program_name,
                                   "--hostmaster takes a mailbox without a '.' before its '@', not '" +
                                       shown_text(value) + "'");
            }
            if (at != std::string::npos) mailbox[at] = '.';
            if (!read_zone_name(mailbox, "the hostmaster", &request->hostmaster)) return false;
            if (ddn_only == nullptr) ddn_only = "--hostmaster";
            break;
        }
        case serial_option: {
            unsigned long long serial = 0;
            // Ten digits always fit the 64-bit value, so stoull cannot overflow, and it is called
            // only once all characters are known to be digits, since it throws on text without a
            // number. The 32-bit limit is checked after that: 4294967296 has ten digits and is
            // refused.
            bool good = !value.empty() && value.size() <= 10;
            for (const char c : value) good = good && is_decimal_digit(c);
            if (good) serial = std::stoull(value);
            if (!good || serial == 0 || serial > 4294967295ULL) {
                return usage_fault(export_program_name,
                                   "--serial takes a number within 1 to 4294967295, not '" + shown_text(value) + "'");
            }
            request->has_serial = true;
            request->serial = static_cast<std::uint32_t>(serial);
            if (ddn_only == nullptr) ddn_only = "--serial";
            break;
        }
        case wait_option: {
            bool good = !value.empty() && value.size() <= 5;
            for (const char c : value) good = good && is_decimal_digit(c);
            // The test of good comes first, so stoul never sees an empty or non-numeric text, on
            // which it would throw. Five digits keep the value at 99999 or less.
            if (!good || std::stoul(value) > 86400) {
                return usage_fault(export_program_name,
                                   "--wait takes a count of seconds up to 86400, not '" + shown_text(value) + "'");
            }
            request->wait_seconds = static_cast<unsigned>(std::stoul(value));
            break;
        }
        case 'o':
            // An empty name is refused because an empty output member means standard output.
            if (value.empty()) return usage_fault(export_program_name, option_needs("-o", "a file name"));
            request->output = value;
            break;
        case 'C':
            request->directories.push_back(value);
            break;
        case 'h':
            request->help = true;
            // Returns before the closing checks, so --help and --version need no format beside
            // them.
            return true;
        case 'V':
            request->version = true;
            return true;
        case ':':
            return option_fault(args, true);
        default:
            return option_fault(args, false);
        }
    }
    if (optind < argc) {
        return usage_fault(export_program_name, "unexpected argument '" + shown_text(args[optind]) +
                                                    "' (talvern-export takes options only)");
    }
    if (request->format == export_format::none) {
        return usage_fault(export_program_name, "one of --ddn, --json and --binkd is needed");
    }
    // Names the first such option on the line: --json --ns a.example --serial 5 complains of --ns.
    if (request->format != export_format::ddn && ddn_only != nullptr) {
        return usage_fault(export_program_name, std::string(ddn_only) + " goes with --ddn only");
    }
    return true;
}

// What the walk gathers: the first line of each row of the domains asked
// for, and the newest date that a list's first line gives.
struct gathered {
    // Borrowed, and read by gather_line for each row, so it must be set before the walk starts.
    const export_request* request = nullptr;
    std::vector<exported_node> nodes;
    // Domain, zone, net and node of each row kept so far. The domain is part of the key, so equal
    // addresses in two domains are both kept.
    std::set<std::tuple<std::string, int, int, int>> seen;
    std::vector<std::string> domains_met;  // the DOMAIN statements' names
    bool has_date = false;
    // Has a meaning only with has_date, as have the three parts below, which belong to the same
    // date.
    long newest = 0;  // days since 1970 of the newest date
    int year = 0, month = 0, day = 0;
};

// The comparison is exact and relies on the parser having normalised the wanted names.
bool domain_wanted(const export_request& request, const char* domain)
{
    if (request.domains.empty()) return true;
    for (const std::string& wanted : request.domains) {
        if (wanted == domain) return true;
    }
    return false;
}

// Called by walk_node_lists for each line, with the gathered as context. Dates are taken before
// the domain filter, so a list of a domain that was not asked for can still set the serial.
void gather_line(const walked_line& line, void* context)
{
    auto* into = static_cast<gathered*>(context);
    // The length is tested before the first character is read, so an empty first line is passed
    // over.
    if (line.number == 1 && line.length > 0 && line.text[0] == ';') {
        list_header header;
        read_list_header(line.text, line.length, &header);
        if (header.has_date) {
            const long ordinal = date_ordinal(header.year, header.month, header.day);
            // The first date is taken whatever its ordinal, so the initial 0 in newest never
            // competes with it. Of two equal dates the earlier met stays.
            if (!into->has_date || ordinal > into->newest) {
                into->has_date = true;
                into->newest = ordinal;
                into->year = header.year;
                into->month = header.month;
                into->day = header.day;
            }
        }
    }
    // Only wanted rows get past this line, so nothing else is ever entered in seen.
    if (line.outcome != node_line_outcome::row || !domain_wanted(*into->request, line.domain)) return;
    // a repeat of a row: talvern keeps the first
    if (!into->seen.insert({line.domain, line.address.zone, line.address.net, line.address.node}).second) return;
    exported_node node;
    node.zone = line.address.zone;
    node.net = line.address.net;
    node.node = line.address.node;
    node.domain = line.domain;
    node.list = *line.list;
    node.line_number = line.number;
    // The text is copied, because the nodes are read after the walk has returned. Its length is
    // passed along, so no terminating null is relied on.
    node.line.assign(line.text, line.length);
    into->nodes.push_back(std::move(node));
}

// "talvern-export: TEXT" as a note (what was left out), and as a
// complaint (why nothing was written).
void note_line(const std::string& text) { note("%s: %s\n", export_program_name, text.c_str()); }
// Hands on fail_with's result, which write_whole_file returns as its own; run_export ignores it
// and picks the exit code itself.
bool refuse(const std::string& text) { return fail_with("%s: %s\n", export_program_name, text.c_str()); }

// Called by each of the three formats right after it has read a node's line, so a fault is noted
// also for a node that is then left out of the output.
void note_faults(const exported_node& node, const internet_details& details)
{
    for (const flag_fault& fault : details.faults) {
        note_line(exported_address(node) + ": " + fault.flag + " left out: " + fault.reason);
    }
}

// The serial: the newest list's date as YYYYMMDD00, else today's.
std::uint32_t zone_serial(const gathered& found)
{
    int year = found.year, month = found.month, day = found.day;
    // Without any dated list the day is taken in UTC, so the serial does not depend on the
    // machine's time zone. tm_year counts from 1900 and tm_mon from 0.
    if (!found.has_date) {
        const std::time_t now = std::time(nullptr);
        std::tm parts{};
        gmtime_r(&now, &parts);
        year = parts.tm_year + 1900;
        month = parts.tm_mon + 1;
        day = parts.tm_mday;
    }
    // 15 March 2024 gives 2024000000 + 30000 + 1500 = 2024031500. The sum fits 32 bits up to the
    // year 4294. Two runs over the same dated lists give the same serial; --serial is the way to a
    // different one.
    return static_cast<std::uint32_t>(year) * 1000000u + static_cast<std::uint32_t>(month) * 10000u +
           static_cast<std::uint32_t>(day) * 100u;
}

// Nodes are written in the order the walk met them, and that order also decides which of two nodes
// with one name is published.
std::string ddn_text(const export_request& request, const gathered& found)
{
    ddn_zone_head head;
    head.root = request.root;
    head.serial = request.has_serial ? request.serial : zone_serial(found);
    head.name_servers = request.name_servers;
    // ddn_zone_head_text has a fallback for the SOA only; its NS lines come from this list alone,
    // so an empty one would leave the zone without an NS record.
    if (head.name_servers.empty()) head.name_servers.push_back("localhost");
    head.hostmaster = request.hostmaster.empty() ? "hostmaster." + request.root : request.hostmaster;
    // With records_only this is just a comment line, and the serial, servers and hostmaster set
    // above go unused.
    std::string text = ddn_zone_head_text(head, request.records_only);
    // A zone name carries no domain: 2:5020/545 is f545.n5020.z2 in every domain. The first node
    // published under a name keeps it, since mixing the records of two nodes would send callers to
    // either one.
    std::set<std::string> owners;  // each node's name, once
    std::vector<std::string> given_by;
    std::vector<ddn_record> records;
    for (const exported_node& node : found.nodes) {
        internet_details details;
        read_internet_line(node.line, &details);
        note_faults(node, details);
        const ddn_outcome outcome = ddn_node_records(details, node.zone, node.net, node.node, &records);
        if (outcome == ddn_outcome::own_address) {
            note_line(exported_address(node) + ": left out of the zone: a flag names it by its own DDN name");
            continue;
        }
        // A node without an address is passed over without a note.
        if (outcome != ddn_outcome::published) continue;
        const std::string name = ddn_node_name(node.zone, node.net, node.node);
        // Entered only for a node that has records, so one without an address does not take the
        // name from a later domain's node.
        if (!owners.insert(name).second) {
            note_line(exported_address(node) + ": left out of the zone: another domain's node has the name " + name);
            continue;
        }
        for (const ddn_record& record : records) text += ddn_record_line(record);
    }
    return text;
}

std::string json_text(const gathered& found)
{
    std::string text = "{\"nodes\":[\n";
    for (std::size_t i = 0; i < found.nodes.size(); ++i) {
        internet_details details;
        read_internet_line(found.nodes[i].line, &details);
        note_faults(found.nodes[i], details);
        // The comma follows every node but the last, as JSON demands: three nodes get two. Writing
        // i + 1 < size rather than i < size - 1 avoids the wrap of an unsigned zero. With no nodes
        // the text is still a valid document with an empty array.
        text += node_json(found.nodes[i], details) + (i + 1 < found.nodes.size() ? ",\n" : "\n");
    }
    return text + "]}\n";
}

// A domain name that binkd reads as a word: letters, digits, '-' and '_'.
bool is_plain_domain(const std::string& name)
{
    for (const char c : name) {
        // A letter is a character whose upper and lower case differ. '7' has no case and passes as
        // a digit; '.' and a blank have none either and are refused.
        if (ascii_upper(c) == ascii_lower(c) && !is_decimal_digit(c) && c != '-' && c != '_') return false;
    }
    // An empty name passes the loop untested, so it is refused here.
    return !name.empty();
}

std::string binkd_text(const gathered& found)
{
    std::string text;
    // Domains already complained of, so that a domain with thousands of nodes gets one note
    // instead of one for each.
    std::set<std::string> refused;
    for (const exported_node& node : found.nodes) {
        internet_details details;
        read_internet_line(node.line, &details);
        note_faults(node, details);
        const std::string line = binkd_node_line(node, details);
        // Tested before the domain's name, so a domain is noted as left out only when it had a
        // line to lose.
        if (line.empty()) continue;
        if (!is_plain_domain(node.domain)) {
            if (refused.insert(node.domain).second) {
                note_line("the domain '" + shown_text(node.domain) +
                          "' is left out: binkd takes a domain name of letters, digits, '-' and '_'");
            }
            continue;
        }
        text += line;
    }
    return text;
}

// Replaces `name` whole with `text`. False after the complaint.
bool write_whole_file(const std::string& name, const std::string& text, unsigned wait_seconds)
{
    // Asked for before the file is opened, so a run that gives up here has not touched it.
    output_lock lock;
    // unlocked where the file system has no locks; never past another run that holds it
    if (!hold_output_lock(&lock, name.c_str(), wait_seconds, export_program_name) && errno == EWOULDBLOCK) {
        return refuse(shown_text(name) + ": another run holds the lock of its folder; the old file is kept");
    }
    output_file file;
    // The steps stop at the first failure, so the commit is reached only when the whole text has
    // been written.
    if (!open_output_file(&file, name.c_str()) || !write_output(&file, text.data(), text.size()) ||
        !commit_output_file(&file)) {
        // Saved first, because abandoning the file and building the message may both change errno.
        const int error = errno;
        abandon_output_file(&file);
        // With an error number of 0 the message goes without a reason.
        return refuse(shown_text(name) + ": cannot write it" +
                      (error != 0 ? std::string(": ") + std::strerror(error) : "") + "; the old file is kept");
    }
    return true;
}

}  // namespace

// The defaults are spelled out in this text, so a change to "localhost" or "hostmaster." in
// ddn_text, or to the serial's form, has to be made here too.
void print_export_usage()
{
    say_text("Usage: talvern-export [-C DIR] [-o FILE] [--domain NAME]... --ddn ROOT\n"
             "                      [--records-only] [--ns NAME]... [--hostmaster MAIL]\n"
             "                      [--serial N]\n"
             "       talvern-export [-C DIR] [-o FILE] [--domain NAME]... --json | --binkd\n"
             "Writes what the node lists of TALVERN.CFG say of each node's Internet\n"
             "connection, read as talvern reads them, for other programs.\n"
             "\n"
             "      --ddn ROOT       a DNS master file for the zone ROOT: the DNS Distributed\n"
             "                       Nodelist of FTS-5004, each node with an Internet address\n"
             "                       as fF.nN.zZ.ROOT (CNAME, A, AAAA, SRV for _binkp._tcp and\n"
             "                       _ifcico._tcp)\n"
             "      --records-only   with --ddn, leave the $ORIGIN, $TTL, SOA and NS lines out\n"
             "                       (for an $INCLUDE in a zone of one's own)\n"
             "      --ns NAME        with --ddn, a name server of the zone (default: localhost;\n"
             "                       given more than once, each is one; the first is the SOA's)\n"
             "      --hostmaster MAIL  with --ddn, the SOA's mailbox (default: hostmaster@ROOT)\n"
             "      --serial N       with --ddn, the SOA's serial (default: the newest list's\n"
             "                       date as YYYYMMDD00)\n"
             "      --json           one JSON document: every node with its address, fields,\n"
             "                       flags and ways to reach it\n"
             "      --binkd          binkd node lines for every node with a binkp address\n"
             "      --domain NAME    only the DOMAIN statements of NAME (given more than once,\n"
             "                       each counts; default: all)\n"
             "  -o, --output FILE    replace FILE whole instead of writing standard output\n"
             "      --wait SECONDS   wait at most SECONDS (default 300) for FILE's folder where\n"
             "                       another run holds it, then keep the old file (exit 1)\n"
             "  -C, --directory DIR  read TALVERN.CFG in DIR (given more than once, each is\n"
             "                       relative to the one before); -o FILE is then in DIR too\n"
             "  -h, --help           print this help and exit\n"
             "  -V, --version        print the version and exit\n"
             "\n"
             "Every host name and address is checked before it is written; a flag that\n"
             "fails, and a node left out, is noted on standard error.\n"
             "\n"
             "Exit status: 0 when the output was written, 1 when a node list could not be\n"
             "read, a domain asked for is not named, or the output could not be written\n"
             "(an old FILE is then kept), 2 for bad usage, a DIR that cannot be entered or\n"
             "an unreadable TALVERN.CFG.\n");
}

// Exit codes follow the stage reached: export_usage for bad arguments, a directory that cannot be
// entered or a failed walk, export_refused once the lists were walked but something was missing or
// the file could not be replaced.
int run_export(const std::vector<std::string>& arguments)
{
    // complaints on standard error, as the tools put them; the output is
    // always said (the tool has no quiet mode, and talvern run in-process
    // before it may have left the console quiet)
    const console_form form(true, false);
    set_console_quiet(false);
    export_request request;
    if (!parse_export_arguments(arguments, &request)) return export_usage;
    if (request.help) {
        print_export_usage();
        return export_succeeded;
    }
    if (request.version) {
        say_version(export_program_name);
        return export_succeeded;
    }
    // Done before the walk and before -o is opened, so both names are relative to the last
    // directory. The process stays there after the return, which matters to a caller in the same
    // process.
    for (const std::string& directory : request.directories) {
        if (!directory.empty() && !change_directory(directory.c_str())) {
            refuse("cannot enter directory " + shown_text(directory) + ": " + std::strerror(errno));
            return export_usage;
        }
    }
    gathered found;
    found.request = &request;
    std::vector<std::string> notes;
    std::string fault;
    // False means the walk as a whole failed, with the reason in fault. Troubles with single lists
    // come back in notes while the walk itself succeeds.
    if (!walk_node_lists(config_file_name, gather_line, &found, &notes, &fault, &found.domains_met)) {
        refuse(std::string(config_file_name) + ": " + fault);
        return export_usage;
    }
    // a zone or list without some of the nodes would pass for the whole
    for (const std::string& text : notes) refuse(shown_text(text));
    // Every missing name is reported before the run gives up, not only the first. A domain that a
    // statement names but that has no rows passes, and the output is then simply without nodes.
    for (const std::string& domain : request.domains) {
        if (std::find(found.domains_met.begin(), found.domains_met.end(), domain) == found.domains_met.end()) {
            refuse("no DOMAIN statement of " + std::string(config_file_name) + " names the domain " +
                   shown_text(domain));
            // From here notes serves only as the sign that something failed. It has been printed
            // already, so the added name is not said twice.
            notes.push_back(domain);
        }
    }
    if (!notes.empty()) {
        refuse("nothing written");
        return export_refused;
    }

    std::string text;
    switch (request.format) {
    case export_format::ddn:
        text = ddn_text(request, found);
        break;
    case export_format::json:
        text = json_text(found);
        break;
    // This is binkd: the parser lets no request without a format through, except for help and
    // version, which have returned by now.
    default:
        text = binkd_text(found);
        break;
    }
    if (request.output.empty()) {
        say_text(text);
        return export_succeeded;
    }
    return write_whole_file(request.output, text, request.wait_seconds) ? export_succeeded : export_refused;
}
