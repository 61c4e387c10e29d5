#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>

#if ! JUCE_WINDOWS
 #include <unistd.h>
#endif

//==============================================================================
#if JUCE_WINDOWS
// Windows takes the application-data folder from the shell, whatever the
// environment says: there the tests run in a profile made for them (under
// Wine, a prefix of the run's own), which says so with
// ZEVO4_TEST_DISPOSABLE_PROFILE=1.
struct TemporaryHome
{
    explicit TemporaryHome (const char*) {}
    std::string path;
};
#else
/**
    A home folder of the process's own, made before JUCE looks up any special
    folder and removed with this object: whatever runs here never reads or
    writes the user's own settings. The folder lies in TMPDIR when that is set.
*/
struct TemporaryHome
{
    explicit TemporaryHome (const char* purpose)
    {
        const auto* tmp = std::getenv ("TMPDIR");
        std::string pattern = std::string (tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/zevo4-" + purpose + "-home-XXXXXX";

        if (auto* made = mkdtemp (pattern.data()))
        {
            path = made;
            setenv ("HOME", made, 1);
            unsetenv ("XDG_CONFIG_HOME");
        }
    }

    ~TemporaryHome()
    {
        if (! path.empty())
            juce::File (juce::String (path)).deleteRecursively();
    }

    std::string path;
};
#endif
