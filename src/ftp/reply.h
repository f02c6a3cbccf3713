#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace ftp {

/// One complete server reply: its code and every line of it, line ends removed.
struct Reply
{
    int code = 0;
    std::vector<std::string> lines;

    int kind() const { return code / 100; } ///< 1 preliminary, 2 done, 3 more needed, 4/5 refused
    bool preliminary() const { return kind() == 1; }
    /// The lines joined with "\n"; the first as it came, code included.
    std::string text() const;
    /// The text after the code of the last line ("Permission denied.").
    std::string_view lastText() const;
};

/// Turns the bytes of a control connection into replies (RFC 959 4.2, RFC 2228's rule that a
/// multi-line reply ends only at its own code followed by a space). Fed whatever chunks the
/// socket gives; "need more bytes" is simply no reply yet.
class ReplyReader
{
  public:
    static constexpr std::size_t maxLine = 8 * 1024;
    static constexpr std::size_t maxReply = 1024 * 1024;

    /// Takes bytes; returns false once the stream broke the protocol (see error()).
    bool feed(std::string_view bytes);
    bool hasReply() const { return !m_ready.empty(); }
    Reply take();
    bool failed() const { return !m_error.empty(); }
    const std::string& error() const { return m_error; }
    void reset();

  private:
    bool takeLine(std::string line);
    bool fail(std::string why);

    std::string m_line;
    Reply m_current;
    std::size_t m_currentBytes = 0;
    std::deque<Reply> m_ready;
    std::string m_error;
};

/// Reads a reply code from the start of a line: exactly three digits, the first 1 to 5,
/// followed by a space, a hyphen or the end of the line. Returns 0 when there is none.
int replyCode(std::string_view line, char* separator = nullptr);

} // namespace ftp
