/*
 * Checks the embedded assets against what the program expects of them. Each recording in the table
 * is checked twice: by the raw bytes of its header, then through JUCE's WAV reader. The picture is
 * checked by its PNG header bytes and then by decoding it, and the Images component is drawn into
 * a small snapshot. The table pairs each embedded array with the channel count and sample rate it
 * must decode to, so adding or dropping a recording means editing both the table and the count the
 * first test asserts.
 */
#include <gtest/gtest.h>

#include "Images.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
    // One embedded recording: its name for failure messages, its bytes and byte count, and the
    // channel count and sample rate its header must declare.
    struct Recording
    {
        const char* name;
        const char* data;
        int size;
        int channels;
        int rate;
    };

   // Turns a bare identifier into an entry: #name gives the string for SCOPED_TRACE and name##Size
   // reaches the byte count stored beside the array, so each recording is spelled only once.
   #define REC(name, channels, rate) Recording { #name, Images::name, Images::name##Size, channels, rate }

    const Recording recordings[] =
    {
        REC (surdo_wav, 1, 44100),     REC (bdrum_wav, 1, 44100),     REC (tamborim_wav, 1, 44100),
        REC (pandeiro1_wav, 1, 44100), REC (pandeiro2_wav, 1, 44100), REC (panhi_wav, 2, 44100),
        REC (panlow_wav, 2, 44100),    REC (shaker_wav, 1, 44100),    REC (cuica1_wav, 1, 44100),
        REC (cuica2_wav, 1, 44100),    REC (hh_wav, 2, 44100),        REC (cajon2_wav, 2, 44100),
        REC (claps_wav, 2, 44100),     REC (reco_wav, 2, 44100),      REC (repique_wav, 2, 44100),
        REC (triloop_wav, 2, 44100),   REC (surdob_wav, 2, 44100),    REC (caixa_wav, 2, 44100),
        REC (agogo1_wav, 2, 44100),    REC (agogo2_wav, 2, 44100),    REC (atabaq_wav, 2, 44100),
        REC (timbal_wav, 1, 44100),    REC (panlow2_wav, 2, 44100),   REC (openh_wav, 2, 44100),
        REC (congao_wav, 2, 44100),    REC (congac_wav, 2, 44100),    REC (bongol_wav, 2, 44100),
        REC (bongoh_wav, 2, 44100),    REC (castan_wav, 2, 44100),    REC (snare_wav, 2, 44100),
        REC (casc_wav, 2, 44100),      REC (clave_wav, 2, 44100),     REC (cowguiro_wav, 2, 44100),
        REC (guiro_wav, 2, 44100),     REC (alfaia_wav, 1, 44100),    REC (bdixexa_wav, 2, 44100),
        REC (crash_wav, 1, 48000),     REC (hhhigh_wav, 2, 44100),    REC (hhixexa_wav, 2, 44100),
        REC (hhbaiao_wav, 2, 44100),   REC (cmar_wav, 1, 44100),      REC (caloop_wav, 2, 44100),
        REC (madeira_wav, 2, 44100),   REC (agocapo_wav, 2, 44100),   REC (agofun_wav, 2, 44100),
        REC (agoixe_wav, 2, 44100),    REC (agomar_wav, 2, 44100),    REC (aguidavi1_wav, 2, 44100),
        REC (aguidavi2_wav, 2, 44100), REC (apito_wav, 2, 44100),     REC (apito2_wav, 2, 44100),
        REC (bongohi_wav, 2, 44100),   REC (cajon1_wav, 2, 44100),    REC (cajon3_wav, 2, 44100),
        REC (zab1_wav, 2, 44100),      REC (zab2_wav, 2, 44100),      REC (prato_wav, 2, 44100),
        REC (pancap_wav, 2, 44100),    REC (choc_wav, 2, 44100),      REC (clap2_wav, 2, 44100),
        REC (sdsamba_wav, 2, 44100),
    };

   #undef REC

    // RIFF sizes are stored least significant byte first, whatever the machine's own byte order.
    juce::uint32 readLittleEndian32 (const char* p)
    {
        return juce::ByteOrder::littleEndianInt (p);
    }
}

