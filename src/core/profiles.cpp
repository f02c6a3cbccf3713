/*
 * Stores each site as one small ".ftp" settings file and reads it back. SaveProfile seals the
 * password with a key from ProfileKeys before it writes, and LoadProfile tries the keys at hand
 * until one opens it. Listing, loading and saving join folder and file name directly, so a folder
 * passed in must end in "/", as the one from ProfileFolder does.
 */
#include "core/profiles.h"

#include "core/inifile.h"
#include "core/passwordprotect.h"
#include "core/paths.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

namespace {

// Reading and writing share this name; with another one, existing profiles would read as empty.
constexpr const char* section = "PROFIL";
// The longest values read back, as the profiles always had them.
constexpr std::size_t shortValue = 49;
constexpr std::size_t addressValue = 74;

} // namespace

std::string ProfileFolder()
{
    std::string base = xdgBaseFolder("XDG_CONFIG_HOME", "/.config");
    if (base.back() != '/')
        base += '/';
    ::mkdir(base.c_str(), 0700);
    // mkdir makes one level at a time, so the base has to come first. A folder that already exists
    // keeps its mode.
    std::string folder = base + "quillon/";
    ::mkdir(folder.c_str(), 0700);
    return folder;
}

std::vector<std::string> listProfileFiles(const std::string& folder)
{
    std::vector<std::string> files;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return files;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        // The size test drops a bare ".ftp". The ending is matched by case: "a.ftp" is listed,
        // "a.FTP" is not.
        if (name.size() <= 4 || name[0] == '.' || name.compare(name.size() - 4, 4, ".ftp") != 0)
            continue;
        struct stat info
        {
        };
        // stat follows symbolic links, so a link to a regular file is listed too.
        if (::stat((folder + name).c_str(), &info) == 0 && S_ISREG(info.st_mode))
            files.push_back(name);
    }
    ::closedir(dir);
    std::sort(files.begin(), files.end());
    return files;
}

bool isValidProfileName(const std::string& name)
{
    return isSingleFileName(name);
}

bool SaveProfile(const SiteProfile& profile, bool savePassword, const std::string& folder, ProfileKeys& keys,
                 std::string& error)
{
    std::string pass;
    // Without a password to save, no key is asked for, so none is created; the empty text then
    // replaces any password stored earlier.
    if (savePassword && !profile.pass.empty()) {
        auto key = keys.key(true, error);
        if (!key)
            return false;
        auto sealed = protectPassword(profile.pass, *key);
        if (!sealed) {
            error = "The password could not be protected";
            return false;
        }
        pass = *sealed;
    }
    // The file is named after sname, so saving under a changed name writes another file and leaves
    // the old one.
    const std::string path = folder + profile.sname + ".ftp";
    // One replace for the five keys, so that no crash leaves old and new values mixed.
    return writeProfileValues(section,
                              {{"sname", profile.sname},
                               {"adresa", profile.adresa},
                               {"ID", profile.ID},
                               {"pass", pass},
                               {"port", profile.port}},
                              path, error);
}

SiteProfile LoadProfile(const std::string& fileName, const std::string& folder, ProfileKeys& keys,
                        std::string& passwordProblem)
{
    passwordProblem.clear();
    const std::string path = folder + fileName;
    SiteProfile p;
    p.sname = GetPrivateProfileStringA(section, "sname", "", path, shortValue);
    p.adresa = GetPrivateProfileStringA(section, "adresa", "", path, addressValue);
    p.ID = GetPrivateProfileStringA(section, "ID", "", path, shortValue);
    // Read without shortValue, since a protected password cut short could not be opened; only a
    // plain one is cut, below.
    const std::string pass = GetPrivateProfileStringA(section, "pass", "", path);
    if (isProtected(pass)) {
        std::string error;
        const auto candidates = keys.keysToOpen(error);
        bool opened = false;
        // Success is tracked in opened, not by p.pass, which is empty after a failed key.
        for (std::size_t i = 0; i < candidates.size() && !opened; ++i) {
            auto plain = unprotectPassword(pass, candidates[i]);
            opened = plain.has_value();
            p.pass = plain.value_or("");
        }
        if (!opened)
            passwordProblem = candidates.empty() ? error : "none of the keys at hand opens it";
    } else {
        p.pass = pass.substr(0, shortValue);
    }
    p.port = GetPrivateProfileStringA(section, "port", "", path, shortValue);
    return p;
}

bool holdsProtectedPasswords(const std::string& folder)
{
    for (const auto& name : listProfileFiles(folder))
        if (isProtected(GetPrivateProfileStringA(section, "pass", "", folder + name)))
            return true;
    return false;
}
