// libFuzzer target for the parsing alone, thousands of inputs a second: the
// input as XML text, as the text of a state block and as the bytes of a
// user-kit store. Built by scripts/fuzz.sh only.

#include "SafeXmlReader.h"
#include "MultiOutSynth.h"
#include "SettingsFileFormat.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    constexpr SafeXmlReader::Limits limits { 16, 1000, 256, 4000, 1000 };

    SafeXmlReader::Result result;
    const auto xml = SafeXmlReader::parse (data, size, limits, &result);

    if ((xml != nullptr) != (result.outcome == SafeXmlReader::Outcome::parsed))
    {
        std::fputs ("A document came back without being parsed, or none although it was\n", stderr);
        std::abort();
    }

    // Whatever was read stays within the limits.
    if (xml != nullptr)
    {
        int elements = 0;
        std::vector<std::pair<const juce::XmlElement*, int>> pending { { xml.get(), 1 } };

        while (! pending.empty())
        {
            const auto [element, depth] = pending.back();
            pending.pop_back();

            if (element->isTextElement())
                continue;

            if (++elements > limits.maxElements || depth > limits.maxDepth
                 || element->getNumAttributes() > limits.maxAttributesPerElement)
            {
                std::fputs ("A document beyond the limits was read\n", stderr);
                std::abort();
            }

            for (auto* child : element->getChildIterator())
                pending.push_back ({ child, depth + 1 });
        }
    }

    const auto& allowance = MultiOutSynth::userKitStoreAllowance();
    const auto storeLimits = allowance.readerLimits();
    const auto contents = SettingsFileFormat::read (data, size, storeLimits);
    using Condition = SettingsFileFormat::Condition;

    if (contents.condition != Condition::readable && contents.condition != Condition::repaired)
    {
        if (! contents.values.empty())
        {
            std::fputs ("A store that was not read gave keys\n", stderr);
            std::abort();
        }

        return 0;
    }

    // Only what holds the allowance is taken as the store (a value held as
    // an element may grow by its escaping, and count against it then).
    if (! allowance.holds (contents.values))
        return 0;

    // What was read is written so that it reads back exactly, within the
    // same limits, and holds the allowance again.
    const auto written = SettingsFileFormat::toXml (contents.values);
    const auto again = SettingsFileFormat::read (written.getData(), written.getSize(), storeLimits);

    if (again.condition != Condition::readable || again.values != contents.values || ! allowance.holds (again.values))
    {
        std::fputs ("A store written from what was read does not read back the same\n", stderr);
        std::abort();
    }

    return 0;
}
