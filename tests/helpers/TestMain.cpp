#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <csignal>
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
    // A display or pipe that goes away under a loaded machine must fail the
    // write, not kill the test process without a word.
    std::signal (SIGPIPE, SIG_IGN);

   #if ZEVO4_TEST_WITHOUT_DISPLAY
    // A local display number nobody serves: unsetting DISPLAY is not enough,
    // since JUCE then tries ":0.0", where some other server may run.
    setenv ("DISPLAY", "unix:4077", 1);
   #endif

    TemporaryHome home;
    ::testing::InitGoogleTest (&argc, argv);

    int result = 0;

    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    return result;
}
