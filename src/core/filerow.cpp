#include "core/filerow.h"

#include "core/numberpattern.h"
#include "ftp/ascii.h"

#include <array>

namespace {

constexpr std::string_view sizePattern = "### ### ###.##";

struct ExtensionRow
{
    int16_t icon;
    std::array<std::string_view, 7> extensions;
};

// Compared in this order; the first match wins.
constexpr std::array<ExtensionRow, 9> extensionTable{{
    {IconVideo, {"avi", "mpg", "mpeg", "mov"}},
    {IconGif, {"gif"}},
    {IconPicture, {"jpg", "jpeg", "jpe", "bmp"}},
    {IconWebPage, {"htm", "html", "xml", "asp"}},
    {IconScript, {"js", "css", "cgi"}},
    {IconSound, {"mp3", "ram", "au", "vaw"}},
    {IconArchive, {"zip", "arj"}},
    {IconProgram, {"exe", "com", "bat"}},
    {IconText, {"txt", "log", "doc", "rtf", "ftp", "ini", "dat"}},
}};

} // namespace

std::string FormatFileDate(const SystemTime& t)
{
    std::string minute = std::to_string(t.minute);
    if (minute.size() == 1)
        minute.insert(0, "0");
    return std::to_string(t.day) + "." + std::to_string(t.month) + "." + std::to_string(t.year) + " " +
           std::to_string(t.hour) + ":" + minute;
}

int16_t IconForExtension(std::string_view name)
{
    int32_t dot = InStrRev(name, ".", 1, 0);
    std::string extension = ascii::toLower(name.substr(static_cast<std::size_t>(dot)));
    for (const auto& row : extensionTable)
        for (auto e : row.extensions)
            if (!e.empty() && e == extension)
                return row.icon;
    return IconFile;
}

std::string Reverse(std::string_view text)
{
    return std::string(text.rbegin(), text.rend());
}

int32_t InStrRev(std::string_view text, std::string_view find, int32_t start, int32_t compare)
{
    std::string reversedText = Reverse(text);
    std::string reversedFind = Reverse(find);
    if (compare == 1) {
        reversedText = ascii::toLower(reversedText);
        reversedFind = ascii::toLower(reversedFind);
    }
    if (start < 1 || static_cast<std::size_t>(start) > reversedText.size() + 1)
        return 0;
    auto pos = reversedText.find(reversedFind, static_cast<std::size_t>(start - 1));
    if (pos == std::string::npos)
        return 0;
    return static_cast<int32_t>(text.size()) - static_cast<int32_t>(pos + 1) -
           static_cast<int32_t>(find.size()) + 2;
}

SystemTime systemTimeFromUnix(int64_t seconds)
{
    // Civil from days (Howard Hinnant's algorithm), exact for any date the listings give.
    int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    int64_t rest = seconds - days * 86400;
    days += 719468;
    int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    int64_t doe = days - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int64_t day = doy - (153 * mp + 2) / 5 + 1;
    int64_t month = mp < 10 ? mp + 3 : mp - 9;
    int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    return {static_cast<int16_t>(year), static_cast<int16_t>(month), static_cast<int16_t>(day),
            static_cast<int16_t>(rest / 3600), static_cast<int16_t>(rest % 3600 / 60)};
}

std::string remoteSizeText(uint64_t bytes, char decimalSeparator)
{
    return formatNumberPattern(static_cast<double>(bytes) / 1024.0, sizePattern, decimalSeparator) + "Kb";
}

std::string localSizeText(uint64_t bytes, char decimalSeparator)
{
    return formatNumberPattern(static_cast<double>(bytes) / 1000.0, sizePattern, decimalSeparator) + " Kb";
}

std::string extensionOf(std::string_view name)
{
    return std::string(name.substr(static_cast<std::size_t>(InStrRev(name, ".", 1, 0))));
}
