// The update's console: vsnprintf into the caught strings or vfprintf to the
// two streams.
#include "update/update_console.h"

#include "platform/shown_text.h"

#include <cstdarg>
#include <cstdio>

namespace {

bool quiet_output = false;
unsigned refusals = 0;
std::string* caught_output = nullptr;
std::string* caught_errors = nullptr;

void emit(std::FILE* stream, std::string* sink, const char* format, std::va_list arguments)
{
    std::va_list again;
    va_copy(again, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, arguments);
    std::string line;
    if (length > 0) {
        line.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(line.data(), line.size(), format, again);
        line.resize(static_cast<std::size_t>(length));
    }
    va_end(again);
    const std::string shown = shown_line(line);
    if (sink == nullptr) {
        std::fwrite(shown.data(), 1, shown.size(), stream);
    } else {
        *sink += shown;
    }
}

} // namespace

std::string shown_name(const std::string& text) { return shown_safely(text); }

std::string shown_line(const std::string& line)
{
    const bool ended = !line.empty() && line.back() == '\n';
    std::string out = shown_name(ended ? line.substr(0, line.size() - 1) : line);
    if (ended) out += '\n';
    return out;
}

void tell(const char* format, ...)
{
    if (quiet_output) return;
    std::va_list arguments;
    va_start(arguments, format);
    emit(stdout, caught_output, format, arguments);
    va_end(arguments);
}

bool refuse(const char* format, ...)
{
    ++refusals;
    std::va_list arguments;
    va_start(arguments, format);
    emit(stderr, caught_errors, format, arguments);
    va_end(arguments);
    return false;
}

void notice(const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    emit(stderr, caught_errors, format, arguments);
    va_end(arguments);
}

void complain_usage(const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    emit(stderr, caught_errors, format, arguments);
    va_end(arguments);
}

void set_quiet(bool quiet) { quiet_output = quiet; }

unsigned refusal_count() { return refusals; }

void reset_refusal_count() { refusals = 0; }

void capture_update_console(std::string* output, std::string* errors)
{
    caught_output = output;
    caught_errors = errors;
}
