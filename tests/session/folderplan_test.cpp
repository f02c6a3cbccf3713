// Walking a folder tree into a plan: remote trees listed from memory the way servers show
// them (links as "name -> target", as MLSD entries with unique facts, or as plain folders),
// and real local trees with links, a pipe and an unreadable folder.

#include "core/localio.h"
#include "session/folderplan.h"
#include "session/listingsahead.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Checks how walkRemoteFolder and walkLocalFolder turn a folder tree into a FolderPlan: folders
// and files to make, notes on what was skipped, and what was left out with its reason.
// MemoryServer plays the remote side. A test fills its maps, its lister() answers the walk from
// them, and `asked` keeps the paths the walk wanted. Local trees are real ones in a temporary
// folder, since links, pipes and permissions matter there. Plans are turned into rows of text, in
// the order the walk made them, and compared whole.
ftp::Entry entry(const std::string& name, bool isDir, std::optional<uint64_t> size = std::nullopt,
                 std::optional<int64_t> time = 1700000000)
{
    ftp::Entry e;
    e.name = name;
    e.isDir = isDir;
    e.size = size;
    e.modified = time;
    return e;
}

// The root already ends in a slash; without its own case "/" and "pub" would give "//pub", which
// matches no key of the maps.
std::string child(const std::string& folder, const std::string& name)
{
    return folder == "/" ? "/" + name : folder + "/" + name;
}

/// How a server shows a link to a folder.
enum class Links
{
    Arrow,  ///< ls: "l" with "name -> target"
    Unique, ///< MLSD following the link, each entry with a unique fact
    Hidden, ///< a plain folder, nothing to tell it by
};

/// A remote tree in memory, listed as a server lists it: a path through a link leads where the
/// link points.
struct MemoryServer
{
    Links style = Links::Arrow;
    // Every folder needs a key here, even an empty one: a path without a key is answered as no
    // such folder.
    std::map<std::string, std::vector<ftp::Entry>> folders;
    std::map<std::string, std::string> links; ///< a link's path, and the path it leads to
    // Holds real paths, as lister() looks them up after following links. `asked` keeps paths as
    // the walk wrote them, links and all.
    std::set<std::string> refused;
    std::vector<std::string> asked;

    void file(const std::string& folder, const std::string& name, uint64_t size)
    {
        // Entries get the same default time, so one folder listed under two paths looks the same
        // both times. The hidden-link cases depend on that.
        folders[folder].push_back(entry(name, false, size));
    }
    void folder(const std::string& parent, const std::string& name)
    {
        folders[parent].push_back(entry(name, true));
        // The bare subscript creates an empty listing for the new folder, so it can be listed
        // before anything is put in it.
        folders[child(parent, name)];
    }
    /// `written` as the link holds it, `real` where it leads.
    void link(const std::string& parent, const std::string& name, const std::string& written,
              const std::string& real)
    {
        // With Arrow the entry is no folder and its size is the length of the link's text, 2 for
        // "..", as ls gives it. The other styles show it as a folder.
        ftp::Entry e = entry(name, style != Links::Arrow, style == Links::Arrow ? written.size() : 0);
        e.isLink = style == Links::Arrow;
        e.linkTarget = e.isLink ? written : "";
        folders[parent].push_back(e);
        // Kept in every style, so a path through the link still leads to the right place when the
        // listing doesn't give the link away.
        links[child(parent, name)] = real;
    }
    /// MLSD: each entry named by where it really is.
    void addUniques()
    {
        if (style != Links::Unique)
            return;
        // Needs the links complete, so it runs after the tree is built. A link gets the fact of
        // the place it leads to: /pub/top/dup and /pub/top/sub both get "u/pub/top/sub", which is
        // how the walk can tell they are one folder.
        for (auto& [path, entries] : folders)
            for (auto& e : entries) {
                const std::string at = child(path, e.name);
                e.unique = "u" + (links.count(at) ? links.at(at) : at);
            }
    }
    std::string resolve(const std::string& path) const
    {
        // Follows one name at a time and swaps in a link's destination as soon as it is reached.
        // /pub/top/dup/loop becomes /pub/top/sub at "dup", then /pub/top/sub/loop, then /pub/top.
        // A destination is not resolved again, so link() must be given a real path free of links.
        std::string at = "/";
        for (std::size_t start = 1; start < path.size();) {
            // The last name has no slash after it; the cap makes it end with the path, and the
            // next start then lies past the end and stops the loop.
            const std::size_t slash = std::min(path.find('/', start), path.size());
            at = child(at, path.substr(start, slash - start));
            if (auto link = links.find(at); link != links.end())
                at = link->second;
            start = slash + 1;
        }
        return at;
    }
    RemoteLister lister()
    {
        return
            [this](const std::string& folder, ftp::Failure& why) -> std::optional<std::vector<ftp::Entry>> {
                // Noted before links are followed and before a refusal, so failed requests count
                // as asked too. The lister points at this object, which must outlive it.
                asked.push_back(folder);
                const std::string real = resolve(folder);
                if (refused.count(real)) {
                    why = {ftp::Error::Refused, "550 Permission denied."};
                    return std::nullopt;
                }
                auto found = folders.find(real);
                if (found == folders.end()) {
                    why = {ftp::Error::Refused, "550 No such folder."};
                    return std::nullopt;
                }
                return found->second;
            };
    }
};

