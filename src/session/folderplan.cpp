#include "folderplan.h"

#include "core/localio.h"
#include "wininet.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <string_view>
#include <sys/stat.h>
#include <unordered_set>
#include <utility>

namespace {

constexpr int maxDepth = 64;

const char* const linkAbove = "a link back to a folder above it";
const char* const metAlready = "a folder already met through a link";
const char* const listedLikeAbove = "listed just like a folder above it, so taken for a link back to it";
const char* const tooDeep = "more than 64 folders deep";
const char* const ownFile = "one of this program's temporary files";

std::string childPath(const std::string& folder, const std::string& name)
{
    return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string skipped(const std::string& path, const std::string& why)
{
    return " > Skipped " + path + ": " + why;
}

ftp::Failure cancelled()
{
    return {ftp::Error::Cancelled, "Cancelled"};
}

/// `target` taken from the folder `base` (both absolute), with ".", ".." and doubled slashes
/// resolved the way the server resolves them.
std::string resolved(const std::string& base, const std::string& target)
{
    const std::string joined = !target.empty() && target[0] == '/' ? target : base + "/" + target;
    std::vector<std::string_view> parts;
    std::string_view rest = joined;
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
    }
    std::string out;
    for (auto part : parts)
        out.append("/").append(part);
    return out.empty() ? "/" : out;
}

/// `folder` is `path` itself or a folder above it.
bool holds(const std::string& folder, const std::string& path)
{
    return folder == "/" || path == folder ||
           (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
            path[folder.size()] == '/');
}

uint64_t mix(uint64_t x)
{
    // splitmix64's finaliser.
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

uint64_t hashText(std::string_view text)
{
    uint64_t h = 0xcbf29ce484222325ULL; // FNV-1a
    for (unsigned char c : text)
        h = (h ^ c) * 0x100000001b3ULL;
    return h;
}

/// What a listing shows, in any order: two listings alike in every name, size, time and fact
/// are, in all likelihood, the one folder reached twice.
uint64_t fingerprint(const std::vector<ftp::Entry>& entries)
{
    uint64_t sum = mix(entries.size());
    for (const auto& e : entries) {
        uint64_t h = mix(hashText(e.name) ^ (e.isDir ? 1 : 0) ^ (e.isLink ? 2 : 0));
        h = mix(h ^ e.size.value_or(~0ULL));
        h = mix(h ^ static_cast<uint64_t>(e.modified.value_or(INT64_MIN)));
        h = mix(h ^ hashText(e.unique) ^ (hashText(e.linkTarget) << 1));
        sum += h;
    }
    return sum;
}

void dropDots(std::vector<ftp::Entry>& entries)
{
    std::erase_if(entries, [](const ftp::Entry& e) { return e.name == "." || e.name == ".."; });
}

ftp::Failure systemReason(int error)
{
    return {ftp::Error::Local, std::strerror(error)};
}

void addFile(FolderPlan& plan, PlannedFile file)
{
    if (file.size)
        plan.knownBytes += *file.size;
    plan.files.push_back(std::move(file));
}

/// A remote folder into a local one, depth first.
class RemoteWalk
{
  public:
    RemoteWalk(const RemoteLister& list, const std::atomic<bool>& cancel, const WalkProgress& progress,
               FolderPlan& plan)
        : m_list(list), m_cancel(cancel), m_progress(progress), m_plan(plan)
    {
    }

    bool run(const std::string& source, const std::string& localParent, ftp::Failure& why)
    {
        const std::string name = source.substr(source.rfind('/') + 1);
        if (!isSafeLocalName(name)) {
            why = {ftp::Error::BadArgument, "The folder's name cannot be a local file name"};
            return false;
        }
        // The folder above the top, for a link that leads up to it and for the top's own
        // unique fact, which tells a link to the top before it is listed.
        std::string topUnique;
        if (source != "/") {
            ftp::Failure ignored;
            if (auto entries =
                    m_list(source.substr(0, std::max<std::size_t>(source.rfind('/'), 1)), ignored)) {
                dropDots(*entries);
                for (const auto& e : *entries)
                    if (e.name == name)
                        topUnique = e.unique;
                m_above.push_back({{}, fingerprint(*entries)});
            }
        }
        const Folder top{source, source, topUnique, localParent + name, 0, false, true};
        const bool done = walk(top, &why);
        if (m_cancelled)
            why = cancelled();
        return done && !m_cancelled;
    }

  private:
    struct Folder
    {
        std::string path;   ///< as listed
        std::string real;   ///< where the server keeps it, as far as the links shown tell
        std::string unique; ///< the listing's unique fact for it, if any
        std::string target;
        int depth;
        bool viaLink;            ///< reached through an entry the listing marks as a link
        bool parentTargetExists; ///< the local folder it goes into is there already
    };
    /// A folder above the one being walked.
    struct Above
    {
        std::string unique;
        uint64_t fingerprint;
    };

    void note(std::string line) { m_plan.notes.push_back(std::move(line)); }
    void leaveOut(const std::string& path, bool folder, ftp::Failure why)
    {
        m_plan.leftOut.push_back({path, folder, std::move(why)});
    }

    /// False once cancelled, or when the top folder fails (`why` is set only for the top).
    bool walk(const Folder& folder, ftp::Failure* why)
    {
        if (m_cancel) {
            m_cancelled = true;
            return false;
        }
        ftp::Failure reason;
        auto entries = m_list(folder.path, reason);
        if (!entries) {
            if (why) {
                *why = reason;
                return false;
            }
            // A link may lead to a file: one that cannot be listed is taken as one. Its size and
            // time in the listing are the link's own.
            if (folder.viaLink)
                planFile(folder.path, folder.target, std::nullopt, std::nullopt, folder.parentTargetExists);
            else
                leaveOut(folder.path, true, std::move(reason));
            return true;
        }
        dropDots(*entries);
        const uint64_t print = fingerprint(*entries);
        if (folder.depth > 0 && std::any_of(m_above.begin(), m_above.end(),
                                            [&](const Above& a) { return a.fingerprint == print; })) {
            // The same folder again when a link led here or unique facts name every entry.
            // Without either, it is taken to be one when it holds two entries or more: a lone
            // entry may well be a chain a/a/a made at once, and a loop through a lone entry
            // ends at the depth limit with no files copied over and over.
            const bool unique = std::all_of(entries->begin(), entries->end(),
                                            [](const ftp::Entry& e) { return !e.unique.empty(); });
            if (folder.viaLink || (unique && !entries->empty()) || entries->size() >= 2) {
                note(skipped(folder.path, folder.viaLink || unique ? linkAbove : listedLikeAbove));
                return true;
            }
        }
        bool targetExists = false;
        if (folder.parentTargetExists) {
            struct stat st = {};
            const int error = ::stat(folder.target.c_str(), &st) == 0 ? 0 : errno;
            if (error == 0 && !S_ISDIR(st.st_mode)) {
                if (why) {
                    *why = {ftp::Error::Local, folder.target + " is a file, not a folder"};
                    return false;
                }
                leaveOut(folder.path, true, {ftp::Error::Local, "a local file of that name is in the way"});
                return true;
            }
            targetExists = error != ENOENT; // where it cannot be told, as if it were there
        }

        ++m_listed;
        m_plan.folders.push_back(folder.target);
        m_above.push_back({folder.unique, print});
        m_reals.insert(folder.real);
        if (!folder.unique.empty())
            m_uniques.insert(folder.unique);

        std::vector<ftp::Entry> below;
        for (auto& e : *entries) {
            const std::string path = childPath(folder.path, e.name);
            if (!isSafeLocalName(e.name))
                note(skipped(path, "the name cannot be a local file name"));
            else if (!e.isDir && isOwnTemporaryName(e.name))
                note(skipped(path, ownFile));
            else if (e.isDir || e.isLink)
                below.push_back(std::move(e));
            else
                planFile(path, folder.target + "/" + e.name, e.size, e.modified, targetExists);
        }
        entries.reset();
        if (m_progress)
            m_progress(m_listed, m_plan.files.size());

        for (const auto& e : below)
            if (!enter(folder, e, targetExists))
                return false;
        m_above.pop_back();
        return true;
    }

    /// Walks the folder `e` of `parent` unless it leads where the walk has been.
    bool enter(const Folder& parent, const ftp::Entry& e, bool parentTargetExists)
    {
        Folder child{childPath(parent.path, e.name),
                     e.isLink && !e.linkTarget.empty() ? resolved(parent.real, e.linkTarget)
                                                       : childPath(parent.real, e.name),
                     e.unique,
                     parent.target + "/" + e.name,
                     parent.depth + 1,
                     e.isLink,
                     parentTargetExists};
        const char* why = nullptr;
        if (!e.unique.empty() && m_uniques.count(e.unique))
            why = std::any_of(m_above.begin(), m_above.end(),
                              [&](const Above& a) { return a.unique == e.unique; })
                      ? linkAbove
                      : metAlready;
        else if (e.isLink && !e.linkTarget.empty() && holds(child.real, parent.real))
            why = linkAbove;
        else if (m_reals.count(child.real))
            why = metAlready;
        if (why) {
            note(skipped(child.path, why));
            return true;
        }
        if (child.depth > maxDepth) {
            leaveOut(child.path, true, {ftp::Error::TooLarge, tooDeep});
            return true;
        }
        return walk(child, nullptr);
    }

    void planFile(const std::string& source, const std::string& target, std::optional<uint64_t> size,
                  std::optional<int64_t> modified, bool targetFolderExists)
    {
        PlannedFile file{source, target, size, modified, std::nullopt};
        struct stat st = {};
        if (targetFolderExists && ::lstat(target.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) {
                leaveOut(source, false, {ftp::Error::Local, "a local folder of that name is in the way"});
                return;
            }
            file.existing = ExistingTarget{};
            if (S_ISREG(st.st_mode))
                file.existing = ExistingTarget{static_cast<uint64_t>(st.st_size), st.st_mtim.tv_sec};
        } else if (targetFolderExists && errno != ENOENT) {
            file.existing = ExistingTarget{}; // there may be one; nothing is known of it
        }
        addFile(m_plan, std::move(file));
    }

    const RemoteLister& m_list;
    const std::atomic<bool>& m_cancel;
    const WalkProgress& m_progress;
    FolderPlan& m_plan;
    std::vector<Above> m_above;
    std::unordered_set<std::string> m_reals;
    std::unordered_set<std::string> m_uniques;
    std::size_t m_listed = 0;
    bool m_cancelled = false;
};

/// A local folder into a remote one, depth first, with what the server has where each file goes.
class LocalWalk
{
  public:
    LocalWalk(const RemoteLister& listTarget, const std::atomic<bool>& cancel, const WalkProgress& progress,
              FolderPlan& plan)
        : m_listTarget(listTarget), m_cancel(cancel), m_progress(progress), m_plan(plan)
    {
    }

    bool run(const std::string& source, const std::string& remoteParent, ftp::Failure& why)
    {
        const std::string name = source.substr(source.rfind('/') + 1);
        if (name.empty() || FtpUnsafeName(name)) {
            why = {ftp::Error::BadArgument, "The folder's name cannot be sent to the server"};
            return false;
        }
        struct stat st = {};
        if (::stat(source.c_str(), &st) != 0) {
            why = systemReason(errno);
            return false;
        }
        // Every folder above the top, so that a link up to one of them is known for what it is.
        for (std::string up = source; up != "/";) {
            up = up.substr(0, std::max<std::size_t>(up.rfind('/'), 1));
            if (struct stat above = {}; ::stat(up.c_str(), &above) == 0)
                m_above.emplace_back(above.st_dev, above.st_ino);
        }

        const std::string parent =
            remoteParent.size() > 1 ? remoteParent.substr(0, remoteParent.size() - 1) : "/";
        Target onServer = listed(parent);
        Target top = targetOf(onServer, name, remoteParent + name);
        if (top.state == Target::InTheWay) {
            why = {ftp::Error::Refused, "A file named " + name + " is on the server where the folder goes"};
            return false;
        }
        const bool done = walk(source, remoteParent + name, {st.st_dev, st.st_ino}, 0, top, &why);
        if (m_cancelled)
            why = cancelled();
        return done && !m_cancelled;
    }

  private:
    using Id = std::pair<dev_t, ino_t>;
    /// A remote folder a local one goes into.
    struct Target
    {
        enum State
        {
            Absent,  ///< nothing is there yet, nor below
            Listed,  ///< there, with `entries` sorted by name
            Unknown, ///< there, or may be, and could not be listed: every file may be there
            InTheWay ///< a file has its name
        } state = Absent;
        std::vector<ftp::Entry> entries;

        const ftp::Entry* find(const std::string& name) const
        {
            auto at = std::lower_bound(entries.begin(), entries.end(), name,
                                       [](const ftp::Entry& e, const std::string& n) { return e.name < n; });
            return at != entries.end() && at->name == name ? &*at : nullptr;
        }
    };
    struct Sub
    {
        std::string name;
        Id id;
    };

    void note(std::string line) { m_plan.notes.push_back(std::move(line)); }
    void leaveOut(const std::string& path, bool folder, ftp::Failure why)
    {
        m_plan.leftOut.push_back({path, folder, std::move(why)});
    }

    Target listed(const std::string& folder)
    {
        ftp::Failure reason;
        auto entries = m_listTarget(folder, reason);
        if (!entries) {
            note(" > Could not list " + folder + ": " + reason.text());
            return {Target::Unknown, {}};
        }
        std::sort(entries->begin(), entries->end(),
                  [](const ftp::Entry& a, const ftp::Entry& b) { return a.name < b.name; });
        return {Target::Listed, std::move(*entries)};
    }

    /// The remote folder `path`, named `name` in the folder `parent`.
    Target targetOf(const Target& parent, const std::string& name, const std::string& path)
    {
        if (parent.state != Target::Listed)
            return {parent.state, {}};
        const ftp::Entry* there = parent.find(name);
        if (!there)
            return {Target::Absent, {}};
        if (!there->isDir && !there->isLink)
            return {Target::InTheWay, {}};
        return listed(path);
    }

    bool walk(const std::string& source, const std::string& target, Id id, int depth, const Target& onServer,
              ftp::Failure* why)
    {
        if (m_cancel) {
            m_cancelled = true;
            return false;
        }
        std::vector<std::string> names;
        if (DIR* dir = ::opendir(source.c_str())) {
            while (const dirent* entry = ::readdir(dir))
                if (std::string_view n = entry->d_name; n != "." && n != "..")
                    names.emplace_back(n);
            ::closedir(dir);
        } else {
            if (why) {
                *why = systemReason(errno);
                return false;
            }
            leaveOut(source, true, systemReason(errno));
            return true;
        }
        std::sort(names.begin(), names.end());
        ++m_listed;
        m_plan.folders.push_back(target);
        m_above.push_back(id);
        m_seen.insert(id);

        std::vector<Sub> below;
        for (auto& name : names) {
            const std::string path = childPath(source, name);
            if (FtpUnsafeName(name) || name.find('/') != std::string::npos) {
                note(skipped(path, "the name cannot be sent to the server"));
                continue;
            }
            // Kept partial downloads and their records (server, user, path) are nobody's to send.
            if (isOwnTemporaryName(name)) {
                note(skipped(path, ownFile));
                continue;
            }
            struct stat st = {};
            if (::lstat(path.c_str(), &st) != 0) {
                leaveOut(path, false, systemReason(errno));
                continue;
            }
            if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0) {
                if (errno == ENOENT)
                    note(skipped(path, "a link to nothing"));
                else
                    leaveOut(path, false, systemReason(errno));
                continue;
            }
            if (S_ISDIR(st.st_mode))
                below.push_back({std::move(name), {st.st_dev, st.st_ino}});
            else if (S_ISREG(st.st_mode))
                planFile(path, target + "/" + name, st, onServer);
            else
                note(skipped(path, "not a file or folder"));
        }
        names = {};
        if (m_progress)
            m_progress(m_listed, m_plan.files.size());

        for (const auto& sub : below) {
            const std::string path = childPath(source, sub.name);
            const char* skip = nullptr;
            if (std::find(m_above.begin(), m_above.end(), sub.id) != m_above.end())
                skip = linkAbove;
            else if (m_seen.count(sub.id))
                skip = metAlready;
            if (skip) {
                note(skipped(path, skip));
                continue;
            }
            if (depth + 1 > maxDepth) {
                leaveOut(path, true, {ftp::Error::TooLarge, tooDeep});
                continue;
            }
            const std::string subTarget = target + "/" + sub.name;
            const Target there = targetOf(onServer, sub.name, subTarget);
            if (there.state == Target::InTheWay) {
                leaveOut(path, true, {ftp::Error::Refused, "a file of that name is on the server"});
                continue;
            }
            if (!walk(path, subTarget, sub.id, depth + 1, there, nullptr))
                return false;
        }
        m_above.pop_back();
        return true;
    }

    void planFile(const std::string& source, const std::string& target, const struct stat& st,
                  const Target& onServer)
    {
        PlannedFile file{source, target, static_cast<uint64_t>(st.st_size), st.st_mtim.tv_sec, std::nullopt};
        if (onServer.state == Target::Unknown) {
            file.existing = ExistingTarget{};
        } else if (const ftp::Entry* there = onServer.find(target.substr(target.rfind('/') + 1))) {
            if (there->isDir) {
                leaveOut(source, false, {ftp::Error::Refused, "a folder of that name is on the server"});
                return;
            }
            file.existing = there->isLink ? ExistingTarget{} : ExistingTarget{there->size, there->modified};
        }
        addFile(m_plan, std::move(file));
    }

    struct IdHash
    {
        std::size_t operator()(const Id& id) const { return mix(id.first) ^ id.second; }
    };

    const RemoteLister& m_listTarget;
    const std::atomic<bool>& m_cancel;
    const WalkProgress& m_progress;
    FolderPlan& m_plan;
    std::vector<Id> m_above;
    std::unordered_set<Id, IdHash> m_seen;
    std::size_t m_listed = 0;
    bool m_cancelled = false;
};

} // namespace

bool walkRemoteFolder(const std::string& source, const std::string& localParent, const RemoteLister& list,
                      const std::atomic<bool>& cancel, const WalkProgress& progress, FolderPlan& plan,
                      ftp::Failure& why)
{
    plan = FolderPlan{};
    return RemoteWalk(list, cancel, progress, plan).run(source, localParent, why);
}

bool walkLocalFolder(const std::string& source, const std::string& remoteParent,
                     const RemoteLister& listTarget, const std::atomic<bool>& cancel,
                     const WalkProgress& progress, FolderPlan& plan, ftp::Failure& why)
{
    plan = FolderPlan{};
    return LocalWalk(listTarget, cancel, progress, plan).run(source, remoteParent, why);
}
