#pragma once

// What moving files needs of a server, whatever protocol it speaks: one connection, its
// folders and files, and one transfer at a time. The file mover and the folder job reach the
// engines through this alone.

#include "ftp/error.h"
#include "ftp/listing.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/// One open transfer of a file's bytes. Every wait ends at the connection's deadline.
class RemoteFile
{
  public:
    virtual ~RemoteFile() = default;
    /// Moves up to `max` bytes into the local file `fd` at its offset; `moved` is 0 only at the
    /// end of the file. False when the transfer failed, or with `localError` (errno) set when
    /// the local file could not take the bytes.
    virtual bool receiveInto(int fd, std::size_t max, std::size_t& moved, int& localError) = 0;
    /// Sends up to `max` bytes of the local file `fd` from `offset` on, advancing it; `moved`
    /// is 0 where the local file ends.
    virtual bool sendFrom(int fd, uint64_t& offset, std::size_t max, std::size_t& moved, int& localError) = 0;
    /// Ends the transfer; after a write, true only once the server confirmed the whole file.
    virtual bool close() = 0;
    /// Ends the transfer as failed: an upload is aborted, never taken for a whole file.
    virtual void abandon(const std::string& reason) = 0;
    /// Ends a wait in progress at once (from a wait hook), and every later one.
    virtual void interrupt() = 0;
    virtual const ftp::Failure& failure() const = 0;
    /// The whole file's size as the server told it when the transfer was opened; nullopt
    /// where it told none there (a listing's size is then checked once the data has ended).
    virtual std::optional<uint64_t> size() const = 0;
};

/// One logged-in connection to a server.
class RemoteFiles
{
  public:
    virtual ~RemoteFiles() = default;
    virtual bool alive() const = 0;
    /// Why the last call failed.
    virtual ftp::Failure failure() const = 0;
    virtual bool list(const std::string& folder, std::vector<ftp::Entry>& out) = 0;
    virtual std::optional<uint64_t> size(const std::string& path) = 0;
    /// The file's time as the server tells it, to see whether it changed between two looks.
    virtual std::optional<std::string> time(const std::string& path) = 0;
    /// Whether the remote file holds the first `length` bytes of the local file `fd`, by a
    /// digest the server computes (`how` names it); nullopt when it offers none.
    virtual std::optional<bool> sameStart(const std::string& path, int fd, uint64_t length,
                                          std::string& how) = 0;
    /// True when a transfer may start in the middle of a file: a read from an offset, a write
    /// that adds to the end.
    virtual bool canRestart() const = 0;
    /// A read from `offset` on; nullptr when refused.
    virtual std::unique_ptr<RemoteFile> openRead(const std::string& path, uint64_t offset) = 0;
    /// A write that replaces the file, or adds to its end.
    virtual std::unique_ptr<RemoteFile> openWrite(const std::string& path, bool append) = 0;
    /// `targetRefused` tells whether the server found the source but refused the target name.
    virtual bool rename(const std::string& from, const std::string& to, bool& targetRefused) = 0;
    virtual bool deleteFile(const std::string& path) = 0;
    virtual bool makeFolder(const std::string& path) = 0;
    /// Ends a wait in progress at once (from a wait hook), and every later one.
    virtual void interrupt() = 0;
    /// Says goodbye and closes.
    virtual void quit() = 0;
};
