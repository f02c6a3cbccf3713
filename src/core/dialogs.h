#pragma once

#include <optional>
#include <string>
#include <vector>

/// Message and input boxes. Every window asks through this one seam, so that tests can answer
/// the boxes from a script and check their texts, titles, icons and buttons.
class Dialogs
{
  public:
    enum class Icon
    {
        None,
        Error,
        Warning,
        Information,
        Question
    };
    enum class Buttons
    {
        Ok,
        YesNo,
        TrustCancel ///< "Trust this certificate" and "Cancel"
    };
    enum class Answer
    {
        Ok,
        Yes,
        No,
        Trust,
        Cancel
    };

    virtual ~Dialogs() = default;
    /// Texts are UTF-8.
    virtual Answer message(const std::string& text, const std::string& title, Icon icon, Buttons buttons) = 0;
    /// nullopt when the user cancels.
    virtual std::optional<std::string> input(const std::string& prompt, const std::string& title,
                                             const std::string& initial) = 0;
    /// An input box whose field shows "*" for each character typed; nullopt when the user cancels.
    /// Where a seam has no such box, the answer is a cancel: a password is never asked in the clear.
    virtual std::optional<std::string> password(const std::string& prompt, const std::string& title)
    {
        (void)prompt;
        (void)title;
        return std::nullopt;
    }

    /// What the user picked in a choice box.
    struct Choice
    {
        std::size_t index = 0; ///< of the option pressed
        bool ticked = false;   ///< the check box
    };
    /// A box with one button for each of `options` (an "&" marks its access key), a check box
    /// captioned `checkBoxText`, and Cancel; nullopt when the user cancels. Where a seam has no
    /// such box, the answer is a cancel.
    virtual std::optional<Choice> choice(const std::string& text, const std::string& title,
                                         const std::vector<std::string>& options,
                                         const std::string& checkBoxText)
    {
        (void)text;
        (void)title;
        (void)options;
        (void)checkBoxText;
        return std::nullopt;
    }
};

/// The application title, the caption of message boxes that name no other.
inline constexpr const char* AppTitle = "Quillon";
