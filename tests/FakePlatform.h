// The platform that the unit tests and the fuzz targets give the converter: scripted
// answers to the file dialogs, and a record of every request the converter makes.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform.h"

namespace telvar_test {

// Scripted answers to the file dialogs; records every request the converter makes.
class ScriptedPlatform : public IConverterPlatform
{
public:
    // nullopt stands for a cancelled dialog.
    std::deque<std::optional<std::string>> openAnswers;
    std::deque<std::optional<std::string>> saveAnswers;

    std::vector<std::string> openFilters;
    std::vector<std::string> saveFilters;
    std::vector<std::string> saveExtensions;
    std::vector<std::string> messages;
    std::vector<std::string> shellOpened;
    int refreshes = 0;
    std::function<void()> onRefresh;

    bool ChooseOpenFile(const char* filter, std::string& path) override
    {
        openFilters.emplace_back(filter);
        return Answer(openAnswers, path);
    }
    bool ChooseSaveFile(const char* filter, const char* defaultExt, std::string& path) override
    {
        saveFilters.emplace_back(filter);
        saveExtensions.emplace_back(defaultExt);
        return Answer(saveAnswers, path);
    }
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    void RefreshPaths() override
    {
        ++refreshes;
        if (onRefresh)
            onRefresh();
    }
    void OpenWithShell(const std::string& path) override { shellOpened.push_back(path); }

    // A dialog opened with no answer left: the caller's check fails (it is cancelled).
    std::function<void()> onUnexpectedDialog;

private:
    bool Answer(std::deque<std::optional<std::string>>& answers, std::string& path)
    {
        if (answers.empty()) {
            if (onUnexpectedDialog)
                onUnexpectedDialog();
            return false;
        }
        const std::optional<std::string> answer = answers.front();
        answers.pop_front();
        if (!answer)
            return false;
        path = *answer;
        return true;
    }
};

}  // namespace telvar_test
