#pragma once

#include "SettingsFileFormat.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

//==============================================================================
/**
    One settings file of the program (the user-kit store, the standalone
    wrapper's settings), read and written here rather than by JUCE.

    The juce::ApplicationProperties it opens hold the keys in memory only:
    JUCE's juce::PropertiesFile never reads the file (its reader can crash or
    stall on outside bytes) nor writes it (its writer can leave a cut file in
    place of a whole one). Reads go through SettingsFileFormat, writes through
    SafeFile::replace.

    A file that could not be read whole (or only with bytes replaced) stays
    where it is until the first write; just before that it is renamed aside
    (SafeFile::moveAside), and when it cannot be, nothing is written.

    What is read and what is written are held to one allowance (see
    SettingsFileFormat::Allowance): a file that was read can always be
    written back with the program's own keys at their largest, and what is
    written always reads back.
*/
class SettingsFile final : private juce::ChangeListener,
                           private juce::Timer
{
public:
    using Condition = SettingsFileFormat::Condition;
    using Contents = SettingsFileFormat::Contents;

    /** Checks, and may amend, what was read before the settings get it;
        returning false makes the file count as unreadable.
    */
    using Check = std::function<bool (Contents&)>;

    explicit SettingsFile (const SettingsFileFormat::Allowance& allowance, Check check = {});

    /** Makes a last save() if keys are waiting for one; the settings given to
        open() must still be there. When that fails and a report was asked
        for (reportFailedLastSave), it says so on standard error.
    */
    ~SettingsFile() override;

    /** Hands the options to the settings and opens them with the keys of the
        options' file. Calling it again saves nothing and opens afresh.
    */
    void open (juce::ApplicationProperties& settings, const juce::PropertiesFile::Options& options);

    /** What the last open found. */
    Condition getCondition() const noexcept     { return condition; }

    /** The file the options name (the settings' own getFile() is not it). */
    juce::File getFile() const                  { return file; }

    /** Writes every key of the user settings to the file now. Returns true
        once the file holds them; on false the file is as it was, and the keys
        stay in memory for a later try. Keys beyond the allowance, which would
        not read back, are not written at all.
    */
    bool save();

    /** Has the last save, made when this goes, say on standard error when it
        fails, since the keys are then lost: "<program>: <what> could not be
        saved to <path> (<why>)". The program has no dialogs of its own;
        a terminal sees it.
    */
    void reportFailedLastSave (const juce::String& programName, const juce::String& whatItHolds);

    /** Writes the line that reportFailedLastSave() describes, for a save
        that has just failed (the reason is the system's last word, errno,
        unless a folder is in the file's place or the keys went beyond the
        allowance).
    */
    void sayNotSaved (const juce::String& programName, const juce::String& whatItHolds) const;

    /** True when keys changed since they last reached the file. */
    bool needsToBeSaved() const;

    /** When on, a change of the settings is written soon after, on the
        message thread, as JUCE's own settings would be.
    */
    void setSavesOnChange (bool shouldSave, int millisecondsBeforeSaving = 3000);

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;
    void close();

    SettingsFileFormat::Allowance allowance;
    SettingsFileFormat::Limits limits;
    Check check;
    juce::String reportName, reportWhat;
    juce::PropertiesFile* store = nullptr;
    juce::File file;
    Condition condition = Condition::absent;
    bool keepAsideDue = false;
    bool beyondAllowance = false;
    bool savesOnChange = false;
    int saveDelay = 3000;

    //==============================================================================
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsFile)
};
