#include "SettingsFile.h"
#include "SafeFile.h"

//==============================================================================
SettingsFile::SettingsFile (const SettingsFileFormat::Limits& limitsToKeep, Check checkToRun)
    : limits (limitsToKeep), check (std::move (checkToRun))
{
}

SettingsFile::~SettingsFile()
{
    stopTimer();

    // A save that failed earlier gets a last try.
    if (needsToBeSaved())
        save();

    close();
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

    if ((contents.condition == Condition::readable || contents.condition == Condition::repaired)
         && check != nullptr && ! check (contents))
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

    const auto bytes = SettingsFileFormat::toXml (values);

    // Never write what the next start would refuse: keys brought in from
    // outside could grow past the limits once escaped, or with the
    // program's own added. The file then stays as it is.
    if ((int) values.size() > limits.maxKeys || bytes.getSize() > limits.maxBytes)
        return false;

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
