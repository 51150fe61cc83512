// talvern's command line: getopt_long over the options, then the
// directories, the console's mode and the run.
#include "driver/options.h"

#include "platform/console.h"
#include "platform/directory_search.h"
#include "platform/refused_option.h"
#include "talvern/shared.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <getopt.h>
#include <unistd.h>

namespace {

// Turns the argument vector into a talvern_options and acts on it. talvern_main parses everything
// first, so a usage fault, --help or --version ends the program before any directory is entered.
// Only then does it enter the -C directories in turn, set the console's mode and hand the settings
// to main_run. The scan runs on getopt's process-wide variables (optind, opterr, optarg, optopt),
// which the parser sets anew at each call.
constexpr const char* program_name = talvern_program_name;

// Numbered from 256, above every character code, so that a long-only option cannot be taken for a
// short letter or for the ':' and '?' that getopt_long returns.
enum long_only_option { strict_option = 256, wait_option };

// The null third member makes getopt_long return the fourth, so --quiet and -q reach the same
// case. The row of zeros ends the table.
const option long_options[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"directory", required_argument, nullptr, 'C'},
    {"quiet", no_argument, nullptr, 'q'},
    {"strict", no_argument, nullptr, strict_option},
    {"wait", required_argument, nullptr, wait_option},
    {nullptr, 0, nullptr, 0},
};

// The complaint and the pointer to --help on standard error.
void say_usage_fault(const std::string& complaint) { usage_fault(program_name, complaint); }

// A count of seconds for --wait: decimal digits only, at most a day.
bool read_wait_seconds(const char* text, unsigned* seconds)
{
    // Five characters are enough for 86400 and keep the sum below at 99999 or less, so it cannot
    // overflow. Leading zeros count: "000300" is refused for its length.
    if (*text == '\0' || std::strlen(text) > 5) return false;
    unsigned value = 0;
    for (const char* at = text; *at != '\0'; ++at) {
        if (!is_decimal_digit(*at)) return false;
        // "300" goes 3, 30, 300.
        value = value * 10 + static_cast<unsigned>(*at - '0');
    }
    // "86400" passes and "86401" does not. The caller's value is written only after this test, so
    // a refused text leaves it alone.
    if (value > 86400) return false;
    *seconds = value;
    return true;
}

} // namespace

// The first fault ends the scan with false; --help and --version end it with true at once, so
// nothing after them is looked at.
bool parse_talvern_options(int argc, char** argv, talvern_options* options)
{
    *options = talvern_options{};
    opterr = 0;  // the complaints are ours
    optind = 0;  // a fresh scan, also when called more than once
    for (;;) {
        // The '+' stops the scan at the first argument that is no option, which the check after
        // the loop then reports. The ':' makes a missing argument come back as ':' instead of '?'.
        const int option = getopt_long(argc, argv, "+:hVC:q", long_options, nullptr);
        if (option == -1) break;
        switch (option) {
        case 'h':
            options->help = true;
            return true;
        case 'V':
            options->version = true;
            return true;
        case 'C':
            // Kept in the order given and not entered yet, so a fault further along the line
            // leaves the current directory unchanged.
            options->directories.emplace_back(optarg);
            break;
        case 'q':
            options->quiet = true;
            break;
        case strict_option:
            options->settings.strict = true;
            break;
        case wait_option:
            if (!read_wait_seconds(optarg, &options->settings.lock_wait_seconds)) {
                say_usage_fault(std::string("--wait takes a count of seconds up to 86400, not '") + optarg + "'");
                return false;
            }
            break;
        case ':':
            // the option and its missing argument were the last ones, so the
            // argument before the end is the option as written
            say_usage_fault(
                refused_option(long_options, argv, true, optopt == wait_option ? "a count of seconds" : "a directory"));
            return false;
        // An unknown option, an ambiguous abbreviation, or a value given to an option that takes
        // none.
        default:
            say_usage_fault(refused_option(long_options, argv, false));
            return false;
        }
    }
    // An argument after "--" also ends up here.
    if (optind < argc) {
        say_usage_fault(std::string("unexpected argument '") + argv[optind] + "' (talvern takes options only)");
        return false;
    }
    return true;
}

void print_talvern_help()
{
    say("Usage: talvern [OPTION]...\n"
        "Compiles the node lists that TALVERN.CFG names into the node index TALVERN.NOD.\n"
        "Without options it runs in the current directory and reports its progress,\n"
        "warnings and errors on standard output.\n"
        "\n"
        "  -C, --directory=DIR  run as if started in DIR: TALVERN.CFG, the node lists\n"
        "                       it names and TALVERN.NOD are relative to DIR (given\n"
        "                       more than once, each is relative to the one before)\n"
        "  -q, --quiet          print nothing when the run succeeds; when it fails, only\n"
        "                       the messages that say why (no banner, progress,\n"
        "                       warnings or summary)\n"
        "      --strict         also fail on a TALVERN.CFG without a DOMAIN statement or\n"
        "                       with a mistyped one or one after its Ctrl-Z, a node list\n"
        "                       that adds no row or whose CRC does not match its text,\n"
        "                       and a series whose chosen list is older than another\n"
        "      --wait=SECONDS   wait at most SECONDS (default 300; 0: not at all) for a\n"
        "                       folder that another talvern or talvern-update holds,\n"
        "                       then fail, the old index as it was\n"
        "  -h, --help           print this help and exit\n"
        "  -V, --version        print the version and exit\n"
        "\n"
        "Exit status: 0 the index was written; 251 a write to it fell short; 252 it\n"
        "cannot be opened; 253 a statement or node list failed (or a strict check),\n"
        "nothing written; 254 TALVERN.CFG cannot be opened or DIR cannot be entered;\n"
        "2 bad usage; 1 (with options) the report could not be written. A failed run\n"
        "leaves the old index as it was.\n");
}

int talvern_main(int argc, char** argv)
{
    talvern_options options;
    if (!parse_talvern_options(argc, argv, &options)) return run_bad_usage;
    if (options.help) {
        print_talvern_help();
        return run_succeeded;
    }
    if (options.version) {
        say_version(program_name);
        return run_succeeded;
    }
    // Each change is relative to the one before: -C a -C b ends in a/b. When b fails, the process
    // stays in a.
    for (const std::string& directory : options.directories) {
        // an empty DIR leaves the directory as it is, as git -C "" does
        if (!directory.empty() && !change_directory(directory.c_str())) {
            note("%s: cannot enter directory %s: %s\n", program_name, directory.c_str(), std::strerror(errno));
            return run_no_config;
        }
    }
    set_console_quiet(options.quiet);
    return main_run(options.settings);
}
