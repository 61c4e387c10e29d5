#include <gtest/gtest.h>

#include "TemporaryHome.h"
#include <juce_events/juce_events.h>

#include <csignal>
#include <cstdlib>
#include <string>

int main (int argc, char** argv)
{
    // A display or pipe that goes away under a loaded machine must fail the
    // write, not kill the test process without a word.
   #ifdef SIGPIPE
    std::signal (SIGPIPE, SIG_IGN);
   #endif

   #if ZEVO4_TEST_WITHOUT_DISPLAY
    // A local display number nobody serves: unsetting DISPLAY is not enough,
    // since JUCE then tries ":0.0", where some other server may run.
    setenv ("DISPLAY", "unix:4077", 1);
   #endif

    TemporaryHome home ("test");
    ::testing::InitGoogleTest (&argc, argv);

    int result = 0;

    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    return result;
}
