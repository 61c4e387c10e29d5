// Writes the fuzzer's seed corpus: blocks saved by the program in a few
// states, and hand-made variations of them that exercise each restore rule.
// Run by hand when the state format changes:
//     build/tests-asan/tests/fuzz/zevo4_state_seeds tests/fuzz/corpus tests/data

#include "MultiOutSynth.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
    // Returns the block exactly as getStateInformation writes it, so seeds match what a host would
    // store.
    juce::MemoryBlock save (MultiOutSynth& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    juce::MemoryBlock pack (const juce::XmlElement& xml)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (xml, block);
        return block;
    }

    // Builds by hand the layout getXmlFromBinary reads: a four-byte marker, a four-byte length,
    // the UTF-8 text and a zero byte. This lets the seeds carry text that XmlElement output would
    // not produce, such as comments, CDATA and entity references.
    juce::MemoryBlock packText (const juce::String& text)
    {
        juce::MemoryOutputStream out;
        out.write ("VC2!", 4);
        out.writeInt ((int) text.getNumBytesAsUTF8());
        out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
        out.writeByte (0);
        return out.getMemoryBlock();
    }

    /** The same changes as the state tests make: every table, the label and
        every parameter away from the defaults.
    */
    void customise (MultiOutSynth& p)
    {
        // Holds one key per track, so numTracks must not exceed these eight entries.
        const char* const keys[] { "Pand1", "Conga1", "Agogo2", "Snare", "Clave", "Guiro", "Timbal", "Crash" };

        for (int t = 0; t < MultiOutSynth::numTracks; ++t)
        {
            p.trackInst[t] = keys[t];
            // Tracks get notes 50, 51, 52 and so on, so a note restored to the wrong track shows
            // as a difference.
            p.setTrackNote (t, 50 + t);
        }

        // The label mixes XML-special characters with a two-byte UTF-8 character, so saving has to
        // escape and encode it.
        p.kitLabel.setText (juce::CharPointer_UTF8 ("Festa <&> \"\xc3\x87\""), juce::dontSendNotification);
        p.trackPlay();

        // Each parameter moves to the side of 0.5 opposite its default: a default of 0.2 becomes
        // 0.75 and a default of 1.0 becomes 0.25. As a result, none keeps its default.
        for (auto* parameter : p.getParameters())
            parameter->setValueNotifyingHost (parameter->getDefaultValue() < 0.5f ? 0.75f : 0.25f);
    }

    // Reports each file and returns false on failure, so run can fold every result into one exit
    // code.
    bool write (const juce::File& folder, const juce::String& name, const juce::MemoryBlock& block)
    {
        const auto file = folder.getChildFile (name);
        const bool ok = file.replaceWithData (block.getData(), block.getSize());
        std::cout << (ok ? "wrote " : "FAILED ") << file.getFullPathName() << "\n";
        return ok;
    }

    int run (const juce::File& corpus, const juce::File& data)
    {
        bool ok = corpus.createDirectory() && data.createDirectory();

        MultiOutSynth fresh;
        // The default state gives the fuzzer a seed that restores with nothing changed.
        const auto freshBlock = save (fresh);
        ok &= write (corpus, "fresh.bin", freshBlock);

        MultiOutSynth festa;
        customise (festa);
        const auto festaBlock = save (festa);
        ok &= write (corpus, "festa.bin", festaBlock);
        // The same customised block also goes to the test data folder for the state tests.
        ok &= write (data, "state-festa.bin", festaBlock);

        // The variants start from the processor's own element. If the saved block does not parse,
        // run stops with 1 before writing any variant.
        const auto xml = juce::AudioProcessor::getXmlFromBinary (festaBlock.getData(), (int) festaBlock.getSize());

        if (xml == nullptr)
            return 1;

        // Each variant changes a fresh copy, so one variant's edits never leak into the next.
        auto variant = [&] (const char* name, auto&& change)
        {
            juce::XmlElement copy (*xml);
            change (copy);
            ok &= write (corpus, name, pack (copy));
        };

        variant ("no-note0.bin",        [] (auto& x) { x.removeAttribute ("note0"); });
        // These note texts cover trailing letters, a decimal, a negative, a leading letter, a
        // value too large for an int and a leading space with a plus sign.
        variant ("note-texts.bin",      [] (auto& x) { x.setAttribute ("note1", "40abc"); x.setAttribute ("note2", "4.9");
                                                       x.setAttribute ("note3", "-5"); x.setAttribute ("note4", "x40");
                                                       x.setAttribute ("note5", "99999999999"); x.setAttribute ("note6", " +7"); });
        variant ("no-inst0.bin",        [] (auto& x) { x.removeAttribute ("inst0"); });
        variant ("unknown-keys.bin",    [] (auto& x) { x.setAttribute ("inst2", "Nothing"); x.setAttribute ("inst5", ""); });
        variant ("no-params.bin",       [] (auto& x) { x.deleteAllChildElements(); });
        variant ("tag-case.bin",        [] (auto& x) { x.setTagName ("zEVO4"); });
        variant ("other-tag.bin",       [] (auto& x) { x.setTagName ("Other"); });
        // The first five children by index get a non-finite, an out-of-range or a missing value,
        // or an unknown id. Children that do not exist are skipped.
        variant ("odd-values.bin",      [] (auto& x) { if (auto* c = x.getChildElement (0)) c->setAttribute ("value", "nan");
                                                       if (auto* c = x.getChildElement (1)) c->setAttribute ("value", "1e39");
                                                       if (auto* c = x.getChildElement (2)) c->setAttribute ("value", "-inf");
                                                       if (auto* c = x.getChildElement (3)) c->removeAttribute ("value");
                                                       if (auto* c = x.getChildElement (4)) c->setAttribute ("id", "nothing"); });
        variant ("extra-content.bin",   [] (auto& x) { x.setAttribute ("base64:blob", "SGVsbG8=");
                                                       x.createNewChildElement ("PARAM")->setAttribute ("id", "level");
                                                       x.createNewChildElement ("Other")->createNewChildElement ("Deeper");
                                                       x.addTextElement ("text"); });

        auto cut = festaBlock;
        // Halving the block leaves the length field claiming more bytes than remain.
        cut.setSize (cut.getSize() / 2);
        ok &= write (corpus, "cut-short.bin", cut);

        auto longLength = festaBlock;
        // Byte 7 is the top byte of the little-endian length in bytes 4 to 7. Setting it to 0x40
        // makes the length at least 1073741824, far past the block's end.
        longLength[7] = (char) 0x40;
        ok &= write (corpus, "length-too-large.bin", longLength);

        ok &= write (corpus, "comment-and-cdata.bin",
                     packText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <!-- c --><Zevo4 inst0=\"Surdo\" note0=\"40\"><![CDATA[x]]><PARAM id=\"pitch1\" value=\"2\"/></Zevo4>"));
        ok &= write (corpus, "entities.bin",
                     packText ("<Zevo4 inst0=\"Su&#114;do\" note0=\"&#52;&#x30;\" disKit=\"&lt;&amp;&gt;&quot;&apos;&unknown;\"/>"));

        return ok ? 0 : 1;
    }
}

int main (int argc, char** argv)
{
    // Anything but exactly two folder arguments prints the usage and exits with 2.
    if (argc != 3)
    {
        std::cerr << "usage: zevo4_state_seeds <corpus folder> <test data folder>\n";
        return 2;
    }

    // Under a home of its own: the processor opens the user-kit store.
    char pattern[] = "/tmp/zevo4-seeds-home-XXXXXX";

    // mkdtemp fills in the X's of pattern in place. If it fails, HOME is left as it was.
    if (auto* made = mkdtemp (pattern))
    {
        setenv ("HOME", made, 1);
        unsetenv ("XDG_CONFIG_HOME");
    }

    // getChildFile resolves relative arguments against the working directory and takes absolute
    // ones as they are.
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto corpus = cwd.getChildFile (argv[1]);
    const auto data = cwd.getChildFile (argv[2]);

    int result = 0;

    {
        // This scope ends JUCE's lifetime before the temporary home is deleted, and run has
        // already destroyed its processors by then.
        juce::ScopedJuceInitialiser_GUI juce;
        result = run (corpus, data);
    }

    juce::File (juce::String (pattern)).deleteRecursively();
    return result;
}
