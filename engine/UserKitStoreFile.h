#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <map>

//==============================================================================
/**
    Reads the user-kit store's file for the processor's settings, and keeps a
    file it could not read.

    JUCE's juce::PropertiesFile reads its file itself when it is opened: with
    an XML reader that a deep or malformed file can crash, and with a key
    lookup per key read, which grows with the square of the count. So the
    settings are opened while the file is moved aside for a moment, and the
    keys read here are handed to them in one go.

    A file that could not be read (or only with its damaged bytes replaced)
    stays as it is until the first write would replace it; just before that,
    its bytes are copied beside it as "<name>.unreadable" (or
    "<name>.unreadable-2" and so on: an earlier copy is never overwritten).
    When the copy cannot be made, the write is held back.
*/
class UserKitStoreFile final : private juce::ChangeListener
{
public:
    enum class Condition
    {
        absent,         ///< no file
        empty,          ///< a file without a byte
        readable,       ///< every key read
        repaired,       ///< read, with bytes that were not UTF-8 replaced
        unreadable      ///< no key read: damaged, or beyond what any real store holds
    };

    struct Contents
    {
        Condition condition = Condition::absent;
        std::map<juce::String, juce::String> values;
    };

    /** Reads the bytes of a store file, in any of the forms JUCE writes it. */
    static Contents read (const void* data, size_t numBytes);
    static Contents read (const juce::File& file);

    UserKitStoreFile() = default;
    ~UserKitStoreFile() override;

    /** Hands the options to the settings and opens their files, reading the
        user settings' file here instead of in JUCE. Calling it again closes
        and opens them afresh. The settings must not close their files in
        any other way while this object lives: it keeps watching them.
    */
    void open (juce::ApplicationProperties& settings, const juce::PropertiesFile::Options& options);

    /** What the last open found. */
    Condition getCondition() const noexcept     { return condition; }

    /** Where the bytes of an unreadable file go: the first free name. */
    static juce::File nameForKeptCopy (const juce::File& storeFile);

    /** Copies an unreadable file aside if the settings are about to write
        over it. Runs on every change of the settings and before they close.
    */
    void keepUnreadableFileIfDue();

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void stopWatching();

    juce::PropertiesFile* watched = nullptr;
    juce::File unreadableFile;
    Condition condition = Condition::absent;

    //==============================================================================
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserKitStoreFile)
};
