#pragma once

#include <optional>
#include <string>

// Saved passwords are sealed with AES-256-GCM under a random per-user key and stored as a
// fixed prefix followed by base64 of nonce, ciphertext and tag. Values without the prefix are
// plain passwords written before protection existed, and read as they stand.

inline constexpr const char* ProtectedPrefix = "quillon-aes256gcm:";
inline constexpr std::size_t ProfileKeySize = 32;

bool isProtected(const std::string& value);

/// The protected form of a password; nullopt when the key is not a 32-byte key or the
/// cipher fails.
std::optional<std::string> protectPassword(const std::string& plain, const std::string& key);

/// The password inside a protected value; nullopt when it does not decode or authenticate
/// (a tampered value, or one sealed under another key).
std::optional<std::string> unprotectPassword(const std::string& value, const std::string& key);

/// A fresh random key.
std::string newProfileKey();
