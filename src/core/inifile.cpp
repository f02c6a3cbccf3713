#include "core/inifile.h"

#include "core/wholefile.h"
#include "ftp/ascii.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

/// Profiles are tiny; anything much larger is not one of ours and is not read.
constexpr std::size_t maxFileSize = 1 << 20;

std::string trim(const std::string& s)
{
    const char* blanks = " \t\r";
    auto first = s.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

std::vector<std::string> splitLines(std::string_view text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

/// The file's lines, each without its LF (a CR before it stays part of the line). A missing
/// file has none; nullopt with the reason when the file is there but cannot be read whole.
std::optional<std::vector<std::string>> readLines(const std::string& path, std::string& error)
{
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT)
            return std::vector<std::string>{};
        error = std::strerror(errno);
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode) || static_cast<std::size_t>(info.st_size) > maxFileSize) {
        error = S_ISDIR(info.st_mode)   ? std::strerror(EISDIR)
                : S_ISREG(info.st_mode) ? "File larger than 1 MiB, too large for a profile"
                                        : "Not a regular file";
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    std::string text(static_cast<std::size_t>(info.st_size), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (!in.good() && !in.eof()) {
        error = "the file could not be read";
        return std::nullopt;
    }
    text.resize(static_cast<std::size_t>(in.gcount()));
    return splitLines(text);
}

/// "[name]" gives name; anything else an empty text.
std::string sectionName(const std::string& line)
{
    std::string t = trim(line);
    if (t.size() < 2 || t.front() != '[')
        return {};
    auto close = t.find(']');
    return close == std::string::npos ? std::string{} : trim(t.substr(1, close - 1));
}

bool isSection(const std::string& line)
{
    std::string t = trim(line);
    return !t.empty() && t.front() == '[' && t.find(']') != std::string::npos;
}

/// Splits "key=value"; false for lines without an equals sign or comments.
bool keyValue(const std::string& line, std::string& key, std::string& value)
{
    std::string t = trim(line);
    if (t.empty() || t.front() == ';' || t.front() == '#')
        return false;
    auto eq = t.find('=');
    if (eq == std::string::npos)
        return false;
    key = trim(t.substr(0, eq));
    value = trim(t.substr(eq + 1));
    // Values in double quotes have them removed, as the profile functions do.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    return true;
}

std::optional<std::string> valueIn(const std::vector<std::string>& lines, const std::string& section,
                                   const std::string& key)
{
    bool inSection = false;
    for (const auto& line : lines) {
        if (isSection(line)) {
            inSection = ascii::equalsNoCase(sectionName(line), section);
            continue;
        }
        std::string k, v;
        if (inSection && keyValue(line, k, v) && ascii::equalsNoCase(k, key))
            return v.substr(0, v.find('\0')); // a value ends at a NUL, as a C string would
    }
    return std::nullopt;
}

/// Replaces the key's line in the section, or adds it at the end of the section, or adds the
/// section with it at the end of the file.
void setValue(std::vector<std::string>& lines, const std::string& section, const std::string& entry,
              const std::string& key, const std::string& eol)
{
    bool inSection = false;
    std::size_t sectionEnd = std::string::npos; // index after the section's last key line
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (isSection(lines[i])) {
            if (inSection)
                break;
            inSection = ascii::equalsNoCase(sectionName(lines[i]), section);
            if (inSection)
                sectionEnd = i + 1;
            continue;
        }
        if (!inSection)
            continue;
        std::string k, v;
        if (keyValue(lines[i], k, v)) {
            if (ascii::equalsNoCase(k, key)) {
                lines[i] = entry;
                return;
            }
            sectionEnd = i + 1;
        }
    }
    if (sectionEnd != std::string::npos) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(sectionEnd), entry);
        return;
    }
    if (!lines.empty() && !trim(lines.back()).empty())
        lines.push_back(eol);
    lines.push_back("[" + section + "]" + eol);
    lines.push_back(entry);
}

} // namespace

std::optional<std::string> iniValue(std::string_view text, const std::string& section, const std::string& key)
{
    return valueIn(splitLines(text), section, key);
}

std::string GetPrivateProfileStringA(const std::string& section, const std::string& key,
                                     const std::string& fallback, const std::string& path,
                                     std::size_t maxChars)
{
    std::string error;
    auto lines = readLines(path, error);
    auto value = lines ? valueIn(*lines, section, key) : std::nullopt;
    return value.value_or(fallback).substr(0, maxChars);
}

bool WritePrivateProfileStringA(const std::string& section, const std::string& key, const std::string& value,
                                const std::string& path, std::string& error)
{
    return writeProfileValues(section, {{key, value}}, path, error);
}

bool writeProfileValues(const std::string& section,
                        const std::vector<std::pair<std::string, std::string>>& values,
                        const std::string& path, std::string& error)
{
    for (const auto& [key, value] : values) {
        if (value.find_first_of("\r\n") != std::string::npos ||
            key.find_first_of("\r\n=") != std::string::npos) {
            error = "A value holds a line break";
            return false;
        }
    }
    // A file that is there but cannot be read is not replaced by the few keys written now.
    auto read = readLines(path, error);
    if (!read)
        return false;
    std::vector<std::string>& lines = *read;
    // New lines follow the file's own line ends.
    const bool crlf = !lines.empty() && !lines.front().empty() && lines.front().back() == '\r';
    const std::string eol = crlf ? "\r" : "";
    for (const auto& [key, value] : values)
        setValue(lines, section, key + "=" + value + eol, key, eol);
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return replaceWholeFile(path, text, error);
}
