/*
 * Feeds SafeXmlReader::parse documents built to sit on either side of a small set of limits or to
 * break one rule each. It checks the outcome reported and, where parsing succeeds, the
 * juce::XmlElement tree returned. parseText runs every document under the same limits and checks,
 * on each call, that a tree comes back exactly when the outcome is parsed. One test also compares
 * against juce::parseXML, so that entity names read the same as in JUCE's own reader.
 */
#include <gtest/gtest.h>

#include "SafeXmlReader.h"

#include <string>

namespace
{
    using Outcome = SafeXmlReader::Outcome;

    // Kept small so the cases can cross each bound cheaply: a depth of 8 parses and 9 does not, 20
    // elements parse and 21 do not, and five attributes on one element, 32 attributes in all, or
    // 11 distinct names are each too many.
    constexpr SafeXmlReader::Limits limits { 8, 20, 4, 30, 10 };

    SafeXmlReader::Result parseText (const std::string& text, std::unique_ptr<juce::XmlElement>* element = nullptr)
    {
        SafeXmlReader::Result result;
        auto xml = SafeXmlReader::parse (text.data(), text.size(), limits, &result);
        // A tree without parsed, or parsed without a tree, fails here whatever the caller checks
        // next.
        EXPECT_EQ (xml != nullptr, result.outcome == Outcome::parsed) << text;

        // The tree is handed over only when asked for; otherwise it is destroyed on return.
        if (element != nullptr)
            *element = std::move (xml);

        return result;
    }

    std::string repeat (const std::string& s, int n)
    {
        std::string out;

        for (int i = 0; i < n; ++i)
            out += s;

        return out;
    }

    std::string nested (int levels)
    {
        // nested (3) gives <a><a><a></a></a></a>, three levels deep.
        return repeat ("<a>", levels) + repeat ("</a>", levels);
    }
}

