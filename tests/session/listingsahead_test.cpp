// Listings made ahead of a walk: handed out in the walk's order, taken by the walk, dropped
// when the walk passes them by, and never more at once than allowed.

#include "session/listingsahead.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

ftp::Entry entry(const std::string& name, bool isDir, bool isLink = false)
{
    ftp::Entry e;
    e.name = name;
    e.isDir = isDir;
    e.isLink = isLink;
    return e;
}

std::vector<ftp::Entry> listingOf(const std::string& name)
{
    return {entry(name, false)};
}

/// The walk's own connection, which must not be asked while nothing is under way elsewhere.
struct OwnConnection
{
    std::vector<std::string> asked;
    ListingsAhead::Lister lister()
    {
        return [this](const std::string& folder) -> ListingsAhead::Listing {
            asked.push_back(folder);
            return listingOf(folder);
        };
    }
};

TEST(ListingsAhead, HandsOutTheWalksFoldersInItsOrderAndDropsThoseItPasses)
{
    ListingsAhead ahead(4, 64);
    OwnConnection own;
    // Subfolders only: no files, no links (they may be files), no dots, no names that cannot
    // be local files.
    ahead.found("/t", {entry("a", true), entry("f", false), entry("b", true), entry("l", true, true),
                       entry("..", true), entry("bad\nname", true), entry("c", true)});
    std::string first, second;
    ASSERT_TRUE(ahead.next(first));
    ASSERT_TRUE(ahead.next(second));
    EXPECT_EQ(first, "/t/a");
    EXPECT_EQ(second, "/t/b");
    ahead.made("/t/a", listingOf("made ahead"));
    ahead.made("/t/b", std::nullopt); // failed: the walk lists it itself

    const ListingsAhead::Listing a = ahead.take("/t/a", own.lister());
    ASSERT_TRUE(a);
    EXPECT_EQ(a->front().name, "made ahead");
    // A subfolder goes before the folders found earlier, as the walk goes depth first.
    ahead.found("/t/a", {entry("x", true)});
    std::string third;
    ASSERT_TRUE(ahead.next(third));
    EXPECT_EQ(third, "/t/a/x");
    ahead.made("/t/a/x", listingOf("x"));
    // The walk passed /t/a/x by (a loop, say): asking for /t/b drops it.
    EXPECT_FALSE(ahead.take("/t/b", own.lister()));
    EXPECT_FALSE(ahead.take("/t/a/x", own.lister()));
    // Waiting still: the walk lists it itself, and no other connection does.
    EXPECT_FALSE(ahead.take("/t/c", own.lister()));
    // Not found ahead (a link, the folder above the top).
    EXPECT_FALSE(ahead.take("/t/l", own.lister()));
    EXPECT_TRUE(own.asked.empty());

    ahead.found("/t/c", {entry("y", true)});
    ahead.end();
    std::string none;
    EXPECT_FALSE(ahead.next(none));
    EXPECT_FALSE(ahead.take("/t/c/y", own.lister()));
}

// While another connection lists the folder the walk wants, the walk's own lists the next one
// waiting; no more listings are held than allowed, and what does not fit waits for the walk.
TEST(ListingsAhead, TheWalksConnectionWorksWhileItWaitsWithinTheBounds)
{
    ListingsAhead ahead(2, 3);
    ahead.found("/", {entry("a", true), entry("b", true), entry("c", true), entry("d", true)});
    std::string first;
    ASSERT_TRUE(ahead.next(first));
    EXPECT_EQ(first, "/a");
    // The other connection's listing of /a comes while the walk's own lists /b.
    std::vector<std::string> asked;
    const ListingsAhead::Listing a =
        ahead.take("/a", [&](const std::string& folder) -> ListingsAhead::Listing {
            asked.push_back(folder);
            ahead.made("/a", listingOf("a"));
            return listingOf(folder);
        });
    ASSERT_TRUE(a);
    EXPECT_EQ(a->front().name, "a");
    EXPECT_EQ(asked, std::vector<std::string>{"/b"});
    const ListingsAhead::Listing b = ahead.take("/b", OwnConnection().lister());
    ASSERT_TRUE(b);
    EXPECT_EQ(b->front().name, "/b");
    std::string next;
    ASSERT_TRUE(ahead.next(next));
    EXPECT_EQ(next, "/c");
    ahead.end();
    // /d did not fit in the three waiting.
    EXPECT_FALSE(ahead.take("/d", OwnConnection().lister()));

    // One listing held at most: while /a is under way, the walk waits for it and lists nothing.
    ListingsAhead one(1, 8);
    one.found("/", {entry("a", true), entry("b", true)});
    ASSERT_TRUE(one.next(first));
    OwnConnection own;
    std::thread other([&] { one.made("/a", listingOf("a")); });
    const ListingsAhead::Listing waited = one.take("/a", own.lister());
    other.join();
    ASSERT_TRUE(waited);
    EXPECT_EQ(waited->front().name, "a");
    EXPECT_TRUE(own.asked.empty());
}

} // namespace