/// "path size" for each planned file, "?" for a size not known.
std::vector<std::string> fileRows(const FolderPlan& plan)
{
    std::vector<std::string> rows;
    // Rows show where a file comes from; its target is checked apart from them.
    for (const auto& f : plan.files)
        rows.push_back(f.source + " " + (f.size ? std::to_string(*f.size) : "?"));
    return rows;
}

/// "folder path: why" or "file path: why" for each thing the walk left out.
std::vector<std::string> leftOutRows(const FolderPlan& plan)
{
    std::vector<std::string> rows;
    for (const auto& l : plan.leftOut)
        rows.push_back((l.folder ? "folder " : "file ") + l.path + ": " + l.why.text());
    return rows;
}

/// The loops every kind of server can show: a link to the folder itself, to its parent, to the
/// top's parent, to a folder beside it, and one that leads out of the tree.
void loopingTree(MemoryServer& s)
{
    s.folder("/pub", "top");
    s.file("/pub", "pub.txt", 1);
    // The files differ in name and size from folder to folder. With hidden links that is what
    // keeps one folder's listing from being taken for another's.
    s.file("/pub/top", "a.txt", 3);
    s.folder("/pub/top", "sub");
    s.file("/pub/top/sub", "b.txt", 4);
    s.link("/pub/top/sub", "loop", "..", "/pub/top");
    s.link("/pub/top", "self", ".", "/pub/top");
    s.link("/pub/top", "up", "/pub", "/pub");
    s.link("/pub/top", "out", "/other", "/other");
    // Added after "sub", which is therefore walked under its own name first; the link is the one
    // that gets skipped.
    s.link("/pub/top", "dup", "sub", "/pub/top/sub");
    s.file("/other", "o.txt", 5);
}

// Used where a link's text or a unique fact proves which folder it is. The other wording is for a
// guess from two listings that look the same.
const std::string above = "a link back to a folder above it";
const std::string likeAbove = "listed just like a folder above it, so taken for a link back to it";

