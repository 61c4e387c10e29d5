#include "SettingsFile.h"
#include "SafeFile.h"

#include <cerrno>
#include <cstring>
#include <iostream>

//==============================================================================
SettingsFile::SettingsFile (const SettingsFileFormat::Allowance& allowanceToKeep, Check checkToRun)
    : allowance (allowanceToKeep),
      limits (allowance.readerLimits()),
      check (std::move (checkToRun))
{
}

SettingsFile::~SettingsFile()
{
    stopTimer();

    // A save that failed earlier gets a last try.
    if (needsToBeSaved())
    {
        errno = 0;

        if (! save() && reportName.isNotEmpty())
            sayNotSaved (reportName, reportWhat);
    }

    close();
}

void SettingsFile::reportFailedLastSave (const juce::String& programName, const juce::String& whatItHolds)
{
    reportName = programName;
    reportWhat = whatItHolds;
}

void SettingsFile::sayNotSaved (const juce::String& programName, const juce::String& whatItHolds) const
{
    // Taken first: looking at the path may set it again.
    const auto error = errno;

    const char* reason = file.isDirectory() ? "a folder is in its place"
                       : beyondAllowance    ? "they are more than the program reads back"
                       : error != 0         ? std::strerror (error)
                                            : "it could not be written whole";

    std::cerr << programName << ": " << whatItHolds << " could not be saved to "
              << file.getFullPathName() << " (" << reason << ")" << std::endl;
}

void SettingsFile::close()
{
    stopTimer();

    if (store != nullptr)
        store->removeChangeListener (this);

    store = nullptr;
}

void SettingsFile::open (juce::ApplicationProperties& settings, const juce::PropertiesFile::Options& options)
{
    close();
    settings.closeFiles();

    file = options.getDefaultFile();
    auto contents = SettingsFileFormat::read (file, limits);

    // The check may cut values first, which can bring them within the
    // allowance; what is read then is what can be written back.
    if ((contents.condition == Condition::readable || contents.condition == Condition::repaired)
         && ((check != nullptr && ! check (contents)) || ! allowance.holds (contents.values)))
        contents = { Condition::unreadable, {} };

    condition = contents.condition;
    keepAsideDue = condition == Condition::unreadable || condition == Condition::repaired;

    // JUCE reads its file as it opens it, and both the user and the all-users
    // settings would open this one: they get a path that holds nothing (a
    // name in a folder that does not exist) and never save to it.
    auto inMemory = options;
    inMemory.folderName = file.getParentDirectory()
                              .getNonexistentChildFile (file.getFileName() + ".in-memory", {}, false)
                              .getFullPathName();
    inMemory.doNotSave = true;
    inMemory.millisecondsBeforeSaving = -1;
    settings.setStorageParameters (inMemory);

    store = settings.getUserSettings();

    if (store == nullptr)
        return;

    // No other copy of the keys is read.
    store->setFallbackPropertySet (nullptr);

    store->getAllProperties().addMap (contents.values);
    store->setNeedsToBeSaved (false);
    store->addChangeListener (this);
}

bool SettingsFile::save()
{
    if (store == nullptr)
        return false;

    stopTimer();

    SettingsFileFormat::Values values;

    {
        const juce::ScopedLock sl (store->getLock());
        const auto& all = store->getAllProperties();

        for (int i = 0; i < all.size(); ++i)
            values[all.getAllKeys()[i]] = all.getAllValues()[i];
    }

    // Never write what the next start would refuse (the allowance keeps
    // within the reader's limits too). What was read always passes, with
    // the program's own keys at their largest; keys set since, from outside,
    // may not. The file then stays as it is.
    beyondAllowance = ! allowance.holds (values);

    if (beyondAllowance)
        return false;

    const auto bytes = SettingsFileFormat::toXml (values);

    if ((int) values.size() > limits.maxKeys || bytes.getSize() > limits.maxBytes)
    {
        jassertfalse;
        return false;
    }

    // No kept copy, no write: a file that could not be read whole goes aside,
    // renamed, before anything takes its place.
    if (keepAsideDue)
    {
        juce::MemoryBlock ignored;
        const auto there = SafeFile::read (file, 0, ignored);

        if (there == SafeFile::ReadOutcome::folder)
            return false;

        if (there != SafeFile::ReadOutcome::absent && SafeFile::moveAside (file) == juce::File())
            return false;

        keepAsideDue = false;
    }

    if (! SafeFile::replace (file, bytes.getData(), bytes.getSize()))
        return false;

    store->setNeedsToBeSaved (false);
    return true;
}

bool SettingsFile::needsToBeSaved() const
{
    return store != nullptr && store->needsToBeSaved();
}

void SettingsFile::setSavesOnChange (bool shouldSave, int millisecondsBeforeSaving)
{
    savesOnChange = shouldSave;
    saveDelay = juce::jmax (0, millisecondsBeforeSaving);

    if (! savesOnChange)
        stopTimer();
}

void SettingsFile::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (savesOnChange && needsToBeSaved())
        startTimer (juce::jmax (1, saveDelay));
}

void SettingsFile::timerCallback()
{
    stopTimer();

    // On failure the keys stay marked, for the next change or the last try.
    save();
}
