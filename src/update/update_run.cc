// The update run: getopt_long over the arguments, the configuration read as
// talvern reads it (lines cut into pieces of 255 characters, each handed to
// the DOMAIN statement reader), then one series after another.
#include "update/update_run.h"

#include "config/domain_line.h"
#include "config/strict_checks.h"
#include "listtext/list_text.h"
#include "platform/console.h"
#include "platform/directory_search.h"
#include "platform/plain_file.h"
#include "platform/refused_option.h"
#include "platform/series_files.h"
#include "talvern/shared.h"
#include "update/archive_reader.h"
#include "update/arrival_reader.h"
#include "update/list_install.h"
#include "update/series_folder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <getopt.h>
#include <string>
#include <vector>

namespace {

constexpr std::size_t largest_configuration = 16u * 1024 * 1024;
constexpr unsigned most_kept = 1000000;

struct update_request {
    update_options options;
    std::string directory;
    bool check = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
    std::vector<std::string> lists;
};

void print_help()
{
    say("Usage: %s [-C DIR] [--inbound DIR] [--keep N] [--dry-run] [--quiet]\n"
        "                      [--remove-inbound] [--wait SECONDS] [--pack NAME]...\n"
        "       %s [-C DIR] [--quiet] --check LIST...\n"
        "Brings every node list series named in TALVERN.CFG up to date: applies the\n"
        "NODEDIFFs and installs the full lists that arrived (plain or packed), checks\n"
        "every CRC, and leaves the current list as the series' only member (older\n"
        "ones move into old/).\n"
        "\n"
        "  -C, --directory DIR  read TALVERN.CFG in DIR (and work there)\n"
        "      --inbound DIR    look for arrivals in DIR too (default: each series'\n"
        "                       folder only); a relative DIR is taken from where the\n"
        "                       program starts, before -C\n"
        "      --keep N         keep the N newest lists of a series in old/ (default 4;\n"
        "                       0 keeps all)\n"
        "  -n, --dry-run        say what would be done, change nothing\n"
        "  -q, --quiet          print nothing but refusals\n"
        "      --remove-inbound remove from the inbound folder what was applied or\n"
        "                       installed\n"
        "      --wait SECONDS   wait at most SECONDS for a series folder that talvern\n"
        "                       or another run holds (default 300)\n"
        "      --pack NAME      also search the archives named NAME (a shell pattern,\n"
        "                       letter case ignored; repeatable) for lists and diffs:\n"
        "                       an info pack whose own name has no list form\n"
        "      --check          check the CRC of each LIST (in the -C folder) and say\n"
        "                       whether it holds; goes with -C and --quiet only\n"
        "  -h, --help           print this help and exit\n"
        "  -V, --version        print the version and exit\n"
        "\n"
        "Exit status: 0 when every series is up to date, 1 when something was\n"
        "refused (or the output could not be written), 2 for bad usage, an\n"
        "unreadable TALVERN.CFG or an inbound folder that cannot be listed.\n",
        update_program_name, update_program_name);
}

int bad_usage(const char* message, const char* value)
{
    const std::string complaint = value != nullptr ? std::string(message) + " '" + value + "'" : std::string(message);
    usage_fault(update_program_name, complaint);
    return update_usage;
}

bool read_keep(const char* text, unsigned* keep)
{
    if (*text == '\0') return false;
    unsigned long value = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (!is_decimal_digit(*c)) return false;
        value = value * 10 + static_cast<unsigned long>(*c - '0');
        if (value > most_kept) return false;
    }
    *keep = static_cast<unsigned>(value);
    return true;
}

enum { inbound_option = 1000, keep_option, remove_inbound_option, check_option, wait_option, pack_option };