TEST(RemoteWalk, LoopsNamesAndFailuresAsEachServerShowsThem)
{
    // The first path past the limit: the top with 65 times "/self" below it. The 64 before it are
    // still planned, so the plan holds 65 folders with the top.
    const std::string deepSelf = [] {
        std::string p = "/pub/top";
        for (int i = 0; i < 65; ++i)
            p += "/self";
        return p;
    }();
    struct
    {
        const char* id;
        Links style;
        std::function<void(MemoryServer&)> build;
        std::vector<std::string> folders; ///< below the local parent
        std::vector<std::string> files;
        std::vector<std::string> notes;
        std::vector<std::string> leftOut;
    } cases[] = {
        {"arrow-links",
         Links::Arrow,
         loopingTree,
         {"top", "top/sub", "top/out"},
         {"/pub/top/a.txt 3", "/pub/top/sub/b.txt 4", "/pub/top/out/o.txt 5"},
         {" > Skipped /pub/top/sub/loop: " + above, " > Skipped /pub/top/self: " + above,
          " > Skipped /pub/top/up: " + above, " > Skipped /pub/top/dup: a folder already met through a link"},
         {}},
        {"unique-facts",
         Links::Unique,
         loopingTree,
         {"top", "top/sub", "top/out"},
         {"/pub/top/a.txt 3", "/pub/top/sub/b.txt 4", "/pub/top/out/o.txt 5"},
         {" > Skipped /pub/top/sub/loop: " + above, " > Skipped /pub/top/self: " + above,
          " > Skipped /pub/top/up: " + above, " > Skipped /pub/top/dup: a folder already met through a link"},
         {}},
        // Nothing tells a link here: a folder beside is copied twice, a loop ends at the first
        // listing alike to one above.
        {"hidden-links",
         Links::Hidden,
         loopingTree,
         {"top", "top/sub", "top/out", "top/dup"},
         {"/pub/top/a.txt 3", "/pub/top/sub/b.txt 4", "/pub/top/out/o.txt 5", "/pub/top/dup/b.txt 4"},
         {" > Skipped /pub/top/sub/loop: " + likeAbove, " > Skipped /pub/top/self: " + likeAbove,
          " > Skipped /pub/top/up: " + likeAbove, " > Skipped /pub/top/dup/loop: " + likeAbove},
         {}},
        {"depth-limit",
         Links::Hidden,
         [](MemoryServer& s) {
             // The top holds one folder and no files. As the expected chain shows, such a listing
             // is not taken for a copy of the one above, so only the depth limit ends this loop.
             s.folder("/pub", "top");
             s.link("/pub/top", "self", ".", "/pub/top");
         },
         [] {
             std::vector<std::string> chain{"top"};
             for (int i = 0; i < 64; ++i)
                 chain.push_back(chain.back() + "/self");
             return chain;
         }(),
         {},
         {},
         {"folder " + deepSelf + ": more than 64 folders deep"}},
        {"names-and-failures",
         Links::Arrow,
         [](MemoryServer& s) {
             s.folder("/pub", "top");
             // The entries "." and ".." are dropped without a note, unlike the names with control
             // characters below, which are reported as skipped.
             s.folder("/pub/top", ".");
             s.folder("/pub/top", "..");
             s.file("/pub/top", "a.txt", 3);
             s.file("/pub/top", "bad\nname.txt", 1);
             // The literal is split because a hex escape takes in every hex digit that follows:
             // unsplit, the "d" of "dir" would become part of the character's code.
             s.folder("/pub/top", "ctl\x01"
                                  "dir");
             s.folder("/pub/top", "locked");
             s.file("/pub/top/locked", "secret.txt", 1);
             // A folder that can't be listed is left out with the server's words and is not
             // planned, but the walk goes on with the files beside it.
             s.refused.insert("/pub/top/locked");
             // The link's size in the listing, 5, is the length of "a.txt" and not the file's, so
             // its row shows "?". It comes after z.txt because the link is found to be a file only
             // later.
             s.link("/pub/top", "latest", "a.txt", "/pub/top/a.txt");
             s.file("/pub/top", "z.txt", 26);
         },
         {"top"},
         {"/pub/top/a.txt 3", "/pub/top/z.txt 26", "/pub/top/latest ?"},
         {" > Skipped /pub/top/bad\nname.txt: the name cannot be a local file name",
          " > Skipped /pub/top/ctl\x01"
          "dir: the name cannot be a local file name"},
         {"folder /pub/top/locked: 550 Permission denied."}},
        // Our own temporary files, as another run of ours left them on the server (kept
        // downloads and their records, uploads on their way): only names of the exact forms we
        // make, and never a folder.
        {"our-own-files",
         Links::Arrow,
         [](MemoryServer& s) {
             s.folder("/pub", "top");
             // The first three have the exact forms and are skipped. The others differ by a word,
             // by capitals or by another prefix, and are copied like a user's files.
             for (const char* name : {".quillon-0123456789ab.part", ".quillon-0123456789ab.resume",
                                      ".quillon-up-zyxwvutsrqpo.part", ".quillon-notes.part",
                                      ".quillon-0123456789AB.part", ".filezilla-0123456789ab.part"})
                 s.file("/pub/top", name, 2);
             // A folder is walked whatever its name, so the file inside it must be in the plan.
             s.folder("/pub/top", ".quillon-abcdefghijkl.part");
             s.file("/pub/top/.quillon-abcdefghijkl.part", "in.txt", 1);
         },
         {"top", "top/.quillon-abcdefghijkl.part"},
         {"/pub/top/.quillon-notes.part 2", "/pub/top/.quillon-0123456789AB.part 2",
          "/pub/top/.filezilla-0123456789ab.part 2", "/pub/top/.quillon-abcdefghijkl.part/in.txt 1"},
         {" > Skipped /pub/top/.quillon-0123456789ab.part: one of this program's temporary files",
          " > Skipped /pub/top/.quillon-0123456789ab.resume: one of this program's temporary files",
          " > Skipped /pub/top/.quillon-up-zyxwvutsrqpo.part: one of this program's temporary files"},
         {}},
    };
    for (const auto& c : cases) {
        MemoryServer server;
        server.style = c.style;
        c.build(server);
        // Comes after build, since a link's unique fact depends on where the link leads.
        server.addUniques();
        const std::string parent = "/home/u/";
        std::atomic<bool> cancel{false};
        std::vector<std::pair<std::size_t, std::size_t>> progress;
        FolderPlan plan;
        ftp::Failure why;
        ASSERT_TRUE(walkRemoteFolder(
            "/pub/top", parent, server.lister(), cancel,
            [&](std::size_t folders, std::size_t files) { progress.emplace_back(folders, files); }, plan,
            why))
            << c.id << ": " << why.text();

        std::vector<std::string> folders;
        for (const auto& f : plan.folders)
            folders.push_back(f.substr(parent.size()));
        EXPECT_EQ(folders, c.folders) << c.id;
        EXPECT_EQ(fileRows(plan), c.files) << c.id;
        EXPECT_EQ(plan.notes, c.notes) << c.id;
        EXPECT_EQ(leftOutRows(plan), c.leftOut) << c.id;
        // A file of unknown size adds nothing to the total. In the arrow-links case it is 3 + 4 +
        // 5 = 12 bytes.
        uint64_t known = 0;
        for (const auto& f : plan.files) {
            // Each file must land below the parent under its path from the top's name on:
            // /pub/top/a.txt goes to /home/u/top/a.txt.
            EXPECT_EQ(f.target, parent + f.source.substr(std::string("/pub/").size())) << c.id;
            EXPECT_FALSE(f.existing) << c.id << " " << f.source;
            known += f.size.value_or(0);
        }
        EXPECT_EQ(plan.knownBytes, known) << c.id;
        // Progress is told once for each planned folder, and the last call must already count them
        // all.
        ASSERT_EQ(progress.size(), plan.folders.size()) << c.id;
        EXPECT_EQ(progress.back().first, plan.folders.size()) << c.id;
        EXPECT_LE(progress.back().second, plan.files.size()) << c.id; // a link found to be a file comes later

        // The same walk with its folders listed ahead on another connection: the same plan.
        MemoryServer spareServer = server;
        // The copy brought along what the first walk asked. As a separate object it also keeps the
        // spare thread from writing to the list that the walk's own lister fills.
        spareServer.asked.clear();
        ListingsAhead ahead(4, 64);
        std::thread spare([&] {
            const RemoteLister list = spareServer.lister();
            std::string folder;
            ftp::Failure ignored;
            // Plays the spare connection: takes a folder to list, hands the result back, and ends
            // when next() returns false. A failed listing is handed back as well, though its
            // reason is dropped; the plan must still carry the server's words, as the comparison
            // of what was left out shows.
            while (ahead.next(folder))
                ahead.made(folder, list(folder, ignored));
        });
        const RemoteLister own = server.lister();
        FolderPlan planAhead;
        const bool walkedAhead = walkRemoteFolder("/pub/top", parent,
                                                  ahead.walkLister("/pub/top", own,
                                                                   [&](const std::string& folder) {
                                                                       ftp::Failure ignored;
                                                                       return own(folder, ignored);
                                                                   }),
                                                  cancel, {}, planAhead, why);
        // Lets the spare thread's next() return false. Without it the join below could wait
        // forever.
        ahead.end();
        spare.join();
        // Checked only after the join: a failed ASSERT leaves the function, and destroying a
        // thread that is still joinable ends the whole program.
        ASSERT_TRUE(walkedAhead) << c.id << ": " << why.text();
        EXPECT_EQ(planAhead.folders, plan.folders) << c.id;
        EXPECT_EQ(fileRows(planAhead), fileRows(plan)) << c.id;
        EXPECT_EQ(planAhead.notes, plan.notes) << c.id;
        EXPECT_EQ(leftOutRows(planAhead), leftOutRows(plan)) << c.id;
        // Nothing above the top is listed ahead.
        for (const std::string& folder : spareServer.asked)
            EXPECT_EQ(folder.rfind("/pub/top/", 0), 0u) << c.id << " " << folder;
    }
}

