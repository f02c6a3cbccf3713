/*
 * Adapts an ftp::Client to the RemoteFiles interface, so that the file mover need not know the
 * engine. Simple calls go straight to the client and return its answer; opening a file wraps the
 * client's transfer in a RemoteFile.
 */
#pragma once

// The FTP engine behind the file mover's calls.

#include "ftp/client.h"
#include "remotefiles.h"

/// A view of a logged-in client, which its owner keeps.
class FtpFiles final : public RemoteFiles
{
  public:
    explicit FtpFiles(ftp::Client& client) : m_client(&client) {}

    bool alive() const override { return m_client->alive(); }
    ftp::Failure failure() const override { return m_client->failure(); }
    bool list(const std::string& folder, std::vector<ftp::Entry>& out) override
    {
        return m_client->list(folder, out);
    }
    std::optional<uint64_t> size(const std::string& path) override { return m_client->fileSize(path); }
    std::optional<std::string> time(const std::string& path) override
    {
        return m_client->modificationTime(path);
    }
    std::optional<bool> sameStart(const std::string& path, int fd, uint64_t length,
                                  std::string& how) override;
    // REST is the FTP command that sets the offset a transfer restarts from.
    bool canRestart() const override { return m_client->hasFeature("REST"); }
    std::unique_ptr<RemoteFile> openRead(const std::string& path, uint64_t offset) override;
    std::unique_ptr<RemoteFile> openWrite(const std::string& path, bool append) override;
    // The client takes the flag by pointer; the reference here obliges callers to supply one.
    bool rename(const std::string& from, const std::string& to, bool& targetRefused) override
    {
        return m_client->rename(from, to, &targetRefused);
    }
    bool deleteFile(const std::string& path) override { return m_client->deleteFile(path); }
    bool makeFolder(const std::string& path) override { return m_client->makeFolder(path); }
    void interrupt() override { m_client->interrupt(); }
    void quit() override { m_client->quit(); }

  private:
    // Not owned: the client must outlive this view, which holds no other state.
    ftp::Client* m_client;
};