const option long_options[] = {
    {"directory", required_argument, nullptr, 'C'},
    {"inbound", required_argument, nullptr, inbound_option},
    {"keep", required_argument, nullptr, keep_option},
    {"dry-run", no_argument, nullptr, 'n'},
    {"quiet", no_argument, nullptr, 'q'},
    {"remove-inbound", no_argument, nullptr, remove_inbound_option},
    {"check", no_argument, nullptr, check_option},
    {"wait", required_argument, nullptr, wait_option},
    {"pack", required_argument, nullptr, pack_option},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// Says why getopt_long refused the argument it has just passed over;
// `missing` is true where the option's value was missing.
int option_fault(char** argv, bool missing)
{
    return bad_usage(refused_option(long_options, argv, missing).c_str(), nullptr);
}

// Reads the arguments into `request`; an exit code where the run must end
// at once (bad usage), else -1. Options and lists may come in any order,
// and "--" ends the options: what follows is a list, whatever it begins
// with.
int read_arguments(int argc, char** argv, update_request* request)
{
    // the first of the options that have no use with --check, by its long name
    const char* not_with_check = nullptr;
    opterr = 0;  // the complaints are ours
    optind = 0;  // a fresh scan, also when called more than once
    for (;;) {
        // "+": getopt_long stops at the first list, which is taken here, and
        // the scan goes on after it; this order holds whatever the environment
        const int before = optind == 0 ? 1 : optind;
        const int choice = getopt_long(argc, argv, "+:C:nqhV", long_options, nullptr);
        if (choice == -1) {
            if (before < argc && optind == before + 1 && std::strcmp(argv[before], "--") == 0) {
                for (int i = optind; i < argc; ++i) request->lists.emplace_back(argv[i]);
                break;
            }
            if (optind >= argc) break;
            request->lists.emplace_back(argv[optind++]);
            continue;
        }
        switch (choice) {
        case 'C':
            request->directory = optarg;
            break;
        case inbound_option:
            if (*optarg == '\0') return bad_usage("--inbound takes a folder, not", optarg);
            request->options.inbound = optarg;
            if (not_with_check == nullptr) not_with_check = "--inbound";
            break;
        case keep_option:
            if (!read_keep(optarg, &request->options.keep)) return bad_usage("--keep takes a count, not", optarg);
            if (not_with_check == nullptr) not_with_check = "--keep";
            break;
        case 'n':
            request->options.dry_run = true;
            if (not_with_check == nullptr) not_with_check = "--dry-run";
            break;
        case 'q':
            request->quiet = true;
            break;
        case remove_inbound_option:
            request->options.remove_inbound = true;
            if (not_with_check == nullptr) not_with_check = "--remove-inbound";
            break;
        case check_option:
            request->check = true;
            break;
        case wait_option:
            if (!read_keep(optarg, &request->options.wait_seconds) || request->options.wait_seconds > 86400) {
                return bad_usage("--wait takes a count of seconds up to 86400, not", optarg);
            }
            break;
        case pack_option:
            if (*optarg == '\0') return bad_usage("--pack takes a name or a shell pattern, not", optarg);
            request->options.packs.emplace_back(optarg);
            if (not_with_check == nullptr) not_with_check = "--pack";
            break;
        case 'h':
            request->help = true;
            break;
        case 'V':
            request->version = true;
            break;
        case ':':
            return option_fault(argv, true);
        default:
            return option_fault(argv, false);
        }
    }
    if (request->help || request->version) return -1;
    if (!request->check && !request->lists.empty()) {
        return bad_usage("unexpected argument", request->lists[0].c_str());
    }
    if (request->check && not_with_check != nullptr) {
        const std::string conflict = std::string("--check cannot be given with ") + not_with_check;
        return bad_usage(conflict.c_str(), nullptr);
    }
    if (request->check && request->lists.empty()) {
        return bad_usage("--check needs at least one list", nullptr);
    }
    return -1;
}

// The CRC that the first line of `bytes` states, as written (the digits
// after its last ':').
std::string stated_crc_as_written(const std::string& bytes)
{
    const std::size_t length = first_line_length(bytes.data(), bytes.size());
    const std::size_t colon = bytes.rfind(':', length == 0 ? 0 : length - 1);
    if (colon == std::string::npos || colon >= length) return "none";
    std::size_t at = colon + 1;
    while (at < length && (bytes[at] == ' ' || bytes[at] == '\t')) ++at;
    std::size_t end = at;
    while (end < length && is_decimal_digit(bytes[end])) ++end;
    return end > at ? bytes.substr(at, end - at) : "none";
}

// Says whether a list's text has the CRC its first line states.
bool check_one_text(const std::string& shown, const std::string& bytes)
{
    const std::uint16_t crc = list_text_crc(bytes.data(), bytes.size());
    list_header header;
    read_list_header(bytes.data(), first_line_length(bytes.data(), bytes.size()), &header);
    if (header.has_crc && header.stated_crc == crc) {
        say("%s: CRC %05u ok\n", shown.c_str(), static_cast<unsigned>(crc));
        return true;
    }
    // a list that does not check is a refusal, said on standard error even with --quiet
    if (!header.has_crc) {
        return fail_with("%s: %s: CRC %05u, its first line states none\n", update_program_name, shown.c_str(),
                         static_cast<unsigned>(crc));
    }
    return fail_with("%s: %s: CRC %05u, its first line states %s\n", update_program_name, shown.c_str(),
                     static_cast<unsigned>(crc), stated_crc_as_written(bytes).c_str());
}

int check_lists(const std::vector<std::string>& lists)
{
    bool all_sound = true;
    for (const std::string& list : lists) {
        std::string bytes;
        int error = 0;
        const whole_file_result read = read_whole_file(list.c_str(), largest_archive_member, &bytes, &error);
        if (read != whole_file_result::read) {
            all_sound =
                fail_with("%s: %s: %s\n", update_program_name, list.c_str(), read_failure_text(read, error).c_str());
            continue;
        }
        // every form an arrival may take: plain, packed, one archive inside another
        std::vector<unpacked_text> texts;
        std::string faults;
        std::size_t budget = largest_run_unpacking;
        const bool whole = read_arrival(list, list.substr(list.find_last_of("/\\") + 1), std::move(bytes), &texts,
                                        &faults, nullptr, &budget);
        for (std::size_t at = 0; at < faults.size();) {
            std::size_t end = faults.find('\n', at);
            if (end == std::string::npos) end = faults.size();
            fail_with("%s: %s\n", update_program_name, faults.substr(at, end - at).c_str());
            at = end + 1;
        }
        if (texts.size() == 1 && texts[0].within.empty() && whole) {
            if (!check_one_text(list, texts[0].bytes)) all_sound = false;
            continue;
        }
        if (!whole) all_sound = false;
        // a member whose first line states neither a date nor a day number
        // (a FILE_ID.DIZ, a README beside the list) is no list, and passed over
        std::size_t lists_checked = 0;
        for (const unpacked_text& text : texts) {
            list_header header;
            read_list_header(text.bytes.data(), first_line_length(text.bytes.data(), text.bytes.size()), &header);
            if (!header.has_date && !header.has_day_number) continue;
            ++lists_checked;
            if (!check_one_text(list + text.within, text.bytes)) all_sound = false;
        }
        if (whole && lists_checked == 0) {
            all_sound = fail_with("%s: %s: holds no node list\n", update_program_name, list.c_str());
        }
    }
    return all_sound ? update_ok : update_refused;
}

// Refuses each line that talvern's own strict check of the configuration
// says (a mistyped DOMAIN statement, one after the Ctrl-Z), in its words.
void report_configuration_faults()
{
    // caught in talvern's own form: on the one stream, as it wrote them
    std::string said;
    bool sound = true;
    {
        const console_form talverns(false, false);
        console_capture caught;
        sound = check_configuration_text("TALVERN.CFG");
        said = caught.output;
    }
    if (sound) return;
    for (std::size_t at = 0; at < said.size();) {
        std::size_t end = said.find('\n', at);
        if (end == std::string::npos) end = said.size();
        std::string line = said.substr(at, end - at);
        if (!line.empty() && line.back() == '.') line.pop_back();
        if (!line.empty()) fail_with("%s: %s\n", update_program_name, line.c_str());
        at = end + 1;
    }
}

// The series that the DOMAIN statements of the configuration name, each
// once; a DOMAIN statement that talvern cannot use is refused with its line
// and the cause, as talvern says it.
std::vector<series_name> named_series(const std::string& configuration)
{
    std::vector<series_name> series;
    std::size_t at = 0;
    text_line line;
    unsigned long number = 0;
    while (next_text_line(configuration.data(), configuration.size(), &at, &line)) {
        ++number;
        // read as talvern reads it: a longer line arrives as several of 255
        for (std::size_t piece = 0; piece == 0 || piece < line.length; piece += line_buffer_size - 1) {
            char buffer[line_buffer_size];
            const std::size_t length = std::min(line.length - piece, line_buffer_size - 1);
            std::memcpy(buffer, configuration.data() + line.offset + piece, length);
            buffer[length] = '\0';
            domain_statement_fields fields;
            const domain_line_kind kind = read_domain_statement(buffer, &fields);
            if (kind != domain_line_kind::ignored && piece == 0 && line.length > line_buffer_size - 1) {
                fail_with("%s: TALVERN.CFG line %lu: longer than %zu characters, so talvern reads it in pieces "
                          "and the rest as lines of their own\n",
                          update_program_name, number, line_buffer_size - 1);
            }
            if (kind == domain_line_kind::improper) {
                fail_with("%s: TALVERN.CFG line %lu: Improper DOMAIN statement\n", update_program_name, number);
            } else if (kind == domain_line_kind::missing_zone_and_list) {
                fail_with("%s: TALVERN.CFG line %lu: Missing zone and node list file name for domain %s\n",
                          update_program_name, number, fields.name);
            } else if (kind == domain_line_kind::missing_zone) {
                fail_with("%s: TALVERN.CFG line %lu: Missing zone number for domain %s\n", update_program_name, number,
                          fields.name);
            } else if (kind == domain_line_kind::missing_list) {
                fail_with("%s: TALVERN.CFG line %lu: Missing node list file name for domain %s\n", update_program_name,
                          number, fields.name);
            }
            if (kind != domain_line_kind::statement) continue;
            if (std::strchr(fields.list, '.') != nullptr) continue;  // a file, not a series
            series_name one = split_series_name(fields.name, fields.list);
            bool known = false;
            for (const series_name& other : series) {
                known = known || (other.directory == one.directory && other.base.size() == one.base.size() &&
                                  ascii_equal_blind(other.base.c_str(), one.base.c_str(), one.base.size()));
            }
            if (!known) series.push_back(one);
        }
    }
    return series;
}

} // namespace

