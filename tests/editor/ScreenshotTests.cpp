// Alt+S: the editor's pictures at two, four and eight times its size, on a desktop inside a
// temporary home folder, and the logger lines that report the outcome.
#include "DrawingTestUtils.h"
#include "EditorTestSupport.h"
#include "TemporaryHome.h"

namespace
{
    struct CapturingLogger : public juce::Logger
    {
        void logMessage (const juce::String& message) override { lines.add (message); }
        juce::StringArray lines;
    };

    constexpr int scales[] { 2, 4, 8 };

    class Screenshot : public OpenEditorTest
    {
    protected:
        void SetUp() override
        {
            OpenEditorTest::SetUp();
            if (IsSkipped())
                return;

            home = std::make_unique<TemporaryHome>();
            juce::Logger::setCurrentLogger (&logger);

            // Nothing else may redirect the desktop out of the temporary home.
            ASSERT_EQ (juce::File::getSpecialLocation (juce::File::userDesktopDirectory), home->getDesktop());
        }

        void TearDown() override
        {
            juce::Logger::setCurrentLogger (nullptr);
            home.reset();
        }

        void pressAltS() { EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('s', juce::ModifierKeys::altModifier, 0))); }

        juce::File folder() const { return home->getDesktop().getChildFile ("PluginScreenshots"); }
        juce::File picture (int scale) const { return folder().getChildFile ("Orvisto_" + juce::String (scale) + ".png"); }

        juce::StringArray successLines() const
        {
            return { "Screenshot saved at double resolution to: " + picture (2).getFullPathName(),
                     "Screenshot saved at quadruple resolution to: " + picture (4).getFullPathName(),
                     "Screenshot saved at eight-times resolution to: " + picture (8).getFullPathName() };
        }

        static juce::MemoryBlock contentOf (const juce::File& file)
        {
            juce::MemoryBlock block;
            file.loadFileAsData (block);
            return block;
        }

        static int occurrences (const juce::MemoryBlock& data, const char* tag)
        {
            const auto* bytes = static_cast<const char*> (data.getData());
            const auto length = std::strlen (tag);
            int count = 0;

            for (size_t i = 0; i + length <= data.getSize(); ++i)
                if (std::memcmp (bytes + i, tag, length) == 0)
                    ++count;

            return count;
        }

        std::unique_ptr<TemporaryHome> home;
        CapturingLogger logger;
    };
}

TEST_F (Screenshot, CreatesTheFolderAndSavesTheWholeEditorAtThreeSizes)
{
    ASSERT_FALSE (home->getDesktop().exists());
    pressAltS();

    EXPECT_TRUE (folder().isDirectory());
    EXPECT_EQ (logger.lines, successLines());

    for (int scale : scales)
    {
        SCOPED_TRACE (scale);
        const auto image = juce::ImageFileFormat::loadFrom (picture (scale));
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), 490 * scale);
        EXPECT_EQ (image.getHeight(), 375 * scale);

        // Points of the 490 x 375 editor, read at the middle of their scaled pixels: the corners
        // and the footer's bottom strip are background, the panels and the panner view are there.
        auto at = [&] (int x, int y) { return argbAt (image, x * scale + scale / 2, y * scale + scale / 2); };
        EXPECT_EQ (at (0, 0), 0xff323232u);
        EXPECT_EQ (at (489, 374), 0xff323232u);
        EXPECT_EQ (at (250, 373), 0xff323232u);
        EXPECT_EQ (at (12, 100), 0xff424242u);
        EXPECT_EQ (at (410, 250), 0xff424242u);
        EXPECT_EQ (at (20, 25), 0xff000000u);

        // The footer's maker word, in the accent colour, ends at the middle of the editor.
        const juce::Rectangle<int> footer (150 * scale, 340 * scale, 96 * scale, 35 * scale);
        EXPECT_GT (countExact (image, accentBlue, footer), 20 * scale * scale);
    }

    // Kept in the build folder for a person to look at.
    EXPECT_TRUE (picture (2).copyFileTo (juce::File (juce::String (ORVISTO_TEST_OUTPUT_DIR) + "/screenshot-2.png")));
}

TEST_F (Screenshot, ASecondExportReplacesEachFileWhole)
{
    pressAltS();
    juce::MemoryBlock first[3];

    // Longer earlier files: whatever the new picture's size, nothing of the old one may remain.
    for (size_t i = 0; i < 3; ++i)
    {
        first[i] = contentOf (picture (scales[i]));
        juce::FileOutputStream (picture (scales[i])).writeRepeatedByte ('x', 100000);
    }

    setParameterTo ("azimuth", 90.0f);
    ASSERT_TRUE (pumpUntil ([&] { return editor->azimuthSlider.getValue() == 90.0; }));
    pressAltS();

    auto expected = successLines();
    expected.addArray (successLines());
    EXPECT_EQ (logger.lines, expected);

    for (size_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (scales[i]);
        const auto data = contentOf (picture (scales[i]));

        // Exactly one PNG: its signature first, one end chunk, closing the file.
        ASSERT_GT (data.getSize(), 12u);
        EXPECT_EQ (std::memcmp (data.getData(), "\x89PNG\r\n\x1a\n", 8), 0);
        EXPECT_EQ (occurrences (data, "\x89PNG"), 1);
        EXPECT_EQ (occurrences (data, "IEND"), 1);
        EXPECT_EQ (std::memcmp (static_cast<const char*> (data.getData()) + data.getSize() - 8, "IEND", 4), 0);
        EXPECT_EQ (occurrences (data, "xxxxxxxx"), 0);

        // The newer picture, with the thumb moved.
        EXPECT_NE (data, first[i]);
        EXPECT_TRUE (juce::ImageFileFormat::loadFrom (data.getData(), data.getSize()).isValid());
    }
}

TEST_F (Screenshot, AFileInPlaceOfTheFolderFailsWithOneLine)
{
    ASSERT_TRUE (home->getDesktop().createDirectory());
    ASSERT_TRUE (folder().replaceWithText ("not a folder"));

    pressAltS();

    EXPECT_EQ (logger.lines, juce::StringArray ("Failed to save screenshot."));
    EXPECT_TRUE (folder().existsAsFile());
    EXPECT_EQ (folder().loadFileAsString(), "not a folder");
    EXPECT_EQ (home->getDesktop().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST_F (Screenshot, OneFileThatCannotBeOpenedStopsEveryPicture)
{
    // A folder where the 4x picture belongs cannot be opened for writing, not even by root.
    ASSERT_TRUE (folder().createDirectory());
    ASSERT_TRUE (picture (2).replaceWithText ("earlier picture"));
    ASSERT_TRUE (picture (4).createDirectory());

    pressAltS();

    EXPECT_EQ (logger.lines, juce::StringArray ("Failed to save screenshot."));
    EXPECT_EQ (picture (2).loadFileAsString(), "earlier picture");
    EXPECT_TRUE (picture (4).isDirectory());

    // Opening created the file that was missing; nothing was written into it.
    EXPECT_TRUE (picture (8).existsAsFile());
    EXPECT_EQ (picture (8).getSize(), 0);
}
