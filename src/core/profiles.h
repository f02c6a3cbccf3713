#pragma once

#include <optional>
#include <string>
#include <vector>

/// The five texts of one profile file.
struct SiteProfile
{
    std::string sname;
    std::string adresa;
    std::string ID;
    std::string pass; ///< the password in plain
    std::string port;
};

/// Where the key for saved passwords comes from. Fetching may create it (`create`) when none
/// exists yet; nullopt with a reason when there is no usable key.
class ProfileKeys
{
  public:
    virtual ~ProfileKeys() = default;
    virtual std::optional<std::string> key(bool create, std::string& error) = 0;
    /// Every key that may open a saved password, the one `key` gives first; none is made.
    virtual std::vector<std::string> keysToOpen(std::string& error)
    {
        auto k = key(false, error);
        return k ? std::vector<std::string>{*k} : std::vector<std::string>{};
    }
};

/// `$XDG_CONFIG_HOME/quillon/` (by default `~/.config/quillon/`), created with mode 0700
/// when missing; always ends in "/".
std::string ProfileFolder();

/// The "*.ftp" files of a folder (regular files, hidden ones left out), sorted by name.
std::vector<std::string> listProfileFiles(const std::string& folder);

/// A site name that can be a file name in the folder as it stands (isSingleFileName).
bool isValidProfileName(const std::string& name);

/// Writes the five keys of `folder` + sname + ".ftp". The password is stored protected when
/// `savePassword` is set and it is not empty, else the empty text. False with a reason when
/// the file system or the key refuses.
bool SaveProfile(const SiteProfile& profile, bool savePassword, const std::string& folder, ProfileKeys& keys,
                 std::string& error);

/// Reads `folder` + fileName. Missing files, sections or keys give empty texts; a protected
/// password that none of the keys opens gives the empty password and the reason in
/// `passwordProblem` (empty otherwise).
SiteProfile LoadProfile(const std::string& fileName, const std::string& folder, ProfileKeys& keys,
                        std::string& passwordProblem);

/// True when a profile file of the folder holds a protected password.
bool holdsProtectedPasswords(const std::string& folder);
