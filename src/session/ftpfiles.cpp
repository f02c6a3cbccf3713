/*
 * Lets the file mover read and write over FTP by dressing the client's transfers as RemoteFile
 * objects. openRead() and openWrite() ask the client for a transfer and hand it to an FtpFile,
 * which owns it from then on and passes each call through. A file's failure() is therefore the
 * transfer's own, while an open that yields no file leaves its reason with the client.
 */
#include "ftpfiles.h"

namespace {

class FtpFile final : public RemoteFile
{
  public:
    explicit FtpFile(std::unique_ptr<ftp::Transfer> transfer) : m_transfer(std::move(transfer)) {}

    bool receiveInto(int fd, std::size_t max, std::size_t& moved, int& localError) override
    {
        return m_transfer->receiveInto(fd, max, moved, localError);
    }
    bool sendFrom(int fd, uint64_t& offset, std::size_t max, std::size_t& moved, int& localError) override
    {
        return m_transfer->sendFrom(fd, offset, max, moved, localError);
    }
    bool close() override { return m_transfer->close(); }
    void abandon(const std::string& reason) override { m_transfer->abandon(reason); }
    void interrupt() override { m_transfer->interrupt(); }
    const ftp::Failure& failure() const override { return m_transfer->failure(); }
    /// The engine opens a file without asking its size.
    std::optional<uint64_t> size() const override { return std::nullopt; }

  private:
    std::unique_ptr<ftp::Transfer> m_transfer;
};

} // namespace

std::optional<bool> FtpFiles::sameStart(const std::string& path, int fd, uint64_t length, std::string& how)
{
    // The server's digest covers its whole file, which is the held part of ours.
    return ftp::sameDigest(m_client->remoteDigest(path), fd, length, how);
}

// The null check matters: without it a refused open would come back as an FtpFile around nothing,
// and its first call would dereference null.
std::unique_ptr<RemoteFile> FtpFiles::openRead(const std::string& path, uint64_t offset)
{
    auto transfer = m_client->openRead(path, offset);
    return transfer ? std::make_unique<FtpFile>(std::move(transfer)) : nullptr;
}

std::unique_ptr<RemoteFile> FtpFiles::openWrite(const std::string& path, bool append)
{
    auto transfer = m_client->openWrite(path, append);
    return transfer ? std::make_unique<FtpFile>(std::move(transfer)) : nullptr;
}