//==============================================================================
TEST (SafeXmlReader, OutcomesOfDocuments)
{
    struct Case { const char* what; std::string text; Outcome expected; };

    // Limit cases come in pairs, one at the bound and one just past it, so a bound moved by one
    // shows. An unclosed nesting far past the depth reports beyondLimits, not malformed, so the
    // depth is caught before the missing end tags are. A document type, at the top or inside, is
    // refused as beyond the limits rather than read.
    const Case cases[] =
    {
        { "declaration, comment, empty root", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- c --><r/>", Outcome::parsed },
        { "byte-order mark", "\xef\xbb\xbf<r/>", Outcome::parsed },
        { "a comment of many '<'", "<r><!--" + repeat ("<", 1200) + "--><a/></r>", Outcome::parsed },
        { "'<' in a CDATA section", "<r><![CDATA[" + repeat ("<a>", 100) + "]]></r>", Outcome::parsed },
        { "content after the root", "<r/> whatever <x>", Outcome::parsed },
        { "depth at the limit", nested (8), Outcome::parsed },
        { "depth beyond the limit", nested (9), Outcome::beyondLimits },
        { "elements at the limit", "<r>" + repeat ("<a/>", 19) + "</r>", Outcome::parsed },
        { "elements beyond the limit", "<r>" + repeat ("<a/>", 20) + "</r>", Outcome::beyondLimits },
        { "attributes of one element beyond", "<r a='1' b='2' c='3' d='4' e='5'/>", Outcome::beyondLimits },
        { "attributes in all beyond", "<r>" + repeat ("<a x='1' y='2'/>", 16) + "</r>", Outcome::beyondLimits },
        { "attribute names beyond", "<r><a n1='' n2='' n3=''/><a n4='' n5='' n6=''/><a n7='' n8='' n9=''/><a n10='' n11=''/></r>", Outcome::beyondLimits },
        { "document type", "<!DOCTYPE r [<!ENTITY e \"&e;\">]><r>&e;</r>", Outcome::beyondLimits },
        { "document type inside", "<r><!DOCTYPE x></r>", Outcome::beyondLimits },
        { "end tag of another name", "<r><a></b></r>", Outcome::malformed },
        { "unclosed", "<r><a>", Outcome::malformed },
        { "unclosed nesting far beyond the limit", repeat ("<a>", 30000), Outcome::beyondLimits },
        { "names starting with a digit, '-' or '.', as JUCE takes them", "<r><1/><-a/><.x 2b='1'/><a.b-c:d/></r>", Outcome::parsed },
        { "an empty name", "<r>< a/></r>", Outcome::malformed },
        { "a name beyond ASCII", "<r v\xc3\xa9='1'/>", Outcome::malformed },
        { "a name holding a replaced byte", "<r v\xf1lue='1'/>", Outcome::malformed },
        { "unknown entity", "<r>&nbsp;</r>", Outcome::malformed },
        { "character zero", "<r>&#0;</r>", Outcome::malformed },
        { "surrogate", "<r v='&#xD800;'/>", Outcome::malformed },
        { "beyond Unicode", "<r v='&#x110000;'/>", Outcome::malformed },
        { "unquoted attribute", "<r v=1/>", Outcome::malformed },
        { "unterminated attribute", "<r v=\"Mine", Outcome::malformed },
        { "unterminated comment", "<r><!-- </r>", Outcome::malformed },
        { "no element", "  text ", Outcome::malformed },
        { "nothing", "", Outcome::malformed },
    };

    for (const auto& c : cases)
        EXPECT_EQ (parseText (c.text).outcome, c.expected) << c.what;
}

TEST (SafeXmlReader, TreeKeepsOrderTextsAndReferences)
{
    std::unique_ptr<juce::XmlElement> xml;
    // The text mixes entity and character references in an attribute, a newline inside one, text
    // around a comment with a CR LF pair, CDATA holding markup, white space between elements, and
    // an end tag with a space before its '>'.
    const std::string text = "<r a=\"x &amp; &lt;&gt; &quot;&apos; &#233;&#x20AC;\" b='line\nend'>"
                             "<first n=\"1\"/> text &amp; more <!-- gone -->\r\nend"
                             "<second><![CDATA[<raw>]]></second>  <third/>"
                             "</r >";
    ASSERT_EQ (parseText (text, &xml).outcome, Outcome::parsed);

    EXPECT_EQ (xml->getTagName(), "r");
    EXPECT_EQ (xml->getStringAttribute ("a"), juce::String (juce::CharPointer_UTF8 ("x & <> \"' \xc3\xa9\xe2\x82\xac")));
    EXPECT_EQ (xml->getStringAttribute ("b"), "line\nend");

    // Children in the order of the text; white space between elements is no child.
    juce::StringArray children;

    for (auto* child : xml->getChildIterator())
        children.add (child->isTextElement() ? "text:" + child->getText() : child->getTagName());

    // The comment vanishes and the text on both sides becomes one child, with the CR LF pair read
    // as a single newline.
    EXPECT_EQ (children, juce::StringArray ({ "first", "text: text & more \nend", "second", "third" }));
    EXPECT_EQ (xml->getChildByName ("second")->getAllSubText(), "<raw>");
    EXPECT_EQ (xml->getChildByName ("first")->getIntAttribute ("n"), 1);
}

TEST (SafeXmlReader, AnAttributeGivenTwiceKeepsItsFirstValue)
{
    std::unique_ptr<juce::XmlElement> xml;
    // The first two attributes have no space between them and are still accepted; the second id is
    // dropped, leaving two attributes.
    ASSERT_EQ (parseText ("<r id=\"a\"id=\"b\" v='1'/>", &xml).outcome, Outcome::parsed);
    EXPECT_EQ (xml->getNumAttributes(), 2);
    EXPECT_EQ (xml->getStringAttribute ("id"), "a");
}

TEST (SafeXmlReader, MalformedUtf8IsReplacedAndReported)
{
    const std::string text = "<r v=\"Mine\xf1\" w=\"\xc3\x87\xed\xa0\x80\"/>";
    std::unique_ptr<juce::XmlElement> xml;
    const auto result = parseText (text, &xml);

    ASSERT_EQ (result.outcome, Outcome::parsed);
    EXPECT_TRUE (result.encodingRepaired);
    EXPECT_EQ (xml->getStringAttribute ("v"), juce::String (juce::CharPointer_UTF8 ("Mine\xef\xbf\xbd")));
    EXPECT_EQ (xml->getStringAttribute ("w"), juce::String (juce::CharPointer_UTF8 ("\xc3\x87\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd")));

    // A valid sequence alone leaves the flag clear, so it reports only actual repairs.
    EXPECT_FALSE (parseText ("<r v=\"\xc3\x87\"/>").encodingRepaired);
}

TEST (SafeXmlReader, ReadingStopsAtAZeroByte)
{
    const char text[] = "<r/>\0<<<<";
    SafeXmlReader::Result result;
    // Subtracting one drops only the literal's own terminator, so the zero byte inside lies within
    // the length passed.
    const auto xml = SafeXmlReader::parse (text, sizeof (text) - 1, limits, &result);
    EXPECT_EQ (result.outcome, Outcome::parsed);

    const char cut[] = "<r>\0</r>";
    // Here the zero byte comes before the end tag, so what is read is an unclosed element and no
    // tree comes back.
    EXPECT_EQ (SafeXmlReader::parse (cut, sizeof (cut) - 1, limits), nullptr);
}

TEST (SafeXmlReader, EntityNamesReadInAnyLetterCaseAsJuceReadsThem)
{
    const std::pair<const char*, const char*> cases[]
    {
        { "amp", "&" }, { "AMP", "&" }, { "Lt", "<" }, { "gT", ">" }, { "QUOT", "\"" }, { "aPoS", "'" },
    };

    for (const auto& [name, expected] : cases)
    {
        SCOPED_TRACE (name);
        const auto text = std::string ("<r a=\"x&") + name + ";y\"/>";

        std::unique_ptr<juce::XmlElement> ours;
        ASSERT_EQ (parseText (text, &ours).outcome, Outcome::parsed);
        EXPECT_EQ (ours->getStringAttribute ("a"), juce::String ("x") + expected + "y");

        // JUCE's parser on the same text is the reference the decoded value must match.
        const auto juces = juce::parseXML (juce::String (juce::CharPointer_UTF8 (text.c_str())));
        ASSERT_NE (juces, nullptr);
        EXPECT_EQ (ours->getStringAttribute ("a"), juces->getStringAttribute ("a"));
    }

    // (A letter beyond ASCII reads as JUCE's reader takes it in the C
    // library's locale; none is the capital of a 't'.)
    for (const auto* name : { "ampx", "am", "l", "apo", "quo\xc5\xbf" })
    {
        SCOPED_TRACE (name);
        // Names that only begin like a known entity, or are cut short of one, are malformed.
        EXPECT_EQ (parseText (std::string ("<r a=\"x&") + name + ";y\"/>").outcome, Outcome::malformed);
    }
}
