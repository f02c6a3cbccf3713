/*
 * Tests how site profiles reach the disk, from the bottom up: an ini reader and writer, the
 * sealing of passwords, then the save and load that join the two. The fixture tests work in a
 * fresh folder and often compare raw file contents, since line ends and the absence of a plain
 * password matter as much as the values read back. The key source is an argument, so a test can
 * supply the right key, a different one or none. A refused write must leave an existing file as it
 * was.
 */
#include "core/inifile.h"
#include "core/passwordprotect.h"
#include "core/profiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, not as an error.
std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

void writeFile(const fs::path& p, const std::string& text)
{
    // Replaces any old content; the temporary stream is closed, and so flushed, before the
    // function returns.
    std::ofstream(p, std::ios::binary) << text;
}

// Gives each test a folder of its own. It goes by two aliases, IniFile and Profiles, because
// TEST_F names the suite after the class it is given.
class TempFolder : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("quillon-sites-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A crashed run may have left a folder under the same process number; its files would
        // upset the tests that count or list entries.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    fs::path dir;
};

/// A fixed key, as a key store that always has one.
class FixedKey final : public ProfileKeys
{
  public:
    explicit FixedKey(std::string k) : m_key(std::move(k)) {}
    // The flag is ignored. An empty m_key stands for having no key: error is set and nothing is
    // returned.
    std::optional<std::string> key(bool, std::string& error) override
    {
        if (m_key.empty())
            error = "no key";
        return m_key.empty() ? std::nullopt : std::optional<std::string>(m_key);
    }

  private:
    std::string m_key;
};

using IniFile = TempFolder;
using Profiles = TempFolder;

TEST_F(IniFile, CreatesMatchesWithoutCaseAndKeepsOtherLines)
{
    std::string error;
    ASSERT_TRUE(WritePrivateProfileStringA("PROFIL", "sname", "home", path("a.ftp"), error)) << error;
    ASSERT_TRUE(WritePrivateProfileStringA("PROFIL", "adresa", "ftp.example.org", path("a.ftp"), error));
    // The first write creates both file and section; the second adds its key to that section.
    EXPECT_EQ(readFile(dir / "a.ftp"), "[PROFIL]\nsname=home\nadresa=ftp.example.org\n");
    struct stat info
    {
    };
    ASSERT_EQ(::stat(path("a.ftp").c_str(), &info), 0);
    // Access for the owner alone, as a profile can hold a password.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    writeFile(dir / "b.ftp", "; a comment\r\n[other]\r\nkey=1\r\n[Profil]\r\nSNAME = old \r\nextra=kept\r\n");
    ASSERT_TRUE(WritePrivateProfileStringA("PROFIL", "sname", "new", path("b.ftp"), error));
    ASSERT_TRUE(WritePrivateProfileStringA("PROFIL", "port", "21", path("b.ftp"), error));
    // The section is found in any case and keeps its own spelling, while the replaced line takes
    // the caller's key and loses the spaces around its value. The new port line goes at the
    // section's end, with the file's CRLF.
    EXPECT_EQ(readFile(dir / "b.ftp"),
              "; a comment\r\n[other]\r\nkey=1\r\n[Profil]\r\nsname=new\r\nextra=kept\r\nport=21\r\n");
    EXPECT_EQ(GetPrivateProfileStringA("profil", "Sname", "", path("b.ftp")), "new");
    EXPECT_EQ(GetPrivateProfileStringA("OTHER", "KEY", "", path("b.ftp")), "1");
    EXPECT_EQ(GetPrivateProfileStringA("PROFIL", "missing", "dflt", path("b.ftp")), "dflt");
    EXPECT_EQ(GetPrivateProfileStringA("PROFIL", "sname", "", path("missing.ftp")), "");
}

TEST_F(IniFile, ValuesAreCutOnReadingAndBadFilesReadEmpty)
{
    std::string error;
    ASSERT_TRUE(WritePrivateProfileStringA("PROFIL", "sname", std::string(60, 's'), path("long.ftp"), error));
    // The last argument caps the length of the value returned.
    EXPECT_EQ(GetPrivateProfileStringA("PROFIL", "sname", "", path("long.ftp"), 49), std::string(49, 's'));
    // The length is spelled out because the literal begins with a NUL; without it the string would
    // be empty.
    writeFile(dir / "binary.ftp", std::string("\x00\xff\x01[PROFIL\n=\x00=\n\x00", 16));
    EXPECT_EQ(GetPrivateProfileStringA("PROFIL", "sname", "", path("binary.ftp")), "");
    fs::create_directory(dir / "folder.ftp");
    EXPECT_EQ(GetPrivateProfileStringA("PROFIL", "sname", "", path("folder.ftp")), "");
    // With a folder where the file should be, reading falls back to the default, but writing must
    // fail and say why.
    EXPECT_FALSE(WritePrivateProfileStringA("PROFIL", "sname", "x", path("folder.ftp"), error));
    EXPECT_FALSE(error.empty());
    // A line break would put the rest of the value on a line of its own, where it could pass for
    // another key.
    EXPECT_FALSE(WritePrivateProfileStringA("PROFIL", "sname", "a\nb", path("x.ftp"), error));
}