TEST(RemoteWalk, StopsWhenCancelledOrTheTopCannotBeListed)
{
    MemoryServer server;
    loopingTree(server);
    // The same refusal that only leaves out a folder further down makes the whole walk fail at the
    // top, as there is nothing to plan without it.
    server.refused.insert("/pub/top");
    std::atomic<bool> cancel{false};
    FolderPlan plan;
    ftp::Failure why;
    EXPECT_FALSE(walkRemoteFolder("/pub/top", "/tmp/", server.lister(), cancel, {}, plan, why));
    EXPECT_EQ(why.text(), "550 Permission denied.");
    EXPECT_EQ(why.code, ftp::Error::Refused);
    EXPECT_TRUE(plan.folders.empty());

    server.refused.clear();
    why = {};
    // The first progress call sets the flag, after the top has been planned. The walk must stop
    // before another folder is added, which leaves exactly one.
    EXPECT_FALSE(walkRemoteFolder(
        "/pub/top", "/tmp/", server.lister(), cancel, [&](std::size_t, std::size_t) { cancel = true; }, plan,
        why));
    EXPECT_EQ(why.text(), "Cancelled");
    EXPECT_EQ(why.code, ftp::Error::Cancelled);
    EXPECT_EQ(plan.folders.size(), 1u);
}

