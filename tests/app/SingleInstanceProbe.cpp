// Another process for the single-instance tests.
//
//   zevo4_single_instance_probe NAME FOLDER
//       takes the guard for the given name and kits folder, says "taken",
//       "refused" or "no lock: " and the guard's problem on its output, and
//       holds a taken guard until the test stops it (a minute at most);
//
//   zevo4_single_instance_probe --hold FILE        (not on Windows)
//       opens FILE, making it open to every account if it is not there, takes
//       an fcntl lock on it as any program might, says "held" or "not held"
//       and holds it until stopped (a minute at most).

#include "SingleInstance.h"

#include <iostream>

#if ! JUCE_WINDOWS
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace
{
    int holdAnyLock (const char* path)
    {
       #if JUCE_WINDOWS
        juce::ignoreUnused (path);
        std::cout << "not held" << std::endl;
        return 1;
       #else
        const int fd = ::open (path, O_RDWR | O_CREAT, 0666);

        if (fd >= 0)
            fchmod (fd, 0666);

        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;

        if (fd < 0 || fcntl (fd, F_SETLK, &whole) != 0)
        {
            std::cout << "not held" << std::endl;
            return 1;
        }

        std::cout << "held" << std::endl;
        sleep (60);
        return 0;
       #endif
    }
}

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: zevo4_single_instance_probe NAME FOLDER | --hold FILE" << std::endl;
        return 2;
    }

    if (juce::String (argv[1]) == "--hold")
        return holdAnyLock (argv[2]);

    juce::ScopedJuceInitialiser_GUI juce;
    SingleInstance guard (juce::String::fromUTF8 (argv[1]), juce::File (juce::String::fromUTF8 (argv[2])));

    switch (guard.getOutcome())
    {
        case SingleInstance::Outcome::onlyCopy:         std::cout << "taken" << std::endl; break;
        case SingleInstance::Outcome::anotherCopyRuns:  std::cout << "refused" << std::endl; break;
        case SingleInstance::Outcome::noLock:           std::cout << "no lock: " << guard.getProblem() << std::endl; break;
    }

    if (guard.isOnlyCopy())
        juce::Thread::sleep (60 * 1000);

    return 0;
}
