// Refused options: why getopt_long refused the argument it has just passed
// over, in the words that the four programs share. Each program sends the
// text as its usage fault (platform/console.h):
//   "unknown option 'NAME'"         none of the program's options
//   "ambiguous option 'NAME'"       a long option abbreviated so far that it
//                                   names more than one
//   "option 'NAME' takes no value"  a long option given a value after '='
//                                   that it does not take
//   "option 'NAME' needs VALUE"     an option without the value it needs,
//                                   VALUE as the program calls it
// NAME is the option as the user wrote it: a long one up to its '=' (an
// abbreviation as abbreviated), a short one alone out of its cluster.
// Prints nothing.
#pragma once

#include <getopt.h>
#include <string>

// The reason for the refusal that getopt_long has just returned: ':' (a
// value missing: `missing` true) or '?' (anything else), with optind and
// optopt as it left them. `long_options` is the table it was given, ended by
// a zeroed entry; `needed` names the value the refused option needs ("a
// value", "a file name"), used where one is missing.
std::string refused_option(const option* long_options, char* const* argv, bool missing, const char* needed = "a value");

// "option 'NAME' needs VALUE", for a value that a program finds missing
// itself (an empty one given as "--file=").
std::string option_needs(const std::string& name, const char* needed);
