// The protocol trace of real sessions: pyftpdlib over explicit TLS, in both transfer modes,
// written to a trace file through the operation layer as the program does it.

#include "session/tracefile.h"
#include "session/wininet.h"

#include "support/ftp_servers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testing_support::FtpServer;
using testing_support::pattern;

namespace {

// Goes through stream buffer iterators, which keep white space and line ends, so later searches
// can rely on the exact "\n" at the end of a line. A file that cannot be opened gives an empty
// string, not an error.
std::string readAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(Trace, TlsSessionInBothModes)
{
    FtpServer server(FtpServer::Kind::Pyftpdlib);
    server.setTls(true);
    ASSERT_TRUE(server.start()) << server.error();
    server.putFile("trace.bin", pattern(5000));
    // The check takes no handle, so it is not tied to one session: it serves both rounds of the
    // loop and is cleared at the end of the test.
    InternetSetCertificateCheck([](const ftp::Certificate&, const std::string&, uint16_t) { return true; });
    // The process id in the name keeps test runs that overlap out of each other's folder.
    const fs::path folder = fs::temp_directory_path() / ("quillon-trace-test-" + std::to_string(::getpid()));
    fs::create_directories(folder);

    struct
    {
        uint32_t flags;
        // Fragments expected in this mode only. The passive line is split around its port number,
        // which is not known beforehand.
        std::vector<std::string> dataEvents;
    } cases[] = {
        {INTERNET_FLAG_PASSIVE, {"* Data connection to 127.0.0.1 port ", " (passive)\n"}},
        {INTERNET_FLAG_EXISTING_CONNECT,
         {"* Listening for the data connection on 127.0.0.1 port ",
          "* Data connection from 127.0.0.1 port "}},
    };
    for (const auto& c : cases) {
        // One log for each mode, so a line found in the trace cannot stem from the other round.
        const fs::path path = folder / ("trace-" + std::to_string(c.flags) + ".log");
        std::string error;
        auto file = TraceFile::open(path, error);
        ASSERT_TRUE(file) << error;
        // The hook holds a reference to the local variable file, so it must be taken out before
        // the file is closed or leaves scope.
        InternetSetTrace([&file](ftp::TraceKind kind, std::string_view text) { file->write(kind, text); });

        HINTERNET hOpen = InternetOpenA("Quillon", INTERNET_OPEN_TYPE_DIRECT, "", "", 0);
        InternetSetTimeout(hOpen, std::chrono::seconds(10));
        HINTERNET hConnection =
            InternetConnectA(hOpen, "ftpes://127.0.0.1", static_cast<int16_t>(server.port()), server.user(),
                             server.password(), INTERNET_SERVICE_FTP, c.flags, 0);
        ASSERT_NE(hConnection, 0u) << InternetLastError();
        HINTERNET hFile = FtpOpenFileA(hConnection, "/trace.bin", GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, 0);
        ASSERT_NE(hFile, 0u) << InternetLastError();
        // The buffer is larger than the 5000 bytes of the file, so one read reaches its end and
        // returns a short count.
        std::string got(6000, '\0');
        uint32_t n = 0;
        EXPECT_TRUE(InternetReadFile(hFile, got.data(), 6000, &n)) << InternetLastError();
        EXPECT_EQ(n, 5000u);
        // The handles are closed before the trace is read, because the QUIT line looked for below
        // is written only when the session ends.
        InternetCloseHandle(hFile);
        InternetCloseHandle(hConnection);
        InternetCloseHandle(hOpen);
        // First the hook, then the file: in the other order a late event would be written through
        // an empty pointer.
        InternetSetTrace({});
        file.reset();

        const std::string trace = readAll(path);
        // Fragments, searched for in no particular order. "TLSv1." leaves the minor version open,
        // and the password may show only as asterisks.
        std::vector<std::string> expected = {
            "* Connecting to 127.0.0.1 port " + std::to_string(server.port()) + "\n",
            "< 220 ",
            "> AUTH TLS\n",
            "* TLS on the control connection: TLSv1.",
            "> USER " + server.user() + "\n",
            "> PASS ****\n",
            "< 230 ",
            "> PBSZ 0\n",
            "> PROT P\n",
            "> RETR /trace.bin\n",
            "* TLS on the data connection: TLSv1.",
            "* Data connection ended by the server after 5000 bytes\n",
            "< 226 ",
            "> QUIT\n",
        };
        expected.insert(expected.end(), c.dataEvents.begin(), c.dataEvents.end());
        for (const auto& e : expected)
            EXPECT_NE(trace.find(e), std::string::npos) << "missing \"" << e << "\" in:\n" << trace;
        EXPECT_EQ(trace.find(server.password()), std::string::npos) << trace;
        std::istringstream lines(trace);
        // Date, time with milliseconds, one of the three direction marks and a space must open
        // each line; the text after them may be empty.
        const std::regex stamped(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [<>*] .*)");
        int count = 0;
        for (std::string line; std::getline(lines, line) && count < 10000; ++count)
            EXPECT_TRUE(std::regex_match(line, stamped)) << line;
        // Guards against a nearly empty trace, for which the loop above would pass without having
        // checked much.
        EXPECT_GT(count, 15);
        struct stat st
        {
        };
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        // The mask strips the file type from st_mode and leaves the permission bits: the owner may
        // read and write, others nothing.
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
    InternetSetCertificateCheck({});
    fs::remove_all(folder);
}

} // namespace
