/*
 * Gives code that knows only the Dialogs interface its answers through Qt; main creates the object
 * after QApplication and before the window it passes it to.
 */
#pragma once

#include "core/dialogs.h"

/// The real boxes: QMessageBox and QInputDialog over the active window.
class QtDialogs final : public Dialogs
{
  public:
    Answer message(const std::string& text, const std::string& title, Icon icon, Buttons buttons) override;
    // No value differs from an empty string, so callers must test the optional first.
    std::optional<std::string> input(const std::string& prompt, const std::string& title,
                                     const std::string& initial) override;
    std::optional<std::string> password(const std::string& prompt, const std::string& title) override;
    std::optional<Choice> choice(const std::string& text, const std::string& title,
                                 const std::vector<std::string>& options,
                                 const std::string& checkBoxText) override;
};
