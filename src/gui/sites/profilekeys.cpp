/*
 * Finds or makes the key that seals the passwords in saved profiles, held as hex text in a private
 * file or as raw bytes in the desktop keyring. key() settles on one key, trying the cached one,
 * the file and the keyring in that order before it makes a new one; keysToOpen() collects every
 * key at hand for opening older passwords. Keyring jobs are asynchronous, so both reach them
 * through waitWithoutInput, which turns a job into a call with a time limit.
 */
#include "gui/sites/profilekeys.h"

#include "core/passwordprotect.h"

#include <QEventLoop>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString keyringService = QStringLiteral("Quillon");
const QString keyringEntry = QStringLiteral("profile-password-key");
constexpr int keyringTimeoutMs = 5000;

// The last two differ for key(): after Missing it tries to store a new key in the keyring, after
// Unavailable it goes straight to the key file.
enum class KeyringResult
{
    Found,
    Missing,
    Unavailable
};

/// Runs a keyring job to its end, or gives up after a few seconds (a keyring that hangs must
/// not hang the window).
bool runJob(QKeychain::Job& job)
{
    return waitWithoutInput(
        [&job](std::function<void()> finished) {
            QObject::connect(&job, &QKeychain::Job::finished,
                             [finished = std::move(finished)] { finished(); });
            // Started after the connection is made, so that the finished signal cannot be missed.
            job.start();
        },
        keyringTimeoutMs);
}

// On failure, why is the rest of a sentence that begins with "the keyring"; callers put it into
// their messages.
KeyringResult readKeyring(std::string& key, std::string& why)
{
    QKeychain::ReadPasswordJob job(keyringService);
    // The job lives on the stack, so it must not delete itself when it finishes.
    job.setAutoDelete(false);
    job.setKey(keyringEntry);
    if (!runJob(job)) {
        why = "did not answer in time";
        return KeyringResult::Unavailable;
    }
    if (job.error() == QKeychain::EntryNotFound) {
        why = "holds no key (a locked keyring shows none)";
        return KeyringResult::Missing;
    }
    if (job.error() != QKeychain::NoError) {
        why = "cannot be reached (" + job.errorString().toStdString() + ")";
        return KeyringResult::Unavailable;
    }
    QByteArray data = job.binaryData();
    key.assign(data.constData(), static_cast<std::size_t>(data.size()));
    why = "holds something else than a key";
    return key.size() == ProfileKeySize ? KeyringResult::Found : KeyringResult::Unavailable;
}

bool writeKeyring(const std::string& key)
{
    QKeychain::WritePasswordJob job(keyringService);
    job.setAutoDelete(false);
    job.setKey(keyringEntry);
    job.setBinaryData(QByteArray(key.data(), static_cast<qsizetype>(key.size())));
    return runJob(job) && job.error() == QKeychain::NoError;
}

std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // Unsigned, so that a byte above 127 cannot give a negative index: 0xA7 gives 10 and 7,
    // written "a7".
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The reverse of hex(), and as strict: exactly two lower-case digits per key byte. "a7" gives 10 *
// 16 + 7 = 167; "A7" is refused.
std::optional<std::string> unhex(const std::string& text)
{
    if (text.size() != ProfileKeySize * 2)
        return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        auto nibble = [](char c) -> int {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'a' && c <= 'f')
                return c - 'a' + 10;
            return -1;
        };
        int hi = nibble(text[i]), lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

} // namespace

bool waitWithoutInput(const std::function<void(std::function<void()> finished)>& start, int timeoutMs)
{
    // The state outlives this call: a job that finishes after the time-out finds no loop.
    struct Wait
    {
        bool done = false;
        QEventLoop* loop = nullptr;
    };
    auto wait = std::make_shared<Wait>();
    QEventLoop loop;
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    start([wait] {
        wait->done = true;
        if (wait->loop)
            wait->loop->quit();
    });
    // A job may finish inside start(), before there is a loop to quit; waiting then would last
    // until the time-out.
    if (!wait->done) {
        wait->loop = &loop;
        // Clicks and keys are held back, but timers and other events still run, so a window's
        // close timer can fire during the wait.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        wait->loop = nullptr;
    }
    return wait->done;
}

