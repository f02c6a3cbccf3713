// The ceiling for one plain FTP transfer on this machine: a minimal client with no engine,
// no deadlines and no windows, which moves the data connection into the file with splice(2)
// (socket -> pipe -> file, 1 MiB at a time) or sends the file with sendfile(2). compare.sh
// measures our transfers against it.
//
// Usage: splice_ceiling download|upload HOST PORT USER PASSWORD REMOTE_PATH LOCAL_PATH

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Upper bound for one splice or sendfile call, and also the capacity asked for the pipe, so that
// one call can fill it.
constexpr std::size_t chunk = 1 << 20;

[[noreturn]] void die(const std::string& what)
{
    std::fprintf(stderr, "%s: %s\n", what.c_str(), errno ? std::strerror(errno) : "failed");
    std::exit(1);
}

int connectTo(const char* host, int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (fd < 0 || inet_pton(AF_INET, host, &a.sin_addr) != 1 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        die(std::string("connect ") + host);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

/// Reads one reply (multi-line ones whole) and returns its code.
int reply(int control)
{
    std::string line;
    int code = 0;
    for (;;) {
        // One byte at a time, so nothing beyond this reply is taken from the socket: there is no
        // buffer to carry over, and epsvPort reads the same descriptor directly.
        char c;
        if (::read(control, &c, 1) != 1)
            die("control connection");
        if (c != '\n') {
            line += c;
            continue;
        }
        if (line.size() >= 4 && std::isdigit(static_cast<unsigned char>(line[0]))) {
            // The first line with a digit in front fixes the code, and only that code followed by
            // a space ends the reply. "220-Welcome" sets 220 and reads on; "220 Ready" returns it.
            if (code == 0)
                code = std::atoi(line.c_str());
            if (line[3] == ' ' && std::atoi(line.c_str()) == code)
                return code;
        }
        line.clear();
    }
}

int command(int control, const std::string& text)
{
    const std::string line = text + "\r\n";
    if (::write(control, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        die("send " + text);
    return reply(control);
}

// Reads the answer itself instead of going through command(), which keeps the code alone, while
// the port stands in the text.
int epsvPort(int control)
{
    const std::string line = "EPSV\r\n";
    if (::write(control, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        die("send EPSV");
    std::string text;
    char c;
    while (::read(control, &c, 1) == 1 && c != '\n')
        text += c;
    const auto open = text.find("(|||");
    if (text.rfind("229", 0) != 0 || open == std::string::npos)
        die("EPSV: " + text);
    // Skips the four characters of "(|||"; atoi then stops at the closing bar, so "(|||50123|)"
    // gives 50123.
    return std::atoi(text.c_str() + open + 4);
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 8) {
        std::fprintf(stderr, "usage: %s download|upload HOST PORT USER PASSWORD REMOTE_PATH LOCAL_PATH\n",
                     argv[0]);
        return 2;
    }
    const bool upload = std::string(argv[1]) == "upload";
    const char* host = argv[2];
    int control = connectTo(host, std::atoi(argv[3]));
    // The || chain sends each command only after the one before got the expected code. USER has to
    // be answered with 331, so a server that asks for no password ends here.
    if (reply(control) != 220 || command(control, std::string("USER ") + argv[4]) != 331 ||
        command(control, std::string("PASS ") + argv[5]) != 230 || command(control, "TYPE I") != 200)
        die("login");
    // EPSV names only a port, so the data connection goes to the control connection's host. It is
    // made before STOR or RETR, while the server is listening.
    int data = connectTo(host, epsvPort(control));
    int code = command(control, std::string(upload ? "STOR " : "RETR ") + argv[6]);
    if (code != 150 && code != 125)
        die("transfer refused");

    if (upload) {
        int file = ::open(argv[7], O_RDONLY | O_CLOEXEC);
        struct stat info
        {
        };
        if (file < 0 || ::fstat(file, &info) != 0)
            die(argv[7]);
        off_t offset = 0;
        // sendfile advances offset itself. A return of 0 before st_size means the file has become
        // shorter, and dying there avoids an endless loop; an empty file skips the loop.
        while (offset < info.st_size)
            if (::sendfile(data, file, &offset, chunk) <= 0)
                die("sendfile");
        ::close(file);
    } else {
        int file = ::open(argv[7], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        int pipe[2];
        if (file < 0 || ::pipe2(pipe, O_CLOEXEC) != 0)
            die(argv[7]);
        ::fcntl(pipe[1], F_SETPIPE_SZ, static_cast<int>(chunk));
        for (;;) {
            // Returns 0 once the server has closed the data connection, which is how the end of
            // the file is marked. One call may bring less than chunk.
            ssize_t n = ::splice(data, nullptr, pipe[1], nullptr, chunk, SPLICE_F_MOVE);
            if (n < 0)
                die("splice from the socket");
            if (n == 0)
                break;
            // The pipe is emptied before the next read from the socket; bytes left in it would
            // take up room, and a full pipe would block that splice for good.
            while (n > 0) {
                ssize_t w =
                    ::splice(pipe[0], nullptr, file, nullptr, static_cast<std::size_t>(n), SPLICE_F_MOVE);
                if (w <= 0)
                    die("splice into the file");
                n -= w;
            }
        }
        ::close(file);
    }
    ::close(data);
    // Read only after the data connection is closed: in an upload that close tells the server the
    // file is complete, and its final reply follows.
    if (reply(control) != 226)
        die("the server's verdict");
    command(control, "QUIT");
    return 0;
}
