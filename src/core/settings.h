#pragma once

// Values of ours that the program presents as settings.

/// The product's web page, shown and opened by the About box.
inline constexpr const char* ProductWebPage = "https://quillon.app/";
/// The password of an anonymous login: an e-mail-style text of 16 characters.
inline constexpr const char* DefaultAnonymousPassword = "guest@quillon.io";
