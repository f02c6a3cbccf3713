// A remote folder walk against pyftpdlib, whose folder holds links back to itself and to the
// folder above: the walk ends, and every real file is planned once.

#include "ftp/client.h"
#include "session/folderplan.h"

#include "support/ftp_servers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using testing_support::FtpServer;

namespace {

TEST(FolderWalkServer, LinkLoopsEndAndEachFileIsPlannedOnce)
{
    FtpServer server(FtpServer::Kind::Pyftpdlib);
    ASSERT_TRUE(server.start()) << server.error();
    server.makeFolder("top");
    server.makeFolder("top/sub");
    server.makeFolder("top/sub/deeper");
    server.putFile("top/a.txt", "a");
    server.putFile("top/sub/b.txt", "bb");
    server.putFile("top/sub/deeper/c.txt", "ccc");
    std::filesystem::create_directory_symlink(".", server.root() / "top/self");
    std::filesystem::create_directory_symlink("..", server.root() / "top/sub/loop");

    ftp::Options options;
    options.timeout = std::chrono::seconds(10);
    ftp::Client client(options);
    ASSERT_TRUE(client.connect(server.host(), server.port()));
    ASSERT_TRUE(client.login(server.user(), server.password()));
    std::size_t listings = 0;
    const RemoteLister list = [&](const std::string& folder,
                                  ftp::Failure& why) -> std::optional<std::vector<ftp::Entry>> {
        ++listings;
        std::vector<ftp::Entry> entries;
        if (!client.list(folder, entries)) {
            why = client.failure();
            return std::nullopt;
        }
        return entries;
    };
    std::atomic<bool> cancel{false};
    FolderPlan plan;
    ftp::Failure why;
    ASSERT_TRUE(walkRemoteFolder("/top", "/home/u/", list, cancel, {}, plan, why)) << why.text();
    client.quit();

    std::vector<std::string> sources;
    for (const auto& f : plan.files)
        sources.push_back(f.source);
    std::sort(sources.begin(), sources.end());
    EXPECT_EQ(sources, (std::vector<std::string>{"/top/a.txt", "/top/sub/b.txt", "/top/sub/deeper/c.txt"}));
    EXPECT_EQ(plan.folders,
              (std::vector<std::string>{"/home/u/top", "/home/u/top/sub", "/home/u/top/sub/deeper"}));
    std::vector<std::string> notes = plan.notes;
    std::sort(notes.begin(), notes.end());
    EXPECT_EQ(notes,
              (std::vector<std::string>{" > Skipped /top/self: a link back to a folder above it",
                                        " > Skipped /top/sub/loop: a link back to a folder above it"}));
    EXPECT_EQ(plan.knownBytes, 6u);
    EXPECT_LT(listings, 10u);
}

} // namespace
