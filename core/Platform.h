// What the conversion needs from the window system, and nothing more.
#pragma once

#include <string>

class IConverterPlatform
{
public:
    virtual ~IConverterPlatform() = default;

    // Filters use the "|"-separated form: display text and pattern, in pairs
    // ("*.raw|*.raw|*.*|*.*").

    // Lets the user pick a file to read. Returns true and the full path when the user
    // confirmed a name, false on cancel. The name may be of a file that does not exist;
    // no extension is added to a typed name.
    virtual bool ChooseOpenFile(const char* filter, std::string& path) = 0;

    // Lets the user name the file to write. Returns true and the full path when confirmed,
    // false on cancel. A typed name without an extension gets "." + defaultExt; an existing
    // file is accepted without a question (it is replaced when the conversion runs).
    virtual bool ChooseSaveFile(const char* filter, const char* defaultExt, std::string& path) = 0;

    // Modal warning with one OK button; returns when the user has closed it.
    virtual void ShowMessage(const std::string& text) = 0;

    // The same for a failure that the system gave a reason for ("Permission denied"), which
    // may be empty. By default the message text is shown alone.
    virtual void ShowMessageWithReason(const std::string& text, const std::string& reason)
    {
        (void)reason;
        ShowMessage(text);
    }

    // Copies the converter's three path texts into the path fields on screen.
    virtual void RefreshPaths() = 0;

    // Asks the shell to open the written file in its associated application.
    // Called only after the file is complete and closed; the outcome is not examined.
    virtual void OpenWithShell(const std::string& path) = 0;
};
