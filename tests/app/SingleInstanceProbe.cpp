// Another process for the single-instance tests: takes the guard for the
// given name and folder, says "taken" or "refused" on its output, and holds a
// taken guard until the test stops it (a minute at most).
//
// Usage: zevo4_single_instance_probe NAME FOLDER

#include "SingleInstance.h"

#include <iostream>

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: zevo4_single_instance_probe NAME FOLDER" << std::endl;
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    SingleInstance guard (juce::String::fromUTF8 (argv[1]), juce::File (juce::String::fromUTF8 (argv[2])));

    std::cout << (guard.isOnlyCopy() ? "taken" : "refused") << std::endl;

    if (guard.isOnlyCopy())
        juce::Thread::sleep (60 * 1000);

    return 0;
}
