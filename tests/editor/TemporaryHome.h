#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>
#include <string>

// Points HOME, and with it the desktop folder, at a fresh temporary folder for as long as it
// lives, so nothing a test saves lands on the user's desktop. The XDG config folder moves with it,
// so no user-dirs.dirs of the real user redirects the desktop elsewhere.
class TemporaryHome
{
public:
    TemporaryHome()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("orvisto-home-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
        setTo ("HOME", folder);
        setTo ("XDG_CONFIG_HOME", folder.getChildFile (".config"));
    }

    ~TemporaryHome()
    {
        restore ("HOME", savedHome);
        restore ("XDG_CONFIG_HOME", savedConfigHome);
        folder.deleteRecursively();
    }

    juce::File getDesktop() const { return folder.getChildFile ("Desktop"); }

    const juce::File folder;

private:
    static std::optional<std::string> current (const char* name)
    {
        if (const auto* value = std::getenv (name))
            return std::string (value);

        return std::nullopt;
    }

    static void setTo (const char* name, const juce::File& value)
    {
        ::setenv (name, value.getFullPathName().toRawUTF8(), 1);
    }

    static void restore (const char* name, const std::optional<std::string>& value)
    {
        if (value.has_value())
            ::setenv (name, value->c_str(), 1);
        else
            ::unsetenv (name);
    }

    const std::optional<std::string> savedHome = current ("HOME");
    const std::optional<std::string> savedConfigHome = current ("XDG_CONFIG_HOME");

    JUCE_DECLARE_NON_COPYABLE (TemporaryHome)
};