// Inode numbers tell replacing from overwriting: a new file written beside the old one exists at
// the same time and so has a different number, while writing in place would keep it.
TEST_F(IniFile, WritesReplaceTheFileInOneStep)
{
    std::string error;
    ASSERT_TRUE(WritePrivateProfileStringA("PROFIL", "sname", "one", path("a.ftp"), error));
    struct stat first
    {
    }, second{};
    ::stat(path("a.ftp").c_str(), &first);
    ASSERT_TRUE(WritePrivateProfileStringA("PROFIL", "sname", "two", path("a.ftp"), error));
    ::stat(path("a.ftp").c_str(), &second);
    // A new file took the old one's place: the old one was never written in place, so a crash
    // in the middle leaves it whole. No temporary file stays behind.
    EXPECT_NE(first.st_ino, second.st_ino);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1);
}

TEST(PasswordProtection, RoundTripTamperingAndPlainValues)
{
    const std::string key = newProfileKey(), other = newProfileKey();
    ASSERT_EQ(key.size(), ProfileKeySize);
    auto sealed = protectPassword("s3cret pass\xc3\xa9", key);
    ASSERT_TRUE(sealed);
    EXPECT_TRUE(isProtected(*sealed));
    EXPECT_EQ(sealed->find("s3cret"), std::string::npos);
    EXPECT_NE(*protectPassword("s3cret pass\xc3\xa9", key), *sealed); // a fresh nonce each time
    EXPECT_EQ(unprotectPassword(*sealed, key), "s3cret pass\xc3\xa9");
    EXPECT_FALSE(unprotectPassword(*sealed, other));

    std::string tampered = *sealed;
    // The fifth character from the end lies before the last base64 group of four, so the change
    // hits data rather than padding. The swap between A and B makes sure the character really
    // differs.
    char& c = tampered[tampered.size() - 5];
    c = c == 'A' ? 'B' : 'A';
    EXPECT_FALSE(unprotectPassword(tampered, key));
    // Nothing after the prefix, characters outside base64, three decoded bytes and bare padding:
    // each must give no value, which a caller can tell from an empty password.
    for (const std::string& bad :
         {std::string(ProtectedPrefix), std::string(ProtectedPrefix) + "not base64!",
          std::string(ProtectedPrefix) + "AAAA", std::string(ProtectedPrefix) + "===="})
        EXPECT_FALSE(unprotectPassword(bad, key)) << bad;
    EXPECT_FALSE(isProtected("plain password"));
    // A key of the wrong length is refused instead of being padded or cut.
    EXPECT_FALSE(protectPassword("x", "short key"));
}

