#pragma once

#include "core/profiles.h"

#include <functional>

/// The key for saved passwords: kept in the desktop's keyring (the Secret Service) when one
/// runs, else in a key file readable by the user alone in the configuration folder. A key
/// file already there is used first, so that passwords saved with it still open. No new key is
/// made while the keyring does not answer and profiles hold passwords that its key may have
/// sealed: they would stay sealed under a key that is never read again.
class DesktopProfileKeys final : public ProfileKeys
{
  public:
    /// `keyFile` is the fallback file, in the folder of the profiles; `useKeyring` false keeps
    /// to the file (tests).
    DesktopProfileKeys(std::string keyFile, bool useKeyring);

    std::optional<std::string> key(bool create, std::string& error) override;
    /// The key file's and the keyring's keys, whichever are there.
    std::vector<std::string> keysToOpen(std::string& error) override;

  private:
    std::optional<std::string> fromFile(std::string& error, bool& missing);
    bool toFile(const std::string& key, std::string& error);

    std::string m_keyFile;
    bool m_useKeyring;
    std::optional<std::string> m_cached;
    std::optional<std::string> m_keyringKey;
};

/// The default key file: ProfileFolder() + "profile.key".
std::string defaultKeyFile();

/// Runs `start` and waits until it calls the function it was given, or `timeoutMs` passed;
/// true when it was called. Events are handled meanwhile, user input excepted: whoever asked
/// is still running and a click must not close its window under it.
bool waitWithoutInput(const std::function<void(std::function<void()> finished)>& start, int timeoutMs);
