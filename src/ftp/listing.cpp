/*
 * Cuts the bytes of a folder listing into lines and turns each line that names an entry into an
 * Entry. feed() gathers bytes until a line feed, takeLine() drops the carriage return, and
 * parseListLine() picks the parser for the line's format. The format is chosen anew for each line,
 * so nothing but an unfinished line is carried from one to the next. Call finish() after the last
 * feed(), or a last line without a line end is lost.
 */
#include "listing.h"

#include "ascii.h"
#include "decoders.h"

#include <array>
#include <cstdlib>

namespace ftp {

namespace {

using ascii::equalsNoCase;
using ascii::isDigit;

// False for an empty string, so a missing number is not taken for 0 by a toInt() that follows.
bool allDigits(std::string_view s)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (!isDigit(c))
            return false;
    return true;
}

// Checks neither for digits nor for overflow: callers run allDigits() first and pass at most four
// characters.
int toInt(std::string_view digits)
{
    int v = 0;
    for (char c : digits)
        v = v * 10 + (c - '0');
    return v;
}

// Returns 1 to 12, or 0 when the token is no month, which parseUnix() uses as its test. The whole
// token must match, so "March" gives 0.
int monthNumber(std::string_view token)
{
    static constexpr std::array<std::string_view, 12> names{"jan", "feb", "mar", "apr", "may", "jun",
                                                            "jul", "aug", "sep", "oct", "nov", "dec"};
    for (std::size_t i = 0; i < names.size(); ++i)
        if (equalsNoCase(token, names[i]))
            return static_cast<int>(i) + 1;
    return 0;
}

/// "HH:MM" with sane values.
bool parseClock(std::string_view s, int& hour, int& minute)
{
    if (s.size() != 5 && s.size() != 4)
        return false;
    auto colon = s.find(':');
    // Two characters must follow the colon: "9:05" and "22:05" pass, "22:5" does not.
    if (colon == std::string_view::npos || colon == 0 || s.size() - colon != 3)
        return false;
    auto h = s.substr(0, colon), m = s.substr(colon + 1);
    if (!allDigits(h) || !allDigits(m))
        return false;
    hour = toInt(h);
    minute = toInt(m);
    // The range is checked after both values are stored, so they mean nothing to the caller when
    // this returns false.
    return hour < 24 && minute < 60;
}

/// Blank-separated tokens with their positions, so the name can be cut from the raw line.
struct Token
{
    std::string_view text;
    std::size_t end; ///< offset just past the token in the line
};

// Stops after `limit` tokens, so a long name is not split up for nothing. Just the blank
// separates; a tab stays inside its token. The tokens are views into `line` and must not outlive
// it.
std::vector<Token> tokenize(std::string_view line, std::size_t limit)
{
    std::vector<Token> out;
    std::size_t i = 0;
    while (i < line.size() && out.size() < limit) {
        while (i < line.size() && line[i] == ' ')
            ++i;
        std::size_t start = i;
        while (i < line.size() && line[i] != ' ')
            ++i;
        // Blanks at the end of the line leave an empty run here, which is no token.
        if (i > start)
            out.push_back({line.substr(start, i - start), i});
    }
    return out;
}

std::optional<Entry> parseMlsd(std::string_view line)
{
    auto space = line.find(' ');
    if (space == std::string_view::npos)
        return std::nullopt;
    std::string_view facts = line.substr(0, space);
    Entry e;
    // Just the first blank ends the facts, so blanks within or at the start of the name survive.
    e.name = std::string(line.substr(space + 1));
    bool haveType = false;
    while (!facts.empty()) {
        auto semi = facts.find(';');
        std::string_view fact = facts.substr(0, semi);
        // Without a semicolon the last fact has been taken whole and the empty view ends the loop.
        // "type=file;size=5;" ends the same way, its last semicolon leaving nothing behind.
        facts = semi == std::string_view::npos ? std::string_view{} : facts.substr(semi + 1);
        auto eq = fact.find('=');
        if (eq == std::string_view::npos)
            continue;
        std::string_view key = fact.substr(0, eq), value = fact.substr(eq + 1);
        if (equalsNoCase(key, "type")) {
            haveType = true;
            // cdir and pdir name the folder itself and its parent, not entries of it.
            if (equalsNoCase(value, "cdir") || equalsNoCase(value, "pdir"))
                return std::nullopt;
            e.isDir = equalsNoCase(value, "dir");
            // "OS.unix=slink:/target" (the target may be left out).
            constexpr std::string_view slink = "OS.unix=slink";
            // The prefix must be followed by a colon or by nothing, so "OS.unix=slinky" is not
            // taken for a link.
            if (ascii::startsWithNoCase(value, slink) &&
                (value.size() == slink.size() || value[slink.size()] == ':')) {
                e.isLink = true;
                if (value.size() > slink.size())
                    e.linkTarget = std::string(value.substr(slink.size() + 1));
            }
        } else if (equalsNoCase(key, "unique")) {
            e.unique = std::string(value);
        } else if (equalsNoCase(key, "size") || equalsNoCase(key, "sizd")) {
            e.size = parseDecimal(value);
        } else if (equalsNoCase(key, "modify")) {
            // YYYYMMDDHHMMSS[.sss], always UTC.
            auto digits = value.substr(0, 14);
            // A fraction has been cut off by now. "20231231220500" splits into 2023, 12, 31, 22,
            // 05, 00; a shorter value, or a date civilToUnix() rejects, leaves the time unknown
            // but keeps the entry.
            if (digits.size() == 14 && allDigits(digits))
                e.modified = civilToUnix(toInt(digits.substr(0, 4)), toInt(digits.substr(4, 2)),
                                         toInt(digits.substr(6, 2)), toInt(digits.substr(8, 2)),
                                         toInt(digits.substr(10, 2)), toInt(digits.substr(12, 2)));
        }
    }
    // Facts with neither a type nor a readable size do not describe an entry well enough, so the
    // line is dropped.
    if (!haveType && !e.size)
        return std::nullopt;
    return e;
}

// Expects the leading '+' that parseListLine() has checked: the facts are cut from offset 1 up to
// the tab. Facts other than '/', 's' and 'm' are passed over, so
// "+i8388621.48594,m825718503,r,s280," yields a size of 280 and the time 825718503.
std::optional<Entry> parseEplf(std::string_view line)
{
    auto tab = line.find('\t');
    if (tab == std::string_view::npos || tab + 1 >= line.size())
        return std::nullopt;
    Entry e;
    e.name = std::string(line.substr(tab + 1));
    std::string_view facts = line.substr(1, tab - 1);
    while (!facts.empty()) {
        auto comma = facts.find(',');
        std::string_view fact = facts.substr(0, comma);
        facts = comma == std::string_view::npos ? std::string_view{} : facts.substr(comma + 1);
        if (fact.empty())
            continue;
        if (fact[0] == '/')
            e.isDir = true;
        else if (fact[0] == 's')
            e.size = parseDecimal(fact.substr(1));
        else if (fact[0] == 'm') {
            // Seconds since 1970; past the year 9999 it is no time a file can carry.
            constexpr uint64_t lastSecondOf9999 = 253402300799;
            // The limit also guarantees that the unsigned value fits the signed type it is cast
            // to.
            if (auto t = parseDecimal(fact.substr(1)); t && *t <= lastSecondOf9999)
                e.modified = static_cast<int64_t>(*t);
        }
    }
    return e;
}

/// "12-31-23" or "12-31-2023" (also with slashes).
bool parseDosDate(std::string_view s, int& year, int& month, int& day)
{
    // The two lengths allowed make the fixed offsets below valid: separators at 2 and 5, the year
    // from 6 on.
    if (s.size() != 8 && s.size() != 10)
        return false;
    char sep = s[2];
    if ((sep != '-' && sep != '/') || s[5] != sep)
        return false;
    auto m = s.substr(0, 2), d = s.substr(3, 2), y = s.substr(6);
    if (!allDigits(m) || !allDigits(d) || !allDigits(y))
        return false;
    month = toInt(m);
    day = toInt(d);
    year = toInt(y);
    // Two-digit years turn at 70: "69" becomes 2069 and "70" becomes 1970.
    if (y.size() == 2)
        year += year < 70 ? 2000 : 1900;
    // Month and day are not range-checked here; civilToUnix() does that later, and an impossible
    // date costs the entry its time, not its place in the list.
    return true;
}

std::optional<Entry> parseDos(std::string_view line)
{
    // Three tokens are enough to see the date, the clock and whether a separate AM or PM follows
    // it.
    auto tokens = tokenize(line, 3);
    if (tokens.size() < 3)
        return std::nullopt;
    int year, month, day, hour, minute;
    if (!parseDosDate(tokens[0].text, year, month, day))
        return std::nullopt;
    std::string_view clock = tokens[1].text;
    // Counts the tokens that belong to date and time: 2 for "10:05PM" or "22:05", 3 for "10:05
    // PM". The size column is looked for after them.
    std::size_t next = 2;
    bool pm = false, am = false;
    auto suffix = [&](std::string_view s) {
        if (s.size() >= 2 && equalsNoCase(s.substr(s.size() - 2), "PM"))
            pm = true;
        else if (s.size() >= 2 && equalsNoCase(s.substr(s.size() - 2), "AM"))
            am = true;
    };
    suffix(clock);
    // The suffix must go before parseClock(), which accepts nothing after the minutes.
    if (pm || am)
        clock.remove_suffix(2);
    else if (equalsNoCase(tokens[2].text, "AM") || equalsNoCase(tokens[2].text, "PM")) {
        suffix(tokens[2].text);
        next = 3;
    }
    if (!parseClock(clock, hour, minute))
        return std::nullopt;
    if (pm || am) {
        if (hour < 1 || hour > 12)
            return std::nullopt;
        // The remainder turns 12 into 0 first: 12:05AM is 0:05, 12:05PM is 12:05 and 10:05PM is
        // 22:05.
        hour = hour % 12 + (pm ? 12 : 0);
    }
    // The size column and then the name, which starts after the blanks that follow it.
    std::size_t pos = next == 2 ? tokens[1].end : tokens[2].end;
    auto rest = tokenize(line.substr(pos), 1);
    if (rest.empty())
        return std::nullopt;
    Entry e;
    std::string_view sizeText = rest[0].text;
    if (equalsNoCase(sizeText, "<DIR>"))
        e.isDir = true;
    else {
        // Grouping marks are dropped, so "1,024" reads as 1024. What is left must be all digits,
        // or the line is no entry.
        std::string digits;
        for (char c : sizeText)
            if (c != ',' && c != '.')
                digits += c;
        if (!allDigits(digits))
            return std::nullopt;
        e.size = parseDecimal(digits);
    }
    // The token's end counts from where the second tokenize() began, so it is added to `pos` to
    // get an offset in the whole line.
    pos += rest[0].end;
    while (pos < line.size() && line[pos] == ' ')
        ++pos;
    if (pos >= line.size())
        return std::nullopt;
    e.name = std::string(line.substr(pos));
    e.modified = civilToUnix(year, month, day, hour, minute, 0);
    return e;
}

/// The year for a Unix date shown with a time: the one that puts the date nearest to now.
/// Servers print the time for recent files and, most of them, for files dated in the future.
std::optional<int64_t> nearestYear(int month, int day, int hour, int minute, int64_t now)
{
    int64_t days = now / 86400;
    // Civil year of now.
    int year = 1970 + static_cast<int>(days / 365);
    // Dividing by 365 ignores leap days and can land a year too high: 2024-12-31 is day 20088,
    // which gives 2025, and this loop steps back to 2024.
    while (civilToUnix(year, 1, 1, 0, 0, 0).value_or(0) > now)
        --year;
    while (civilToUnix(year + 1, 1, 1, 0, 0, 0).value_or(INT64_MAX) <= now)
        ++year;
    std::optional<int64_t> best;
    // The neighbouring years matter around New Year: on 1 January 2024 "Dec 31 22:05" is nearest
    // in 2023. February 29 exists in leap years alone, so with now in 2022 none of the three fits
    // and the result is empty.
    for (int y : {year - 1, year, year + 1}) {
        auto t = civilToUnix(y, month, day, hour, minute, 0);
        if (t && (!best || std::llabs(*t - now) < std::llabs(*best - now)))
            best = t;
    }
    return best;
}

std::optional<Entry> parseUnix(std::string_view line, int64_t now)
{
    auto tokens = tokenize(line, 12);
    if (tokens.size() < 5)
        return std::nullopt;
    std::string_view perms = tokens[0].text;
    // A type letter and nine permission characters are the least accepted; a longer first word
    // passes too.
    if (perms.size() < 10 || std::string_view("-dlbcpsDn").find(perms[0]) == std::string_view::npos)
        return std::nullopt;

    // Find the date: the month name, the day and then the time or the year. What stands
    // before it varies (group or not, numeric owners, a device's "major, minor").
    for (std::size_t m = 2; m + 2 < tokens.size(); ++m) {
        int year = 0, month = 0, day = 0, hour = 0, minute = 0;
        bool haveYear = false;
        std::size_t timeIndex = 0;
        std::string_view t = tokens[m].text;
        if (t.size() == 10 && t[4] == '-' && t[7] == '-' && allDigits(t.substr(0, 4)) &&
            allDigits(t.substr(5, 2)) && allDigits(t.substr(8, 2)) &&
            parseClock(tokens[m + 1].text, hour, minute)) {
            year = toInt(t.substr(0, 4));
            month = toInt(t.substr(5, 2));
            day = toInt(t.substr(8, 2));
            haveYear = true;
            timeIndex = m + 1;
        } else if ((month = monthNumber(t)) != 0 && allDigits(tokens[m + 1].text) &&
                   tokens[m + 1].text.size() <= 2) {
            day = toInt(tokens[m + 1].text);
            std::string_view third = tokens[m + 2].text;
            // A clock holds a colon, so four digits can be nothing but a year. Hour and minute
            // then stay 0.
            if (third.size() == 4 && allDigits(third)) {
                year = toInt(third);
                haveYear = true;
            } else if (!parseClock(third, hour, minute)) {
                continue;
            }
            timeIndex = m + 2;
        } else {
            continue;
        }

        Entry e;
        std::string_view sizeText = tokens[m - 1].text;
        bool device = perms[0] == 'b' || perms[0] == 'c';
        // The size stands right before the date; if that token is no number, this was not the
        // date. For a device it is the minor number, so the size stays unknown.
        if (!device && !allDigits(sizeText))
            continue;
        if (!device)
            e.size = parseDecimal(sizeText);

        // One blank separates the date from the name; the name keeps any further blanks.
        std::size_t start = tokens[timeIndex].end + 1;
        if (start >= line.size())
            return std::nullopt;
        std::string_view name = line.substr(start);
        if (perms[0] == 'l') {
            e.isLink = true;
            auto arrow = name.find(" -> ");
            if (arrow != std::string_view::npos) {
                e.linkTarget = std::string(name.substr(arrow + 4));
                name = name.substr(0, arrow);
            }
        }
        if (name.empty())
            return std::nullopt;
        e.name = std::string(name);
        // A link is never marked as a folder, since its type letter is 'l'.
        e.isDir = perms[0] == 'd' || perms[0] == 'D';
        e.modified = haveYear ? civilToUnix(year, month, day, hour, minute, 0)
                              : nearestYear(month, day, hour, minute, now);
        return e;
    }
    return std::nullopt;
}

// A first word that ends in a semicolon and holds an equals sign marks MLSD. The test for a blank
// at offset 0 also keeps back() from being called on an empty view.
bool looksLikeMlsd(std::string_view line)
{
    auto space = line.find(' ');
    if (space == std::string_view::npos || space == 0)
        return false;
    std::string_view facts = line.substr(0, space);
    return facts.back() == ';' && facts.find('=') != std::string_view::npos;
}

} // namespace

