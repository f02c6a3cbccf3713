// Moves one file through the operation layer with the 1024-byte block loop the transfer
// windows use, and prints the seconds it took. Used by compare.sh beside curl and lftp.
//
// Usage: transfer_bench download|upload HOST PORT USER PASSWORD REMOTE_PATH LOCAL_PATH
// HOST may carry "ftpes://" or "ftps://"; QUILLON_BENCH_TRUST_ANY=1 accepts any certificate
// (the benchmark's own self-signed one).

#include "session/wininet.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

int fail(const char* what)
{
    std::fprintf(stderr, "%s: %s\n", what, InternetLastError().c_str());
    return 1;
}

struct FileCloser
{
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

int download(HINTERNET hConnection, const std::string& remote, const std::string& local)
{
    File out(std::fopen(local.c_str(), "wb"));
    if (!out)
        return fail("cannot create the local file");
    static char buffer[1 << 20];
    std::setvbuf(out.get(), buffer, _IOFBF, sizeof buffer);
    HINTERNET hFile = FtpOpenFileA(hConnection, remote, GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, 0);
    if (!hFile)
        return fail("cannot open the remote file");
    char block[1024];
    uint32_t got = 0;
    do {
        if (!InternetReadFile(hFile, block, sizeof block, &got))
            return fail("read failed");
        if (std::fwrite(block, 1, got, out.get()) != got)
            return fail("local write failed");
    } while (got == sizeof block);
    if (!InternetCloseHandle(hFile))
        return fail("close failed");
    return std::fflush(out.get()) == 0 ? 0 : fail("local write failed");
}

int upload(HINTERNET hConnection, const std::string& remote, const std::string& local)
{
    File in(std::fopen(local.c_str(), "rb"));
    if (!in)
        return fail("cannot open the local file");
    static char buffer[1 << 20];
    std::setvbuf(in.get(), buffer, _IOFBF, sizeof buffer);
    HINTERNET hFile = FtpOpenFileA(hConnection, remote, GENERIC_WRITE, FTP_TRANSFER_TYPE_BINARY, 0);
    if (!hFile)
        return fail("cannot create the remote file");
    char block[1024];
    std::size_t n;
    while ((n = std::fread(block, 1, sizeof block, in.get())) > 0) {
        uint32_t written = 0;
        if (!InternetWriteFile(hFile, block, static_cast<uint32_t>(n), &written))
            return fail("write failed");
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
