// Times the kit store's file as the program opens and saves it: a store at
// its limits in each of JUCE's forms, stores far beyond them (refused), a
// "Save" of ten kits with the longest names, and a state block of 50,000 root
// attributes, restored and saved. It measures; it never fails on its results.
// Built beside the benchmark:
//     cmake --build build/bench --target zevo4_store_bench && build/bench/bench/zevo4_store_bench

#include "MultiOutSynth.h"
#include "helpers/TemporaryHome.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>

namespace
{
    constexpr int numKeys = 50000;

    double millisecondsOf (const std::function<void()>& work)
    {
        const auto start = std::chrono::steady_clock::now();
        work();
        return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    }

    juce::File storeFile()
    {
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                   .getChildFile (ZEVO4_APP_NAME).getChildFile (juce::String (ZEVO4_APP_NAME) + ".settings");
    }

    /** Ten kits with the longest names, then other keys up to the count. */
    std::map<juce::String, juce::String> valuesAtTheLimit (int numKeysInAll)
    {
        std::map<juce::String, juce::String> values { { "popnum", "10" } };

        for (int k = 0; k < MultiOutSynth::numKitSlots; ++k)
        {
            values[MultiOutSynth::kitNameKey (k)] = juce::String::repeatedString ("<", MultiOutSynth::maxKitNameLength);

            for (int t = 0; t < MultiOutSynth::numTracks; ++t)
            {
                values[MultiOutSynth::kitInstKey (k, t)] = MultiOutSynth::defaultKitKeys[t];
                values[MultiOutSynth::kitNoteKey (k, t)] = juce::String (36 + t);
            }
        }

        for (int i = 0; (int) values.size() < numKeysInAll; ++i)
            values["key" + juce::String (i)] = juce::String (i);

        return values;
    }

    /** A store as JUCE writes it, in the given form. */
    void writeStore (juce::PropertiesFile::StorageFormat format, const std::map<juce::String, juce::String>& values)
    {
        storeFile().getParentDirectory().createDirectory();
        storeFile().deleteFile();

        juce::PropertiesFile::Options options;
        options.storageFormat = format;
        juce::PropertiesFile writer (storeFile(), options);
        writer.getAllProperties().addMap (values);
        writer.save();
    }

    /** Starts a processor on whatever store lies there and reads its kits. */
    double startAndReadKits()
    {
        return millisecondsOf ([]
        {
            MultiOutSynth processor;
            processor.retrievePop();
            processor.retrieveKit();
        });
    }

    juce::MemoryBlock stateWithRootAttributes (int count)
    {
        juce::MemoryOutputStream text;
        text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Zevo4 inst0=\"Surdo\" note0=\"36\" disKit=\"Many\"";

        for (int i = 0; i < count; ++i)
            text << " extra" << i << "=\"" << i << "\"";

        text << "/>";

        juce::MemoryOutputStream block;
        block.write ("VC2!", 4);
        block.writeInt ((int) text.getDataSize());
        block.write (text.getData(), text.getDataSize());
        block.writeByte (0);
        return block.getMemoryBlock();
    }

    int run()
    {
        std::printf ("%-52s %10s\n", "what", "ms");

        storeFile().deleteFile();
        const auto baseline = startAndReadKits();
        std::printf ("%-52s %10.1f\n", "start and read the kits, no store", baseline);

        const std::pair<const char*, juce::PropertiesFile::StorageFormat> forms[]
        {
            { "XML", juce::PropertiesFile::storeAsXML },
            { "binary", juce::PropertiesFile::storeAsBinary },
            { "compressed", juce::PropertiesFile::storeAsCompressedBinary },
        };

        const auto atTheLimit = valuesAtTheLimit (MultiOutSynth::userKitStoreAllowance().readerLimits().maxKeys);
        std::map<juce::String, juce::String> farBeyond;

        for (int i = 0; i < numKeys; ++i)
            farBeyond["key" + juce::String (i)] = juce::String (i);

        for (const auto& [form, format] : forms)
        {
            writeStore (format, atTheLimit);
            std::printf ("%-52s %10.1f\n", (juce::String ("start, store at the limits, ") + form).toRawUTF8(), startAndReadKits());
            writeStore (format, farBeyond);
            std::printf ("%-52s %10.1f\n", (juce::String ("start, 50000 keys (refused), ") + form).toRawUTF8(), startAndReadKits());
        }

        {
            storeFile().deleteFile();
            MultiOutSynth processor;
            processor.settings.getUserSettings()->getAllProperties().addMap (valuesAtTheLimit (171));
            std::printf ("%-52s %10.1f\n", "Save, ten kits of 1000-character names",
                         millisecondsOf ([&] { processor.saveUserKits(); }));
        }

        storeFile().deleteFile();

        MultiOutSynth processor;

        for (const auto count : { 250, numKeys })
        {
            const auto block = stateWithRootAttributes (count);
            juce::MemoryBlock saved;

            const auto ms = millisecondsOf ([&]
            {
                processor.setStateInformation (block.getData(), (int) block.getSize());
                processor.getStateInformation (saved);
            });

            std::printf ("%-52s %10.1f\n", (juce::String ("restore and save, ") + juce::String (count) + " root attributes").toRawUTF8(), ms);
        }

        return 0;
    }
}

int main()
{
    // A home of its own for the store, and no display.
    setenv ("DISPLAY", "unix:4077", 1);
    TemporaryHome home ("store-bench");
    juce::ScopedJuceInitialiser_GUI juce;
    return run();
}