// The file's key comes first, then the keyring's if it differs. Judge the outcome by the list, not
// by error: a missing key file leaves its text there even when the keyring supplied a key. A
// failed keyring read is not remembered and is tried again on the next call.
std::vector<std::string> DesktopProfileKeys::keysToOpen(std::string& error)
{
    std::vector<std::string> keys;
    bool fileMissing = false;
    if (auto fileKey = fromFile(error, fileMissing))
        keys.push_back(*fileKey);
    // A key file made while the keyring was out of reach (older versions did that) stands in
    // front of the keyring's key; passwords sealed before it still open with the keyring's.
    if (m_useKeyring && !m_keyringKey) {
        std::string key, why;
        if (readKeyring(key, why) == KeyringResult::Found)
            m_keyringKey = key;
        else if (keys.empty())
            error = "the keyring " + why;
    }
    if (m_keyringKey && (keys.empty() || keys.front() != *m_keyringKey))
        keys.push_back(*m_keyringKey);
    return keys;
}

std::string defaultKeyFile()
{
    return ProfileFolder() + "profile.key";
}

DesktopProfileKeys::DesktopProfileKeys(std::string keyFile, bool useKeyring)
    : m_keyFile(std::move(keyFile)), m_useKeyring(useKeyring)
{
}

std::optional<std::string> DesktopProfileKeys::fromFile(std::string& error, bool& missing)
{
    missing = false;
    int fd = ::open(m_keyFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        missing = errno == ENOENT;
        error = "Cannot read the key file " + m_keyFile + ": " + std::strerror(errno);
        return std::nullopt;
    }
    struct stat info
    {
    };
    // Room for two digits per key byte and a line end of up to two characters.
    char text[ProfileKeySize * 2 + 2] = {};
    ssize_t n = ::fstat(fd, &info) == 0 ? ::read(fd, text, sizeof text) : -1;
    ::close(fd);
    // A key others can read protects nothing: it is not used (nor replaced, to lose nothing).
    if (n >= 0 && (info.st_mode & 077) != 0) {
        // 077 covers the rights of group and others: mode 0640 leaves 040 and is refused, 0600
        // leaves 0.
        error = "The key file " + m_keyFile + " can be read by other users; make it private (chmod 600)";
        return std::nullopt;
    }
    // A failed fstat or read gives an empty text, which unhex refuses, so it is reported as a file
    // without a key.
    std::string content(text, n > 0 ? static_cast<std::size_t>(n) : 0);
    while (!content.empty() && (content.back() == '\n' || content.back() == '\r'))
        content.pop_back();
    auto key = unhex(content);
    if (!key)
        error = "The key file " + m_keyFile + " does not hold a key";
    return key;
}

bool DesktopProfileKeys::toFile(const std::string& key, std::string& error)
{
    // O_EXCL makes this fail when the file exists, so a key already there is not overwritten. Mode
    // 0600 meets the check in fromFile.
    int fd = ::open(m_keyFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = "Cannot create the key file " + m_keyFile + ": " + std::strerror(errno);
        return false;
    }
    const std::string text = hex(key) + "\n";
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    // A half-written file is removed; left behind, it would make key() report it as unusable on
    // later calls.
    if (!ok) {
        error = "Cannot write the key file " + m_keyFile + ": " + std::strerror(errno);
        ::unlink(m_keyFile.c_str());
    }
    return ok;
}

std::optional<std::string> DesktopProfileKeys::key(bool create, std::string& error)
{
    if (m_cached)
        return m_cached;
    bool fileMissing = false;
    if (auto key = fromFile(error, fileMissing))
        return m_cached = key;
    if (!fileMissing)
        return std::nullopt; // a key file that is there but unusable is reported, not replaced
    KeyringResult keyring = KeyringResult::Unavailable;
    std::string key, why;
    if (m_useKeyring) {
        keyring = readKeyring(key, why);
        if (keyring == KeyringResult::Found)
            return m_cached = key;
    }
    if (!create) {
        error = "No key for saved passwords yet";
        return std::nullopt;
    }
    // Passwords sealed before, with no key file, were sealed under the keyring's key; a locked
    // keyring answers as if it had none. A new key now would leave them sealed for good.
    const std::string folder = m_keyFile.substr(0, m_keyFile.rfind('/') + 1);
    if (m_useKeyring && holdsProtectedPasswords(folder)) {
        error = "The key of the passwords saved before is not at hand: the keyring " + why +
                ". Unlock the keyring, or save the profile without its password";
        return std::nullopt;
    }
    // Reached only when the key file is missing, the keyring gave no key and the caller asked for
    // one to be made.
    key = newProfileKey();
    if (key.size() != ProfileKeySize) {
        error = "No random numbers for a new key";
        return std::nullopt;
    }
    // A keyring that refuses the new key is no failure yet: the key then goes to the file. It is
    // cached only once one of the two has stored it, so no password is sealed under a key that
    // would be lost.
    if (keyring == KeyringResult::Missing && writeKeyring(key))
        return m_cached = key;
    if (!toFile(key, error))
        return std::nullopt;
    return m_cached = key;
}
