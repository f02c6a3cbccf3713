#include "listingsahead.h"

#include "core/localio.h"

#include <algorithm>
#include <utility>

ListingsAhead::ListingsAhead(std::size_t mostHeld, std::size_t mostWaiting)
    : m_mostHeld(mostHeld), m_mostWaiting(mostWaiting)
{
}

RemoteLister ListingsAhead::walkLister(std::string top, RemoteLister own, Lister once)
{
    return [this, top = std::move(top), own = std::move(own),
            once = std::move(once)](const std::string& folder, ftp::Failure& why) {
        Listing entries = take(folder, once);
        if (!entries)
            entries = own(folder, why);
        // The folder above the top, listed to know the top by, is not the walk's to go into.
        if (entries && folder.rfind(top, 0) == 0)
            found(folder, *entries);
        return entries;
    };
}

void ListingsAhead::found(const std::string& folder, const std::vector<ftp::Entry>& entries)
{
    std::vector<Folder> below;
    for (const ftp::Entry& e : entries)
        if (e.isDir && !e.isLink && e.name != "." && e.name != ".." && isSafeLocalName(e.name))
            below.push_back(
                {folder == "/" ? "/" + e.name : folder + "/" + e.name, Folder::State::Waiting, {}});
    std::lock_guard lock(m_mutex);
    if (m_ended || below.empty())
        return;
    m_folders.insert(m_folders.begin(), std::make_move_iterator(below.begin()),
                     std::make_move_iterator(below.end()));
    // The farthest from the walk go first: the walk lists them itself when it gets there.
    while (m_folders.size() > m_mostWaiting)
        m_folders.pop_back();
    m_changed.notify_all();
}

ListingsAhead::Listing ListingsAhead::take(const std::string& folder, const Lister& listOwn)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_ended)
            return std::nullopt;
        const auto at = find(folder);
        if (at == m_folders.end())
            return std::nullopt;
        m_folders.erase(m_folders.begin(), at);
        Folder& first = m_folders.front();
        if (first.state != Folder::State::Listing) {
            Listing listing; // none while it waited
            listing.swap(first.listing);
            m_folders.pop_front();
            m_changed.notify_all();
            return listing;
        }
        // Another connection lists it: the walk's own takes the next one meanwhile.
        const auto other = claimable();
        if (other == m_folders.end()) {
            m_changed.wait(lock);
            continue;
        }
        other->state = Folder::State::Listing;
        const std::string path = other->path;
        lock.unlock();
        Listing listing = listOwn(path);
        lock.lock();
        store(path, std::move(listing));
    }
}

bool ListingsAhead::next(std::string& folder)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_ended)
            return false;
        const auto at = claimable();
        if (at != m_folders.end()) {
            at->state = Folder::State::Listing;
            folder = at->path;
            return true;
        }
        m_changed.wait(lock);
    }
}

void ListingsAhead::made(const std::string& folder, Listing listing)
{
    std::lock_guard lock(m_mutex);
    store(folder, std::move(listing));
}

void ListingsAhead::end()
{
    std::lock_guard lock(m_mutex);
    m_ended = true;
    m_folders.clear();
    m_changed.notify_all();
}

std::deque<ListingsAhead::Folder>::iterator ListingsAhead::find(const std::string& path)
{
    return std::find_if(m_folders.begin(), m_folders.end(), [&](const Folder& f) { return f.path == path; });
}

std::deque<ListingsAhead::Folder>::iterator ListingsAhead::claimable()
{
    const auto held = std::count_if(m_folders.begin(), m_folders.end(),
                                    [](const Folder& f) { return f.state != Folder::State::Waiting; });
    if (static_cast<std::size_t>(held) >= m_mostHeld)
        return m_folders.end();
    return std::find_if(m_folders.begin(), m_folders.end(),
                        [](const Folder& f) { return f.state == Folder::State::Waiting; });
}

void ListingsAhead::store(const std::string& path, Listing listing)
{
    // A folder the walk passed by, or that went for lack of room, was dropped meanwhile.
    const auto at = find(path);
    if (at != m_folders.end() && at->state == Folder::State::Listing) {
        at->state = Folder::State::Made;
        at->listing = std::move(listing);
    }
    m_changed.notify_all();
}
