#pragma once

// Listings of the folders a remote walk is about to reach, made ahead of it on connections
// that would otherwise wait for the walk to end. The walk still asks for every folder itself,
// in its own order, and judges each listing as it always does; a folder it asks for that was
// not listed ahead, or whose listing failed, it lists on its own connection.
//
// The folders wait in the order the walk will ask for them: a folder's subfolders go before
// everything found earlier, as the walk goes depth first. A folder the walk asks for drops
// the ones before it, which the walk has passed by (a loop it did not enter, say).

#include "folderplan.h"
#include "ftp/listing.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class ListingsAhead
{
  public:
    using Listing = std::optional<std::vector<ftp::Entry>>;
    /// Lists one folder; nullopt when it could not.
    using Lister = std::function<Listing(const std::string& folder)>;

    /// At most `mostHeld` listings are made or being made ahead at once, and at most
    /// `mostWaiting` folders wait to be listed.
    ListingsAhead(std::size_t mostHeld, std::size_t mostWaiting);

    /// The walk's lister for the folder `top` and what is below it: a listing made ahead where
    /// there is one, else `own`'s. While another connection lists the folder wanted, `once`
    /// lists the next one waiting on the walk's connection.
    RemoteLister walkLister(std::string top, RemoteLister own, Lister once);

    /// The walk has `entries` in `folder`: its subfolders (not links, which may be files) are
    /// the next to list.
    void found(const std::string& folder, const std::vector<ftp::Entry>& entries);
    /// For the walk: the listing of `folder` made ahead, once it is made. While another
    /// connection lists it, the walk's own lists the next waiting folder with `listOwn`.
    /// nullopt when the walk must list `folder` itself.
    Listing take(const std::string& folder, const Lister& listOwn);
    /// For an idle connection: waits for the next folder to list; false once ended.
    bool next(std::string& folder);
    /// What the idle connection's listing of `folder` (from next()) gave.
    void made(const std::string& folder, Listing listing);
    /// The walk is over, or cancelled: every wait ends, and what is held goes.
    void end();

  private:
    struct Folder
    {
        std::string path;
        enum class State
        {
            Waiting,
            Listing,
            Made,
        } state = State::Waiting;
        Listing listing;
    };

    std::deque<Folder>::iterator find(const std::string& path);
    /// The first folder nobody lists yet, when another may be listed ahead now.
    std::deque<Folder>::iterator claimable();
    void store(const std::string& path, Listing listing);

    const std::size_t m_mostHeld;
    const std::size_t m_mostWaiting;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Folder> m_folders; ///< in the walk's order
    bool m_ended = false;
};