int run_update(int argc, char** argv)
{
    // refusals on standard error, and every line shown safely: the names in
    // them are what strangers chose
    const console_form form(true, true);
    reset_console_failure_count();
    update_request request;
    const int early = read_arguments(argc, argv, &request);
    if (early >= 0) return early;
    if (request.help) {
        print_help();
        return update_ok;
    }
    if (request.version) {
        say_version(update_program_name);
        return update_ok;
    }
    set_console_quiet(request.quiet);

    request.options.shown_directory = request.directory;
    if (!request.directory.empty()) {
        // an inbound folder named from where the program was started
        std::string here;
        if (!request.options.inbound.empty() && request.options.inbound[0] != '/' && working_directory(&here)) {
            request.options.inbound = here + "/" + request.options.inbound;
        }
        if (!change_directory(request.directory.c_str())) {
            complain("%s: cannot enter %s: %s\n", update_program_name, request.directory.c_str(), std::strerror(errno));
            return update_usage;
        }
    }
    if (request.check) return check_lists(request.lists);

    std::string configuration;
    int error = 0;
    const whole_file_result read = read_whole_file("TALVERN.CFG", largest_configuration, &configuration, &error);
    if (read != whole_file_result::read) {
        const bool not_a_file = read == whole_file_result::cannot_open && is_no_regular_file_error(error);
        const std::string where = request.directory.empty() ? std::string() : " in " + request.directory;
        complain("%s: cannot read TALVERN.CFG%s: %s\n", update_program_name, where.c_str(),
                 read == whole_file_result::too_large ? "larger than 16 MiB"
                 : not_a_file                         ? "not a regular file"
                                                      : std::strerror(error));
        return update_usage;
    }
    // an inbound folder that cannot be listed is a fault of the command line,
    // as a -C folder that cannot be entered is: found before any series, and
    // the listing kept for them
    update_run_state state;
    if (!request.options.inbound.empty()) {
        directory_listing listing;
        if (directory_names_of(&state.inbound_listing, request.options.inbound, &listing) == nullptr ||
            !open_folder_at(&state.inbound_folder, AT_FDCWD, request.options.inbound.c_str(), true)) {
            complain("%s: cannot list the inbound folder %s: %s\n", update_program_name,
                     request.options.inbound.c_str(), std::strerror(errno));
            return update_usage;
        }
    }
    report_configuration_faults();
    const std::vector<series_name> series = named_series(configuration);
    // a configuration that names no series is no update: cron must hear of it
    if (series.empty()) {
        fail_with("%s: no DOMAIN statement in TALVERN.CFG names a series\n", update_program_name);
        return update_refused;
    }
    for (const series_name& one : series) state.series_bases.push_back(one.base);
    state.packs = request.options.packs;
    for (const series_name& one : series) update_series(request.options, one, &state);
    report_untaken_lists(&state);
    report_unaccounted_files(&state);
    remove_applied_inbound_files(request.options, &state);
    return console_failure_count() > 0 ? update_refused : update_ok;
}
