// The remembered certificates: one entry per host and port, however the host is spelled.

#include "session/knowncertificates.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

TEST(KnownCertificates, OneEntryPerHostWhateverItsSpelling)
{
    const fs::path dir = fs::temp_directory_path() / ("quillon-known-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // An entry written as typed, before host names were normalised.
    std::ofstream(dir / "certificates") << "Old.Example.org 21 0A\n";
    KnownCertificates known((dir / "certificates").string());
    std::string error;
    ASSERT_TRUE(known.remember("Example.COM", 990, "AA", error)) << error;
    ASSERT_TRUE(known.remember("[::1]", 21, "CC", error)) << error;
    struct
    {
        const char* host;
        uint16_t port;
        std::optional<std::string> fingerprint;
    } cases[] = {
        {"example.com", 990, "AA"}, {"EXAMPLE.com.", 990, "AA"},   {"example.com", 21, std::nullopt},
        {"::1", 21, "CC"},          {"old.example.org", 21, "0A"}, {"example.org", 21, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(known.fingerprint(c.host, c.port), c.fingerprint) << c.host << " " << c.port;

    // Trusting again under another spelling replaces the entry rather than adding one.
    ASSERT_TRUE(known.remember("example.com", 990, "BB", error)) << error;
    ASSERT_TRUE(known.remember("old.example.ORG", 21, "0B", error)) << error;
    EXPECT_EQ(known.fingerprint("Example.com", 990), "BB");
    EXPECT_EQ(known.fingerprint("OLD.example.org", 21), "0B");
    std::ifstream in(dir / "certificates");
    int lines = 0;
    for (std::string line; std::getline(in, line);)
        ++lines;
    EXPECT_EQ(lines, 3);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1); // no temporary left
    fs::remove_all(dir);
}

TEST(KnownCertificates, AStoreThatCannotBeReadIsKept)
{
    const fs::path dir = fs::temp_directory_path() / ("quillon-unreadable-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // A link to itself cannot be opened (ELOOP), even by root, as an unreadable file cannot.
    const fs::path store = dir / "certificates";
    fs::create_symlink(store, store);
    KnownCertificates known(store.string());
    std::string error;
    EXPECT_FALSE(known.remember("example.com", 21, "AA", error));
    EXPECT_NE(error.find("cannot be read"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_symlink(store)); // not replaced by a store holding the new entry alone
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1);
    fs::remove_all(dir);
}

} // namespace