//==============================================================================
TEST (Images, EveryRecordingIsACompletePcmWavOfItsForm)
{
    // The count catches an entry lost from or added to the table that the loop alone would not
    // notice.
    ASSERT_EQ (std::size (recordings), (size_t) 61);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    for (const auto& r : recordings)
    {
        SCOPED_TRACE (r.name);
        // Every fixed offset read below lies in the first 44 bytes, the size of a plain WAV
        // header, so a shorter array would be read past its end; ASSERT ends the test at the first
        // such recording.
        ASSERT_GT (r.size, 44);

        EXPECT_EQ (juce::String (r.data, 4), "RIFF");
        EXPECT_EQ (juce::String (r.data + 8, 4), "WAVE");
        // The RIFF size field counts everything after its own eight bytes of tag and size, so a
        // 1000-byte file must hold 992 there; trailing bytes would make the sum fall short of the
        // array's size.
        EXPECT_EQ ((int) readLittleEndian32 (r.data + 4) + 8, r.size) << "no bytes after the RIFF chunk";

        // The format chunk: plain integer PCM, 16 bits.
        EXPECT_EQ (juce::String (r.data + 12, 4), "fmt ");
        EXPECT_EQ (juce::ByteOrder::littleEndianShort (r.data + 20), 1);
        EXPECT_EQ (juce::ByteOrder::littleEndianShort (r.data + 34), 16);

        std::unique_ptr<juce::AudioFormatReader> reader (
            formats.createReaderFor (std::make_unique<juce::MemoryInputStream> (r.data, (size_t) r.size, false)));

        ASSERT_NE (reader, nullptr);
        EXPECT_EQ ((int) reader->numChannels, r.channels);
        EXPECT_EQ ((int) reader->sampleRate, r.rate);
        EXPECT_EQ ((int) reader->bitsPerSample, 16);
        EXPECT_FALSE (reader->usesFloatingPointData);

        const double seconds = (double) reader->lengthInSamples / reader->sampleRate;
        EXPECT_GT (seconds, 0.05);
        // Only crash_wav, the single 48000 Hz recording in the table, may run up to 3.2 seconds;
        // every other must stay under 0.9.
        EXPECT_LT (seconds, juce::String (r.name) == "crash_wav" ? 3.2 : 0.9);

        // Nothing silent, nothing clipped.
        juce::Range<float> levels[2];
        // Two ranges are enough because no entry in the table declares more than two channels.
        reader->readMaxLevels (0, reader->lengthInSamples, levels, (int) reader->numChannels);
        float loudest = 0.0f;

        // Each range runs from the most negative to the most positive sample, so the loudest
        // magnitude is the larger of the negated start and the end, taken over all channels.
        for (int ch = 0; ch < r.channels; ++ch)
            loudest = juce::jmax (loudest, -levels[ch].getStart(), levels[ch].getEnd());
        EXPECT_GT (loudest, 0.03f);
        EXPECT_LT (loudest, 0.9999f);
    }
}

TEST (Images, ThePictureIsA720By480PngWithAlpha)
{
    ASSERT_GT (Images::sambabackpan_pngSize, 8);
    EXPECT_EQ (juce::String (Images::sambabackpan_png + 1, 3), "PNG");

    // Colour type 6 and no interlace, straight from the header.
    EXPECT_EQ ((int) (juce::uint8) Images::sambabackpan_png[24], 8);
    // The image header follows the eight-byte signature, so byte 24 is the bit depth, byte 25 the
    // colour type and byte 28 the interlace method.
    EXPECT_EQ ((int) (juce::uint8) Images::sambabackpan_png[25], 6);
    EXPECT_EQ ((int) (juce::uint8) Images::sambabackpan_png[28], 0);

    // Decoding the whole file confirms that the header's claims hold and that the compressed data
    // decodes.
    const auto image = juce::ImageFileFormat::loadFrom (Images::sambabackpan_png, (size_t) Images::sambabackpan_pngSize);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 720);
    EXPECT_EQ (image.getHeight(), 480);
    EXPECT_TRUE (image.hasAlphaChannel());
}

TEST (Images, TheComponentFillsItsArea)
{
    Images images;
    // A 4-by-4 area is enough: the middle pixel lies away from every edge, so it shows what the
    // component paints inside its bounds, which must match this exact ARGB value.
    images.setBounds (0, 0, 4, 4);
    const auto snapshot = images.createComponentSnapshot (images.getLocalBounds(), false, 1.0f);
    EXPECT_EQ (snapshot.getPixelAt (2, 2).getARGB(), 0xff323e44u);
}
