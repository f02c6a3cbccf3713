#pragma once

#include "core/dialogs.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace testing_support {

/// Answers message and input boxes from a script and records every box that was asked for.
class ScriptedDialogs final : public Dialogs
{
  public:
    struct Box
    {
        std::string text;
        std::string title;
        Icon icon;
        Buttons buttons;
        bool hidesTyping = false;         ///< a password box
        std::vector<std::string> options; ///< a choice box's buttons
        std::string checkBox;
    };

    Answer message(const std::string& text, const std::string& title, Icon icon, Buttons buttons) override
    {
        boxes.push_back({text, title, icon, buttons, false, {}, {}});
        if (whileShown)
            whileShown();
        if (buttons == Buttons::Ok)
            return Answer::Ok;
        if (answers.empty())
            return buttons == Buttons::TrustCancel ? Answer::Cancel : Answer::No; // unscripted: declined
        Answer a = answers.front();
        answers.pop_front();
        return a;
    }

    std::optional<std::string> input(const std::string& prompt, const std::string& title,
                                     const std::string& initial) override
    {
        boxes.push_back({prompt, title, Icon::None, Buttons::Ok, false, {}, {}});
        (void)initial;
        if (inputs.empty())
            return std::nullopt;
        auto a = inputs.front();
        inputs.pop_front();
        return a;
    }

    /// Answered from `inputs`, as the other input boxes are.
    std::optional<std::string> password(const std::string& prompt, const std::string& title) override
    {
        boxes.push_back({prompt, title, Icon::None, Buttons::Ok, true, {}, {}});
        if (inputs.empty())
            return std::nullopt;
        auto a = inputs.front();
        inputs.pop_front();
        return a;
    }

    /// Answered by `chooser` when set, else from `choices`; unscripted, the box is cancelled.
    /// The box's options and check box are recorded.
    std::optional<Choice> choice(const std::string& text, const std::string& title,
                                 const std::vector<std::string>& options,
                                 const std::string& checkBoxText) override
    {
        boxes.push_back({text, title, Icon::Question, Buttons::Ok, false, options, checkBoxText});
        if (chooser)
            return chooser(text);
        if (choices.empty())
            return std::nullopt;
        auto a = choices.front();
        choices.pop_front();
        return a;
    }

    void clear()
    {
        boxes.clear();
        answers.clear();
        inputs.clear();
        choices.clear();
        chooser = nullptr;
        whileShown = nullptr;
    }

    /// Runs while a message box is up, as the user would take their time to read it.
    std::function<void()> whileShown;

    std::vector<Box> boxes;
    std::deque<Answer> answers;
    std::deque<std::optional<std::string>> inputs;
    std::deque<std::optional<Choice>> choices;
    /// Answers a choice box by its text.
    std::function<std::optional<Choice>(const std::string& text)> chooser;
};

} // namespace testing_support