TEST_F(Profiles, SaveAndLoad)
{
    FixedKey keys(newProfileKey());
    std::string error;
    const std::string folder = dir.string() + "/";
    std::string problem;
    // In order: sname, adresa, ID, pass, port. The file is named after the first.
    SiteProfile p{"home", "ftp.example.org", "me", "secret", ""};
    // The second argument says whether the password is to be stored.
    ASSERT_TRUE(SaveProfile(p, true, folder, keys, error)) << error;
    const std::string text = readFile(dir / "home.ftp");
    EXPECT_EQ(text.find("secret"), std::string::npos);
    EXPECT_NE(text.find("pass=" + std::string(ProtectedPrefix)), std::string::npos);
    // An empty field still gets its line.
    EXPECT_NE(text.find("port=\n"), std::string::npos);
    SiteProfile back = LoadProfile("home.ftp", folder, keys, problem);
    EXPECT_EQ(back.sname, "home");
    EXPECT_EQ(back.adresa, "ftp.example.org");
    EXPECT_EQ(back.ID, "me");
    EXPECT_EQ(back.pass, "secret");
    EXPECT_EQ(back.port, "");

    // Not saved, or nothing to save: an empty "pass".
    ASSERT_TRUE(SaveProfile({"nopass", "h", "u", "secret", "21"}, false, folder, keys, error));
    ASSERT_TRUE(SaveProfile({"empty", "h", "u", "", "21"}, true, folder, keys, error));
    EXPECT_NE(readFile(dir / "nopass.ftp").find("pass=\n"), std::string::npos);
    EXPECT_EQ(LoadProfile("empty.ftp", folder, keys, problem).pass, "");

    // Plain passwords from before protection read as they stand; a broken sealed one is empty.
    writeFile(dir / "plain.ftp", "[PROFIL]\r\nsname=plain\r\npass=hunter2\r\n");
    EXPECT_EQ(LoadProfile("plain.ftp", folder, keys, problem).pass, "hunter2");
    writeFile(dir / "broken.ftp", std::string("[PROFIL]\npass=") + ProtectedPrefix + "AAAAAAAA\n");
    // The loads so far must not have reported anything, so the message checked next comes from the
    // broken file.
    EXPECT_EQ(problem, "");
    EXPECT_EQ(LoadProfile("broken.ftp", folder, keys, problem).pass, "");
    EXPECT_EQ(problem, "none of the keys at hand opens it");
    FixedKey otherKey(newProfileKey());
    // The wrong key costs the password alone and gives the same message as damaged data.
    EXPECT_EQ(LoadProfile("home.ftp", folder, otherKey, problem).pass, "");
    EXPECT_EQ(problem, "none of the keys at hand opens it");

    // Long values come back cut: 49 characters, 74 for the address.
    ASSERT_TRUE(
        SaveProfile({std::string(60, 'n'), std::string(80, 'a'), "u", "", ""}, false, folder, keys, error));
    // The file carries all 60 characters in its name, but sname comes back with 49, so the two no
    // longer match.
    SiteProfile cut = LoadProfile(std::string(60, 'n') + ".ftp", folder, keys, problem);
    EXPECT_EQ(cut.sname, std::string(49, 'n'));
    EXPECT_EQ(cut.adresa, std::string(74, 'a'));

    // The list is expected in alphabetical order, with the extension kept.
    EXPECT_EQ(listProfileFiles(folder),
              (std::vector<std::string>{"broken.ftp", "empty.ftp", "home.ftp", std::string(60, 'n') + ".ftp",
                                        "nopass.ftp", "plain.ftp"}));
    // A missing file gives a profile with every field empty.
    SiteProfile none = LoadProfile("missing.ftp", folder, keys, problem);
    EXPECT_EQ(none.sname + none.adresa + none.ID + none.pass + none.port, "");

    // Without a key, a password cannot be saved: a failure, not a plain text on disk.
    FixedKey noKey("");
    EXPECT_FALSE(SaveProfile({"nokey", "h", "u", "secret", ""}, true, folder, noKey, error));
    // The refusal must not leave a profile without its password behind either.
    EXPECT_FALSE(fs::exists(dir / "nokey.ftp"));
}

TEST_F(Profiles, ASaveIsOneReplaceThatAFailureLeavesUntouched)
{
    // Refused halfway (a line break in the user name), a save must not have stored the keys
    // before it: the file keeps every old value.
    FixedKey keys(newProfileKey());
    std::string error;
    const std::string folder = dir.string() + "/";
    ASSERT_TRUE(SaveProfile({"site", "old.example.org", "old", "", "21"}, false, folder, keys, error))
        << error;
    const std::string before = readFile(dir / "site.ftp");
    // The name and address come before the bad user name, so storing key by key would already have
    // changed the address.
    EXPECT_FALSE(
        SaveProfile({"site", "new.example.org", "new\nuser", "", "2121"}, false, folder, keys, error));
    EXPECT_EQ(readFile(dir / "site.ftp"), before);
}

TEST_F(IniFile, AFileTooLargeToReadIsNotReplaced)
{
    // Not read, so not known: replacing it with the one key being written would lose it all.
    const std::string content = "[PROFIL]\nsname=big\n" + std::string(1200 * 1024, ';');
    // 1200 KiB of filler is comfortably past the 1 MiB limit of 1024 KiB.
    writeFile(dir / "big.ftp", content);
    std::string error;
    EXPECT_FALSE(WritePrivateProfileStringA("PROFIL", "port", "21", path("big.ftp"), error));
    EXPECT_NE(error.find("larger than 1 MiB"), std::string::npos) << error;
    FixedKey keys(newProfileKey());
    EXPECT_FALSE(SaveProfile({"big", "h", "u", "", ""}, false, dir.string() + "/", keys, error));
    // Compared inside EXPECT_TRUE so that a failure does not print more than a megabyte of text.
    EXPECT_TRUE(readFile(dir / "big.ftp") == content);
}

TEST(ProfileNames, NamesThatCannotBeFiles)
{
    for (const char* bad : {"", ".", "..", "a/b", "../up"})
        EXPECT_FALSE(isValidProfileName(bad)) << bad;
    // The length keeps the NUL in; a C file call would stop there and use the name a.
    EXPECT_FALSE(isValidProfileName(std::string("a\0b", 3)));
    for (const char* good : {"home", "my site", ".hidden", "x.y"})
        EXPECT_TRUE(isValidProfileName(good)) << good;
}

} // namespace
