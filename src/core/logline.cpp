/*
 * Turns times into text in a given locale through one put_time helper, and closes log lines with
 * an LF. A time_t is first broken down in the local time zone. Each call uses its own stream and
 * tm, so the functions share no state.
 */
#include "core/logline.h"

#include <iomanip>
#include <sstream>

namespace {

std::string format(const std::tm& fields, const std::locale& locale, const char* pattern)
{
    std::ostringstream out;
    // put_time takes its rules from the stream's locale; without this the global locale would
    // decide the form.
    out.imbue(locale);
    out << std::put_time(&fields, pattern);
    return out.str();
}

std::string format(std::time_t when, const std::locale& locale, const char* pattern)
{
    std::tm fields{};
    localtime_r(&when, &fields);
    return format(fields, locale, pattern);
}

} // namespace

std::string longTime(std::time_t when, const std::locale& locale)
{
    return format(when, locale, "%X");
}

std::string shortDate(std::time_t when, const std::locale& locale)
{
    return format(when, locale, "%x");
}

std::string generalDate(std::time_t when, const std::locale& locale)
{
    std::tm fields{};
    localtime_r(&when, &fields);
    // Test and text use the same broken-down fields, so they cannot disagree.
    const bool midnight = fields.tm_hour == 0 && fields.tm_min == 0 && fields.tm_sec == 0;
    return format(fields, locale, midnight ? "%x" : "%x %X");
}

char decimalSeparator(const std::locale& locale)
{
    return std::use_facet<std::numpunct<char>>(locale).decimal_point();
}

std::string timedLine(const std::string& time, const std::string& message)
{
    return time + message + "\n";
}

std::string plainLine(const std::string& message)
{
    return message + "\n";
}
