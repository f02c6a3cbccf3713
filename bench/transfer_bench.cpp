// Moves one file through the operation layer with the block loop the transfer windows use
// (on plain FTP straight between the data connection and the file), and prints the seconds
// it took. Used by compare.sh beside curl and lftp.
//
// Usage: transfer_bench download|upload HOST PORT USER PASSWORD REMOTE_PATH LOCAL_PATH
// HOST may carry "ftpes://" or "ftps://"; QUILLON_BENCH_TRUST_ANY=1 accepts any certificate
// (the benchmark's own self-signed one).

#include "session/wininet.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint32_t block = 1 << 20; // as the windows move them

int fail(const char* what)
{
    std::fprintf(stderr, "%s: %s\n", what, InternetLastError().c_str());
    return 1;
}

/// Closes a descriptor when it goes.
struct Descriptor
{
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

int download(HINTERNET hConnection, const std::string& remote, const std::string& local)
{
    Descriptor out{::open(local.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
    if (out.fd < 0)
        return fail("cannot create the local file");
    HINTERNET hFile = FtpOpenFileA(hConnection, remote, GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, 0);
    if (!hFile)
        return fail("cannot open the remote file");
    uint32_t got = 0;
    int localError = 0;
    do {
        if (!InternetReadFileInto(hFile, out.fd, block, &got, &localError))
            return fail(localError ? "local write failed" : "read failed");
    } while (got != 0);
    return InternetCloseHandle(hFile) ? 0 : fail("close failed");
}

int upload(HINTERNET hConnection, const std::string& remote, const std::string& local)
{
    Descriptor in{::open(local.c_str(), O_RDONLY | O_CLOEXEC)};
    struct stat info
    {
    };
    if (in.fd < 0 || ::fstat(in.fd, &info) != 0)
        return fail("cannot open the local file");
    HINTERNET hFile = FtpOpenFileA(hConnection, remote, GENERIC_WRITE, FTP_TRANSFER_TYPE_BINARY, 0);
    if (!hFile)
        return fail("cannot create the remote file");
    const auto length = static_cast<uint64_t>(info.st_size);
    uint64_t offset = 0;
    while (offset < length) {
        uint32_t sent = 0;
        int localError = 0;
        const auto want = static_cast<uint32_t>(std::min<uint64_t>(length - offset, block));
        if (!InternetWriteFileFrom(hFile, in.fd, &offset, want, &sent, &localError))
            return fail(localError ? "local read failed" : "write failed");
        if (sent == 0)
            return fail("the local file shrank");
    }
    return InternetCloseHandle(hFile) ? 0 : fail("close failed");
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 8) {
        std::fprintf(stderr, "usage: %s download|upload HOST PORT USER PASSWORD REMOTE LOCAL\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    if (const char* trust = std::getenv("QUILLON_BENCH_TRUST_ANY"); trust && std::string(trust) == "1")
        InternetSetCertificateCheck(
            [](const ftp::Certificate&, const std::string&, uint16_t) { return true; });
    auto start = std::chrono::steady_clock::now();
    HINTERNET hOpen =
        InternetOpenA("Quillon", INTERNET_OPEN_TYPE_DIRECT, "", "", INTERNET_FLAG_NO_CACHE_WRITE);
    HINTERNET hConnection =
        InternetConnectA(hOpen, argv[2], static_cast<int16_t>(std::stoi(argv[3])), argv[4], argv[5],
                         INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, 0);
    if (!hConnection)
        return fail("cannot connect");
    int rc =
        mode == "upload" ? upload(hConnection, argv[6], argv[7]) : download(hConnection, argv[6], argv[7]);
    InternetCloseHandle(hConnection);
    InternetCloseHandle(hOpen);
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%.3f\n", took.count());
    return rc;
}
