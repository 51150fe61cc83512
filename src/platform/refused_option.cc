// Refused options: the option named as written, then the reason.
#include "platform/refused_option.h"

#include <cstring>

std::string refused_option(const option* long_options, char* const* argv, bool missing, const char* needed)
{
    // a missing value was the last argument, so the one before the end is
    // the option as written; else an unknown long option leaves optopt 0 and
    // a known one is refused only as a long one given a value, while an
    // unknown short one leaves its letter and may stand in a cluster that
    // getopt_long has not yet passed over
    const char* written = argv[optind - 1];
    bool long_one = missing ? std::strncmp(written, "--", 2) == 0 : optopt == 0;
    for (const option* known = long_options; known->name != nullptr; ++known) {
        if (!missing && known->val == optopt) long_one = true;
    }
    const std::string name =
        long_one ? std::string(written, std::strcspn(written, "=")) : std::string("-") + static_cast<char>(optopt);
    if (missing) return option_needs(name, needed);
    if (long_one && optopt != 0) return "option '" + name + "' takes no value";
    int matches = 0;
    for (const option* known = long_options; long_one && known->name != nullptr; ++known) {
        if (std::strncmp(known->name, name.c_str() + 2, name.size() - 2) == 0) ++matches;
    }
    return (matches > 1 ? "ambiguous option '" : "unknown option '") + name + "'";
}

std::string option_needs(const std::string& name, const char* needed)
{
    return "option '" + name + "' needs " + needed;
}