std::optional<int64_t> civilToUnix(int year, int month, int day, int hour, int minute, int second)
{
    static constexpr int monthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Second 60 is let through for leap seconds and counts as the first second of the next minute.
    if (year < 1601 || year > 9999 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 60)
        return std::nullopt;
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    int limit = monthDays[month - 1] + (month == 2 && leap ? 1 : 0);
    if (day > limit)
        return std::nullopt;
    // Days from civil (Howard Hinnant's algorithm).
    int y = year - (month <= 2 ? 1 : 0);
    int era = (y >= 0 ? y : y - 399) / 400;
    int yoe = y - era * 400;
    int mp = (month + 9) % 12;
    // Days since 1 March: the fraction yields 0, 31, 61 and so on for the months' starts.
    int doy = (153 * mp + 2) / 5 + day - 1;
    int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era is 400 years or 146097 days. For 1970-01-01 era is 4 and doe 135080, so 584388 +
    // 135080 - 719468 gives day 0.
    int64_t days = static_cast<int64_t>(era) * 146097 + doe - 719468;
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

std::optional<Entry> parseListLine(std::string_view line, int64_t now)
{
    if (line.empty())
        return std::nullopt;
    std::optional<Entry> e;
    // The order matters: MLSD is tried before the digit test, as its facts may begin with a digit.
    // Unix comes last because it has no single telling first character and checks its own first
    // word.
    if (line[0] == '+')
        e = parseEplf(line);
    else if (looksLikeMlsd(line))
        e = parseMlsd(line);
    else if (isDigit(line[0]))
        e = parseDos(line);
    else
        e = parseUnix(line, now);
    // A name with a slash or NUL cannot be an entry of this folder.
    if (e && (e->name.empty() || e->name.find('/') != std::string::npos ||
              e->name.find('\0') != std::string::npos))
        return std::nullopt;
    return e;
}

ListingParser::ListingParser(int64_t now) : m_now(now) {}

void ListingParser::feed(std::string_view bytes)
{
    while (!bytes.empty()) {
        auto eol = bytes.find('\n');
        std::string_view piece = bytes.substr(0, eol);
        if (!m_skipping) {
            // Checked before appending, so m_line never grows past maxLine. A longer line is
            // dropped whole, not cut, since a cut name would be a wrong one.
            if (m_line.size() + piece.size() > maxLine) {
                m_skipping = true;
                m_line.clear();
            } else {
                m_line.append(piece);
            }
        }
        // The unfinished line stays in m_line, or m_skipping stays set, for the next call to go on
        // from.
        if (eol == std::string_view::npos)
            return;
        bytes.remove_prefix(eol + 1);
        if (!m_skipping)
            takeLine(m_line);
        // The line feed ends an overlong line too, so the next line is read normally.
        m_skipping = false;
        m_line.clear();
    }
}

// Clears the line state but keeps the entries collected so far.
void ListingParser::finish()
{
    if (!m_skipping && !m_line.empty())
        takeLine(m_line);
    m_line.clear();
    m_skipping = false;
}

// `line` may be a view of m_line, which the callers clear right afterwards; the entry holds its
// own strings.
void ListingParser::takeLine(std::string_view line)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    if (auto e = parseListLine(line, m_now))
        m_entries.push_back(std::move(*e));
}

} // namespace ftp
