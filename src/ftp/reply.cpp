/*
 * Cuts the bytes of a control connection into lines and gathers the lines into replies. feed()
 * completes lines and passes them to takeLine(), which queues each finished Reply for take().
 * After a failure feed() refuses all bytes until reset(), though replies queued before it can
 * still be taken.
 */
#include "reply.h"

#include "ascii.h"

namespace ftp {

using ascii::isDigit;

std::string Reply::text() const
{
    std::string out;
    for (const auto& line : lines) {
        if (!out.empty())
            out += '\n';
        out += line;
    }
    return out;
}

std::string_view Reply::lastText() const
{
    if (lines.empty())
        return {};
    std::string_view last = lines.back();
    // Skips the code and its separator: "550 Permission denied." gives "Permission denied.", a
    // bare "226" gives nothing.
    return last.size() > 4 ? last.substr(4) : std::string_view{};
}

int replyCode(std::string_view line, char* separator)
{
    if (line.size() < 3 || line[0] < '1' || line[0] > '5' || !isDigit(line[1]) || !isDigit(line[2]))
        return 0;
    // A bare three-digit line counts as one with a space, so it can end a reply.
    char sep = line.size() > 3 ? line[3] : ' ';
    if (sep != ' ' && sep != '-')
        return 0;
    if (separator)
        *separator = sep;
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

bool ReplyReader::feed(std::string_view bytes)
{
    if (failed())
        return false;
    while (!bytes.empty()) {
        auto eol = bytes.find('\n');
        std::string_view piece = bytes.substr(0, eol);
        if (m_line.size() + piece.size() > maxLine)
            return fail("A reply line from the server is too long");
        m_line.append(piece);
        if (eol == std::string_view::npos)
            break;
        bytes.remove_prefix(eol + 1);
        std::string line = std::move(m_line);
        // A moved-from string has no specified content, so it is emptied explicitly.
        m_line.clear();
        // Telnet line ends are CR LF; some servers send a bare LF, which we accept too.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!takeLine(std::move(line)))
            return false;
    }
    return true;
}

bool ReplyReader::takeLine(std::string line)
{
    // The 2 stands for the line end, so even empty lines count towards maxReply.
    m_currentBytes += line.size() + 2;
    if (m_currentBytes > maxReply)
        return fail("A reply from the server is too long");

    char sep = 0;
    int code = replyCode(line, &sep);
    if (m_current.lines.empty()) {
        if (code == 0)
            return fail("The server sent a malformed reply: " + line.substr(0, 80));
        m_current.code = code;
        m_current.lines.push_back(std::move(line));
        if (sep == '-')
            return true;
    } else {
        // Inside a multi-line reply any text may follow; only "<same code><space>" ends it.
        bool last = code == m_current.code && sep == ' ';
        m_current.lines.push_back(std::move(line));
        if (!last)
            return true;
    }
    m_ready.push_back(std::move(m_current));
    // Moving leaves the old code behind; a fresh Reply clears it.
    m_current = Reply{};
    m_currentBytes = 0;
    return true;
}

// Returns false so that callers can return its result directly. `why` must not be empty, because
// failed() tests the message.
bool ReplyReader::fail(std::string why)
{
    m_error = std::move(why);
    m_line.clear();
    m_current = Reply{};
    return false;
}

// Call it only when hasReply() is true: front() on an empty queue is undefined.
Reply ReplyReader::take()
{
    Reply r = std::move(m_ready.front());
    m_ready.pop_front();
    return r;
}

void ReplyReader::reset()
{
    m_line.clear();
    m_current = Reply{};
    m_currentBytes = 0;
    m_ready.clear();
    m_error.clear();
}

} // namespace ftp
