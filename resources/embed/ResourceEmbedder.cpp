// Writes the Images unit: every resource file as a constant byte array inside
// the program, reached through Images::<name> and Images::<name>Size.
//
//   ResourceEmbedder <output folder> <file>...
//
// A resource's name is its file name with the dot made an underscore:
// surdo.wav becomes Images::surdo_wav.

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace
{
    struct Resource
    {
        std::string name;
        std::vector<unsigned char> bytes;
    };

    std::string resourceName (const std::string& path)
    {
        const auto slash = path.find_last_of ("/\\");
        std::string name = slash == std::string::npos ? path : path.substr (slash + 1);

        for (auto& c : name)
            if (! std::isalnum ((unsigned char) c))
                c = '_';

        if (! name.empty() && std::isdigit ((unsigned char) name[0]))
            name = "_" + name;

        return name;
    }

    bool writeIfChanged (const std::string& path, const std::string& content)
    {
        {
            std::ifstream existing (path, std::ios::binary);
            const std::string old ((std::istreambuf_iterator<char> (existing)), std::istreambuf_iterator<char>());

            if (existing && old == content)
                return true;
        }

        std::ofstream out (path, std::ios::binary | std::ios::trunc);
        out << content;
        return static_cast<bool> (out);
    }
}

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: ResourceEmbedder <output folder> <file>...\n";
        return 2;
    }

    const std::string outputFolder = argv[1];
    std::vector<Resource> resources;

    for (int i = 2; i < argc; ++i)
    {
        std::ifstream in (argv[i], std::ios::binary);

        if (! in)
        {
            std::cerr << "ResourceEmbedder: cannot read " << argv[i] << "\n";
            return 1;
        }

        resources.push_back ({ resourceName (argv[i]),
                               std::vector<unsigned char> ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>()) });
    }

    std::ostringstream header;
    header << "// Generated from the files in resources/ by ResourceEmbedder: do not edit.\n\n"
              "#pragma once\n\n"
              "#include <juce_gui_basics/juce_gui_basics.h>\n\n"
              "class Images final : public juce::Component\n"
              "{\n"
              "public:\n"
              "    Images();\n"
              "    ~Images() override;\n\n"
              "    void paint (juce::Graphics& g) override;\n"
              "    void resized() override;\n\n";

    for (const auto& r : resources)
        header << "    static const char* " << r.name << ";\n"
               << "    static const int " << r.name << "Size;\n";

    header << "\nprivate:\n"
              "    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Images)\n"
              "};\n";

    std::ostringstream source;
    source << "// Generated from the files in resources/ by ResourceEmbedder: do not edit.\n\n"
              "#include \"Images.h\"\n\n"
              "Images::Images() {}\n"
              "Images::~Images() {}\n\n"
              "void Images::paint (juce::Graphics& g)\n"
              "{\n"
              "    g.fillAll (juce::Colour (0xff323e44));\n"
              "}\n\n"
              "void Images::resized() {}\n\n";

    for (const auto& r : resources)
    {
        source << "static const unsigned char resource_Images_" << r.name << "[] = {";

        for (size_t i = 0; i < r.bytes.size(); ++i)
        {
            if (i % 24 == 0)
                source << "\n    ";

            source << (unsigned) r.bytes[i] << ',';
        }

        // A zero-length file still needs one element to be a legal array.
        if (r.bytes.empty())
            source << "\n    0";

        source << "\n};\n\n"
               << "const char* Images::" << r.name << " = (const char*) resource_Images_" << r.name << ";\n"
               << "const int Images::" << r.name << "Size = " << r.bytes.size() << ";\n\n";
    }

    if (! writeIfChanged (outputFolder + "/Images.h", header.str())
        || ! writeIfChanged (outputFolder + "/Images.cpp", source.str()))
    {
        std::cerr << "ResourceEmbedder: cannot write into " << outputFolder << "\n";
        return 1;
    }

    return 0;
}