/// A fresh folder under the system's temporary folder, removed with all it holds.
class TemporaryFolder
{
  public:
    TemporaryFolder()
    {
        // mkdtemp writes the name it chose over the six X's, so it needs a string of its own that
        // it can change.
        std::string name = (fs::temp_directory_path() / "quillon-walk-XXXXXX").string();
        m_path = ::mkdtemp(name.data());
    }
    ~TemporaryFolder()
    {
        // The form with an error code doesn't throw, which a destructor must not do.
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    const fs::path& path() const { return m_path; }

  private:
    fs::path m_path;
};

void writeFile(const fs::path& path, std::size_t size, int64_t time = 0)
{
    // The unnamed stream is closed before the time is set; a write after that would move the time
    // to now. A time of 0 leaves the file with the time of its writing.
    std::ofstream(path) << std::string(size, 'x');
    if (time) {
        const timespec times[2] = {{time, 0}, {time, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
}

TEST(RemoteWalk, LooksAtTheLocalFilesInTheWay)
{
    TemporaryFolder local;
    fs::create_directory(local.path() / "top");
    writeFile(local.path() / "top/a.txt", 10, 1000);
    // A folder where a file should go, and below it a file where a folder should go. Neither is
    // replaced: both go to what the plan leaves out.
    fs::create_directory(local.path() / "top/d.txt");
    fs::create_symlink("a.txt", local.path() / "top/link.txt");
    writeFile(local.path() / "top/sub", 1);

    MemoryServer server;
    server.folder("/pub", "top");
    for (const char* name : {"a.txt", "d.txt", "link.txt", "fresh.txt"})
        server.file("/pub/top", name, 3);
    server.folder("/pub/top", "new");
    server.file("/pub/top/new", "n.txt", 3);
    server.folder("/pub/top", "sub");
    server.file("/pub/top/sub", "s.txt", 3);

    const std::string parent = local.path().string() + "/";
    std::atomic<bool> cancel{false};
    FolderPlan plan;
    ftp::Failure why;
    ASSERT_TRUE(walkRemoteFolder("/pub/top", parent, server.lister(), cancel, {}, plan, why)) << why.text();
    std::map<std::string, std::optional<ExistingTarget>> existing;
    for (const auto& f : plan.files)
        existing[f.source] = f.existing;
    // Checked before the lookups by name, because operator[] would add an empty entry for a file
    // missing from the plan and hide that it is missing.
    ASSERT_EQ(existing.size(), 4u);
    ASSERT_TRUE(existing["/pub/top/a.txt"]);
    EXPECT_EQ(existing["/pub/top/a.txt"]->size, 10u);
    EXPECT_EQ(existing["/pub/top/a.txt"]->modified, 1000);
    ASSERT_TRUE(existing["/pub/top/link.txt"]); // a link is replaced, not written through: nothing known
    EXPECT_FALSE(existing["/pub/top/link.txt"]->size);
    EXPECT_FALSE(existing["/pub/top/fresh.txt"]);
    EXPECT_FALSE(existing["/pub/top/new/n.txt"]);
    EXPECT_TRUE(plan.notes.empty());
    EXPECT_EQ(leftOutRows(plan),
              (std::vector<std::string>{"file /pub/top/d.txt: a local folder of that name is in the way",
                                        "folder /pub/top/sub: a local file of that name is in the way"}));

    // Now a file stands where the top folder itself should go. That leaves nowhere to put
    // anything, so the walk fails as a whole instead of leaving out one folder.
    fs::remove_all(local.path() / "top");
    writeFile(local.path() / "top", 1);
    EXPECT_FALSE(walkRemoteFolder("/pub/top", parent, server.lister(), cancel, {}, plan, why));
    EXPECT_EQ(why.text(), parent + "top is a file, not a folder");
    EXPECT_EQ(why.code, ftp::Error::Local);
}

/// The remote target of an upload, in memory.
MemoryServer targetServer()
{
    MemoryServer server;
    // Only the parent exists, and it is empty, so an upload finds nothing in its way unless a test
    // adds it.
    server.folders["/srv"];
    return server;
}

TEST(LocalWalk, FollowsLinksOnceAndSkipsWhatCannotTravel)
{
    TemporaryFolder tmp;
    const fs::path top = tmp.path() / "top";
    fs::create_directories(top / "sub");
    fs::create_directories(tmp.path() / "other");
    writeFile(top / "a.txt", 5);
    writeFile(top / "sub/b.txt", 6);
    writeFile(tmp.path() / "other/o.txt", 7);
    writeFile(top / "bad\rname", 1);
    // Relative links are read from the folder that holds them: ".." in sub and "." in top both
    // lead to top. "up" leads to the root, which lies above top as well.
    fs::create_directory_symlink("..", top / "sub/loop");
    fs::create_directory_symlink(".", top / "self");
    fs::create_directory_symlink("/", top / "up");
    fs::create_directory_symlink("sub", top / "twin");
    fs::create_directory_symlink(tmp.path() / "other", top / "outside");
    fs::create_symlink(top / "missing", top / "dangling");
    // A pipe is neither file nor folder. Opened for reading, it could hold the walk up until
    // something wrote to it.
    ASSERT_EQ(::mkfifo((top / "fifo").c_str(), 0600), 0);
    fs::create_directory(top / "locked");
    writeFile(top / "locked/l.txt", 1);
    fs::permissions(top / "locked", fs::perms::none);
    // Root reads any folder.
    const bool lockedReadable = ::geteuid() == 0;

    MemoryServer server = targetServer();
    std::atomic<bool> cancel{false};
    std::size_t progressCalls = 0;
    FolderPlan plan;
    ftp::Failure why;
    const bool walked = walkLocalFolder(
        top.string(), "/srv/", server.lister(), cancel, [&](std::size_t, std::size_t) { ++progressCalls; },
        plan, why);
    // Given back before any check can end the test; otherwise the folder could not be emptied and
    // the temporary tree would stay behind.
    fs::permissions(top / "locked", fs::perms::owner_all);
    ASSERT_TRUE(walked) << why.text();

    const std::string t = top.string();
    std::vector<std::string> folders{"/srv/top"};
    // The rows are in the order of names, so "locked" comes before "outside" and "sub". It is
    // planned only when the user running the test can read it.
    if (lockedReadable)
        folders.emplace_back("/srv/top/locked");
    folders.insert(folders.end(), {"/srv/top/outside", "/srv/top/sub"});
    EXPECT_EQ(plan.folders, folders);
    std::vector<std::string> files{t + "/a.txt 5"};
    if (lockedReadable)
        files.push_back(t + "/locked/l.txt 1");
    files.insert(files.end(), {t + "/outside/o.txt 7", t + "/sub/b.txt 6"});
    EXPECT_EQ(fileRows(plan), files);
    std::vector<std::string> notes{" > Skipped " + t + "/bad\rname: the name cannot be sent to the server",
                                   " > Skipped " + t + "/dangling: a link to nothing",
                                   " > Skipped " + t + "/fifo: not a file or folder"};
    // The note on sub/loop stands between "self" and "twin", because the walk goes into sub when
    // its name comes up and not after the rest of the top.
    notes.insert(notes.end(),
                 {" > Skipped " + t + "/self: " + above, " > Skipped " + t + "/sub/loop: " + above,
                  " > Skipped " + t + "/twin: a folder already met through a link",
                  " > Skipped " + t + "/up: " + above});
    EXPECT_EQ(plan.notes, notes);
    EXPECT_EQ(leftOutRows(plan),
              lockedReadable ? std::vector<std::string>{}
                             : std::vector<std::string>{"folder " + t + "/locked: Permission denied"});
    EXPECT_EQ(progressCalls, plan.folders.size());
    // 5 + 7 + 6 bytes from a.txt, o.txt and b.txt make 18; the one byte in the locked folder makes
    // 19 when it can be read.
    EXPECT_EQ(plan.knownBytes, lockedReadable ? 19u : 18u);
    for (const auto& f : plan.files)
        EXPECT_EQ(f.target, "/srv/top" + f.source.substr(t.size()));
    // Nothing of the top is on the server, so nothing below it was listed.
    EXPECT_EQ(server.asked, std::vector<std::string>{"/srv"});
}

// A folder upload never sends what this program keeps for itself: a broken download kept to
// go on from later, its record (server, user and path), an upload's temporary file. A user's
// file that merely looks alike goes.
TEST(LocalWalk, LeavesOurOwnTemporaryFilesBehind)
{
    TemporaryFolder tmp;
    const fs::path top = tmp.path() / "top";
    fs::create_directories(top / "sub");
    writeFile(top / "a.txt", 1);
    writeFile(top / ".quillon-notes.part", 2);
    DownloadFile kept;
    ASSERT_TRUE(kept.create((top / "sub").string() + "/"));
    ASSERT_TRUE(kept.write("abc", 3));
    // Keeping the download leaves two files in sub, the part and its record. With the upload's
    // file in the top, that makes the three counted below.
    ASSERT_TRUE(kept.keep({"example.org 21", "me", "/pub/big.iso", 9, ""}));
    const std::string upload = uploadTemporaryName();
    writeFile(top / upload, 4);
    std::vector<std::string> ours;
    // The names are made up at run time, so they are gathered from the disk. The file that only
    // looks alike is taken out by name, as it has to be sent.
    for (const auto& e : fs::recursive_directory_iterator(top))
        if (const std::string name = e.path().filename().string();
            name.rfind(TemporaryPrefix, 0) == 0 && name != ".quillon-notes.part")
            ours.push_back(e.path().string());
    // A directory iterator gives no fixed order. Both this list and the plan's notes are sorted
    // before they are compared.
    std::sort(ours.begin(), ours.end());
    ASSERT_EQ(ours.size(), 3u); // the kept part, its record and the upload's

    MemoryServer server = targetServer();
    std::atomic<bool> cancel{false};
    FolderPlan plan;
    ftp::Failure why;
    ASSERT_TRUE(walkLocalFolder(top.string(), "/srv/", server.lister(), cancel, {}, plan, why)) << why.text();
    const std::string t = top.string();
    EXPECT_EQ(fileRows(plan), (std::vector<std::string>{t + "/.quillon-notes.part 2", t + "/a.txt 1"}));
    std::vector<std::string> notes = ours;
    for (std::string& note : notes)
        note = " > Skipped " + note + ": one of this program's temporary files";
    std::vector<std::string> noted = plan.notes;
    std::sort(noted.begin(), noted.end());
    EXPECT_EQ(noted, notes);
    EXPECT_TRUE(plan.leftOut.empty());
}

TEST(LocalWalk, ListsOnlyTheTargetFoldersThatExist)
{
    TemporaryFolder tmp;
    const fs::path top = tmp.path() / "top";
    for (const char* folder : {"sub", "new", "clash", "shut"})
        fs::create_directories(top / folder);
    for (const char* file :
         {"a.txt", "b.txt", "x.txt", "sub/c.txt", "new/d.txt", "clash/e.txt", "shut/f.txt"})
        writeFile(top / file, 2);

    MemoryServer server = targetServer();
    // What stands on the server against the local tree: a file with a known size and time, a link,
    // a folder in place of the file x.txt, a file in place of the folder clash, and a folder that
    // refuses to be listed. The folder "new" isn't there at all.
    server.folder("/srv", "top");
    server.file("/srv/top", "a.txt", 3);
    server.folders["/srv/top"].back().modified = 1000;
    // Marked as a link on the next line, so the 9 bytes listed are not the size of the file behind
    // it.
    server.folders["/srv/top"].push_back(entry("b.txt", false, 9));
    server.folders["/srv/top"].back().isLink = true;
    server.folder("/srv/top", "x.txt");
    server.folder("/srv/top", "sub");
    server.file("/srv/top/sub", "c.txt", 7);
    server.file("/srv/top", "clash", 1);
    server.folder("/srv/top", "shut");
    server.refused.insert("/srv/top/shut");

    std::atomic<bool> cancel{false};
    FolderPlan plan;
    ftp::Failure why;
    ASSERT_TRUE(walkLocalFolder(top.string(), "/srv/", server.lister(), cancel, {}, plan, why)) << why.text();
    std::map<std::string, std::optional<ExistingTarget>> existing;
    for (const auto& f : plan.files)
        existing[f.target] = f.existing;
    // The five are a.txt, b.txt, sub/c.txt, new/d.txt and shut/f.txt. x.txt and everything in
    // clash were left out. The count comes first because the lookups below would add missing keys.
    EXPECT_EQ(existing.size(), 5u);
    ASSERT_TRUE(existing["/srv/top/a.txt"]);
    EXPECT_EQ(existing["/srv/top/a.txt"]->size, 3u);
    EXPECT_EQ(existing["/srv/top/a.txt"]->modified, 1000);
    ASSERT_TRUE(existing["/srv/top/b.txt"]); // a link's size is its own: nothing known
    EXPECT_FALSE(existing["/srv/top/b.txt"]->size);
    ASSERT_TRUE(existing["/srv/top/sub/c.txt"]);
    EXPECT_EQ(existing["/srv/top/sub/c.txt"]->size, 7u);
    EXPECT_FALSE(existing["/srv/top/new/d.txt"]);
    ASSERT_TRUE(existing["/srv/top/shut/f.txt"]); // may be there
    EXPECT_FALSE(existing["/srv/top/shut/f.txt"]->size);
    const std::string t = top.string();
    // A target folder that refuses its listing costs only a note. Its file is still planned,
    // marked as perhaps already there with no facts known.
    EXPECT_EQ(plan.notes,
              std::vector<std::string>{" > Could not list /srv/top/shut: 550 Permission denied."});
    EXPECT_EQ(leftOutRows(plan),
              (std::vector<std::string>{"file " + t + "/x.txt: a folder of that name is on the server",
                                        "folder " + t + "/clash: a file of that name is on the server"}));
    // The listing of /srv/top already shows that "new" is missing and "clash" is a file, so
    // neither is asked for.
    EXPECT_EQ(server.asked, (std::vector<std::string>{"/srv", "/srv/top", "/srv/top/shut", "/srv/top/sub"}));

    cancel = true;
    EXPECT_FALSE(walkLocalFolder(top.string(), "/srv/", server.lister(), cancel, {}, plan, why));
    EXPECT_EQ(why.text(), "Cancelled");
    EXPECT_EQ(why.code, ftp::Error::Cancelled);
    // The plan still held the five files of the walk before, so a cancelled walk must also clear
    // what it was given.
    EXPECT_TRUE(plan.files.empty());
}

} // namespace
