#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{
    // Every test process gets a home of its own, created before JUCE looks up
    // any special folder, and removed when the process ends.
    struct TemporaryHome
    {
        TemporaryHome()
        {
            char pattern[] = "/tmp/zevo4-test-home-XXXXXX";

            if (auto* made = mkdtemp (pattern))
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
}

int main (int argc, char** argv)
{
    TemporaryHome home;
    ::testing::InitGoogleTest (&argc, argv);

    int result = 0;

    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    return result;
}
