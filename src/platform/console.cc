// Console: formats messages and writes them to standard output, or to the
// string a test has asked for; in quiet mode only the failures go out.
#include "platform/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

std::string* captured = nullptr;
bool quiet = false;
bool holding = false;
std::string held;

void put(const char* text, std::size_t size)
{
    if (captured != nullptr) {
        captured->append(text, size);
    } else {
        std::fwrite(text, 1, size, stdout);
    }
}

void send(const char* format, std::va_list arguments)
{
    char small[1024];
    std::va_list again;
    va_copy(again, arguments);
    const int length = std::vsnprintf(small, sizeof small, format, arguments);
    if (length < 0) {
        va_end(again);
        return;
    }
    const char* text = small;
    char* large = nullptr;
    if (static_cast<std::size_t>(length) >= sizeof small) {
        // a message with a long path: format it again into a buffer that fits
        large = static_cast<char*>(std::malloc(static_cast<std::size_t>(length) + 1));
        if (large != nullptr) {
            std::vsnprintf(large, static_cast<std::size_t>(length) + 1, format, again);
            text = large;
        }
    }
    va_end(again);
    const std::size_t size = (text == small && static_cast<std::size_t>(length) >= sizeof small)
                                 ? sizeof small - 1
                                 : static_cast<std::size_t>(length);
    if (holding) {
        held.append(text, size);
    } else {
        put(text, size);
    }
    std::free(large);
}

} // namespace

void say(const char* format, ...)
{
    if (quiet) return;
    std::va_list arguments;
    va_start(arguments, format);
    send(format, arguments);
    va_end(arguments);
}

void complain(const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    send(format, arguments);
    va_end(arguments);
}

bool fail_with(const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    send(format, arguments);
    va_end(arguments);
    return false;
}

void set_console_quiet(bool only_failures) { quiet = only_failures; }

void capture_console(std::string* sink)
{
    if (sink == nullptr) std::fflush(stdout);
    captured = sink;
}

void hold_console_messages() { holding = true; }

void release_console_messages(bool send)
{
    holding = false;
    if (send && !held.empty()) put(held.data(), held.size());
    held.clear();
    held.shrink_to_fit();
}

std::string usage_complaint_line(const char* program, const std::string& complaint)
{
    return std::string(program) + ": " + complaint + "\n";
}

std::string help_pointer_line(const char* program)
{
    return std::string("Try '") + program + " --help' for more information.\n";
}
