/*
 * Tests the page that shows a finished elixir, by calling its mouse handlers, button callbacks and
 * save function directly, so that no window, drag or file dialog is needed. The fixture sets the
 * processor's elixir fields itself, and the page reads them when it paints, drags or saves.
 * Drawing is checked by painting into an image and reading pixels at page coordinates. Drags are
 * collected by RecordingPage, and status lines arrive in messages through onStatus. Tests that
 * count messages clear the list or allow for earlier entries.
 */
#include "TestSupport.h"

#include "ui/Palette.h"
#include "ui/ResultPage.h"

using namespace testing_support;

namespace
{
/** A result page that records the files it would hand to the window system's drag. */
struct RecordingPage : ResultPage
{
    using ResultPage::ResultPage;
    void dragFileOut (const juce::File& file) override { dragged.add (file); }
    juce::Array<juce::File> dragged;
};

/** A processor holding a published elixir, as a successful cook leaves it. */
struct ResultPageFixture : testing::Test
{
    ResultPageFixture()
    {
        page.setBounds (16, 80, 788, 658);
        page.onStatus = [this] (const juce::String& m) { messages.add (m); };
    }

    juce::File publishElixir (float peakValue = 0.0f)
    {
        // Writes a real WAV file and fills the three elixir fields without cooking. The 512
        // overview bins all get peakValue, which has nothing to do with the sine in the file, so a
        // test can choose the drawn height freely.
        auto folder = processor.getElixirFolder();
        folder.createDirectory();
        const auto file = writeWav (folder.getChildFile ("Elixir_20250301-214501_0a3f.wav"),
                                    makeSine (60.0, 0.3, 44100.0, 0.5f, 2));
        processor.elixirFile = file;
        processor.elixirName = "ELIXIR #1";
        processor.elixirOverview.assign (512, peakValue);
        return file;
    }

    juce::MouseEvent mouseAt (juce::Point<float> position, juce::Point<float> down)
    {
        // The final argument marks the event as a drag when the position differs from the press
        // point; with equal points it is a plain press or release.
        return { juce::Desktop::getInstance().getMainMouseSource(), position, {},
                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                 juce::MouseInputSource::defaultTiltY, &page, &page, juce::Time::getCurrentTime(),
                 down, juce::Time::getCurrentTime(), 1, position != down };
    }

    /** One press at `down`, moved through the given points. */
    void press (juce::Point<float> down, std::initializer_list<juce::Point<float>> moves)
    {
        // No mouseUp follows. A test that wants one sends it itself, and otherwise the next
        // mouseDown has to begin a new press.
        page.mouseDown (mouseAt (down, down));
        for (auto p : moves)
            page.mouseDrag (mouseAt (p, down));
    }

    juce::Image render()
    {
        // The image has the page's size and starts transparent, so pixel (x, y) is page point (x,
        // y) and can be compared with layout numbers directly.
        juce::Image image (juce::Image::ARGB, page.getWidth(), page.getHeight(), true);
        juce::Graphics g (image);
        page.paintEntireComponent (g, true);
        return image;
    }

    // The order of these members matters: page is built from processor and its callback counts in
    // backs, so both must exist before it and outlive it.
    ThumpwrightProcessor processor;
    int backs = 0;
    RecordingPage page { processor, [this] { ++backs; } };
    juce::StringArray messages;
};

// Exact equality on purpose: a pixel blended at an edge or drawn with some transparency does not
// count as gold.
bool isGold (juce::Colour c) { return c == Palette::gold; }

float brightness (juce::Colour c) { return c.getPerceivedBrightness(); }
} // namespace

TEST_F (ResultPageFixture, LayoutAtTheDesignSize)
{
    // The margins are 20 px: 20 + 748 = 768, which is 788 - 20. The area ends at row 594, 10 px
    // above the buttons, and these end at 604 + 34 = 638, which is 658 - 20.
    EXPECT_EQ (page.getWaveArea(), juce::Rectangle<int> (20, 76, 748, 518));
    EXPECT_EQ (page.getBackButton().getBounds(), juce::Rectangle<int> (20, 604, 200, 34));
    EXPECT_EQ (page.getSaveWavButton().getBounds(), juce::Rectangle<int> (648, 604, 120, 34));
    EXPECT_EQ (page.getBackButton().getButtonText(), "< BACK TO THE CAULDRON");
    EXPECT_EQ (page.getSaveWavButton().getButtonText(), "SAVE WAV...");
    EXPECT_EQ (page.getBackButton().findColour (juce::TextButton::buttonColourId), Palette::gold.withAlpha (0.12f));
    EXPECT_EQ (page.getSaveWavButton().findColour (juce::TextButton::textColourOffId), Palette::text);

    // A page too small for its margins lays out without negative sizes.
    page.setSize (30, 30);
    // Two margins of 20 px would leave 30 - 40 = -10 px of width, which has to become an empty
    // area.
    EXPECT_TRUE (page.getWaveArea().isEmpty());
    EXPECT_GE (page.getSaveWavButton().getWidth(), 0);
}

TEST_F (ResultPageFixture, BackButtonRunsTheBackCallback)
{
    page.getBackButton().onClick();
    EXPECT_EQ (backs, 1);

    ThumpwrightProcessor other;
    ResultPage withoutCallback (other, {});
    withoutCallback.getBackButton().onClick(); // nothing to run, nothing breaks
}

TEST_F (ResultPageFixture, WaveHas720ColumnsCentredOnRow335)
{
    // The wave area's centre is x = 20 + 374 = 394 and y = 76 + 259 = 335, so 720 columns run from
    // 34 to 753. With 241 px to either side, the bars fill y from 94 up to, but not including,
    // 576.
    publishElixir (1.0f);
    const auto loud = render();

    // Full-scale peaks: opaque gold from x 34 to 753, 241 px to either side of the centre line.
    for (int x : { 34, 200, 394, 753 })
    {
        EXPECT_TRUE (isGold (loud.getPixelAt (x, 335))) << x;
        EXPECT_TRUE (isGold (loud.getPixelAt (x, 94))) << x;
        EXPECT_TRUE (isGold (loud.getPixelAt (x, 575))) << x;
        EXPECT_FALSE (isGold (loud.getPixelAt (x, 93))) << x;
        EXPECT_FALSE (isGold (loud.getPixelAt (x, 576))) << x;
        // The faint tips reach 2.5 px further and no more.
        EXPECT_GT (brightness (loud.getPixelAt (x, 92)), brightness (loud.getPixelAt (x, 90)) + 0.05f) << x;
        // A tip of 2.5 px above y = 94 ends at 91.5. It covers row 92 but reaches neither 90 nor
        // 89, so those two rows both show the bare ground.
        EXPECT_NEAR (brightness (loud.getPixelAt (x, 89)), brightness (loud.getPixelAt (x, 90)), 0.01f) << x;
    }
    for (int x : { 33, 754 })
        EXPECT_FALSE (isGold (loud.getPixelAt (x, 335))) << x;

    // Silence still draws a 2 px line about the centre: rows 334 and 335.
    processor.elixirOverview.assign (512, 0.0f);
    // The overview was changed without telling the page, so the new peaks appear because painting
    // reads them from the processor.
    const auto quiet = render();
    EXPECT_TRUE (isGold (quiet.getPixelAt (34, 334)));
    EXPECT_TRUE (isGold (quiet.getPixelAt (753, 335)));
    EXPECT_FALSE (isGold (quiet.getPixelAt (394, 333)));
    EXPECT_FALSE (isGold (quiet.getPixelAt (394, 336)));
}

TEST_F (ResultPageFixture, WaveColumnsShowThePeakOfTheirBins)
{
    publishElixir (0.0f);
    // Bin 256 lies under column k with k x 512 / 720 <= 256 < (k + 1) x 512 / 720, so k = 360.
    processor.elixirOverview[256] = 0.5f;
    const auto image = render();

    const int cy = 335;
    // The cast cuts 120.5 to 120, so the row checked is 335 - 120 = 215.
    const int v = (int) (0.5f * 241.0f); // 120.5 px
    EXPECT_TRUE (isGold (image.getPixelAt (34 + 360, cy - v)));
    // Column 361 starts at 361 x 512 / 720 = 256.7, still within bin 256, and is left unchecked.
    // Column 362 starts at 257.4 and must stay low.
    EXPECT_FALSE (isGold (image.getPixelAt (34 + 362, cy - v)));
}

TEST_F (ResultPageFixture, LocationLineSitsAtRow570)
{
    const auto file = publishElixir (0.0f);
    EXPECT_EQ (ResultPage::locationText (file), "Thumpwright / Elixirs / Elixir_20250301-214501_0a3f.wav");

    const auto image = render();
    // Counts the rows from fromY up to, but not including, toY that hold at least one bright
    // pixel. The break leaves a row at its first hit, so it counts once however much text it
    // holds.
    const auto brightRowsIn = [&] (int fromY, int toY)
    {
        int rows = 0;
        for (int y = fromY; y < toY; ++y)
            for (int x = 30; x < 758; ++x)
                if (brightness (image.getPixelAt (x, y)) > 0.35f)
                {
                    ++rows;
                    break;
                }
        return rows;
    };

    // With peaks of 0 the wave stays close to row 335, so bright pixels this far down come from
    // the text.
    EXPECT_GE (brightRowsIn (570, 584), 6);
    EXPECT_EQ (brightRowsIn (540, 570), 0);
    EXPECT_EQ (brightRowsIn (584, 593), 0);

    // The location is drawn even after the file was deleted.
    file.deleteFile();
    // One row through the middle of the text is enough here: a single bright pixel shows that the
    // line is still drawn.
    EXPECT_GE ([&] { const auto again = render(); int n = 0;
                     for (int x = 30; x < 758; ++x) n += brightness (again.getPixelAt (x, 577)) > 0.35f; return n; }(), 1);
}

TEST_F (ResultPageFixture, NoElixirDrawsTheGroundButNoWave)
{
    const auto image = render();
    EXPECT_FALSE (isGold (image.getPixelAt (394, 335)));
    EXPECT_FALSE (isGold (image.getPixelAt (394, 334)));

    // The title block shows the elixir's name in gold once there is one.
    const auto goldInTitle = [] (const juce::Image& im)
    {
        // Text edges are blended, so isGold would miss most of them. High green with low blue
        // accepts yellowish pixels and rejects white or grey ones.
        int n = 0;
        for (int y = 20; y < 48; ++y)
            for (int x = 300; x < 490; ++x)
                n += im.getPixelAt (x, y).getGreen() > 150 && im.getPixelAt (x, y).getBlue() < 110;
        return n;
    };
    EXPECT_EQ (goldInTitle (image), 0);
    publishElixir();
    EXPECT_GT (goldInTitle (render()), 20);
}

TEST_F (ResultPageFixture, DragStartsOncePerPressAfterMoreThanSevenPixels)
{
    const auto file = publishElixir();
    const juce::Point<float> inside (100.0f, 300.0f);

    // The distance must be greater than 7, so a move of exactly 7 px does not start a drag.
    press (inside, { inside.translated (7.0f, 0.0f) });
    EXPECT_TRUE (page.dragged.isEmpty()) << "7 px is not enough";

    // The move to 8 px starts the drag; those to 20 and 40 px belong to the same press and must
    // not start another.
    press (inside, { inside.translated (4.0f, 0.0f), inside.translated (8.0f, 0.0f),
                     inside.translated (20.0f, 0.0f), inside.translated (40.0f, 5.0f) });
    ASSERT_EQ (page.dragged.size(), 1) << "one drag per press";
    EXPECT_EQ (page.dragged[0], file);

    page.mouseUp (mouseAt (inside, inside));
    // The distance counts in every direction: this press moves 9 px straight up.
    press (inside, { inside.translated (0.0f, -9.0f) });
    EXPECT_EQ (page.dragged.size(), 2) << "a new press may start a new drag";

    // The press point decides, not where the drag goes; the wave area's right and bottom edges are outside.
    press ({ 10.0f, 10.0f }, { inside });
    // The area spans x from 20 to 768 and y from 76 to 594, and a rectangle contains its left and
    // top edges but not its right and bottom ones.
    press ({ 768.0f, 300.0f }, { inside });
    press ({ 100.0f, 594.0f }, { inside });
    EXPECT_EQ (page.dragged.size(), 2);
    press ({ 20.0f, 76.0f }, { inside });
    EXPECT_EQ (page.dragged.size(), 3) << "the top-left corner is inside";
    EXPECT_TRUE (messages.isEmpty());
}

TEST_F (ResultPageFixture, NoDragWithoutTheElixirFile)
{
    press ({ 100.0f, 300.0f }, { { 150.0f, 300.0f } });
    EXPECT_TRUE (page.dragged.isEmpty());

    // The processor still names the file after it is deleted, so the page has to look on disk when
    // the drag begins; a path that is set is not enough.
    publishElixir().deleteFile();
    press ({ 100.0f, 300.0f }, { { 150.0f, 300.0f } });
    EXPECT_TRUE (page.dragged.isEmpty());
    EXPECT_TRUE (messages.isEmpty()) << "a drag that does not start says nothing";
}

TEST_F (ResultPageFixture, SaveWavWithoutElixirFileNamesTheElixirFolder)
{
    // With no file to copy, the message comes during the click itself, so it can be checked at
    // once.
    page.getSaveWavButton().onClick();
    ASSERT_EQ (messages.size(), 1);
    EXPECT_EQ (messages[0], "(!) could not write the kick to " + processor.getElixirFolder().getFullPathName());

    publishElixir().deleteFile();
    page.getSaveWavButton().onClick();
    ASSERT_EQ (messages.size(), 2);
    // A deleted elixir gives the same message as one that never existed, naming the folder and not
    // the file.
    EXPECT_EQ (messages[1], messages[0]);

    // Without a status callback the message is dropped.
    page.onStatus = nullptr;
    page.getSaveWavButton().onClick();
}

TEST_F (ResultPageFixture, SavedCopyAlwaysEndsInWav)
{
    const auto elixir = publishElixir();
    const auto folder = scratchFolder();
    // The save function takes a SafePointer, which becomes null when its component is deleted.
    // Here the page stays alive throughout; the closed page has its own test below.
    const juce::Component::SafePointer<ResultPage> safePage (&page);

    struct Case { const char* typed; const char* written; };
    // A missing extension is added, and another one, also .WAV in capitals, is replaced by .wav.
    for (const auto& c : { Case { "MyKick", "MyKick.wav" }, Case { "take.aif", "take.wav" },
                           Case { "loud.WAV", "loud.wav" }, Case { "again.wav", "again.wav" } })
    {
        messages.clear();
        ResultPage::saveWavChosen (safePage, elixir, folder.getChildFile (c.typed));
        const auto written = folder.getChildFile (c.written);
        EXPECT_TRUE (written.existsAsFile()) << c.typed;
        EXPECT_TRUE (written.hasIdenticalContentTo (elixir)) << c.typed;
        // The list was cleared for this case, so exactly one message per save is expected, and it
        // gives the written name, not the typed one.
        ASSERT_EQ (messages.size(), 1);
        EXPECT_EQ (messages[0], juce::String ("kick saved: ") + c.written);
    }
    EXPECT_FALSE (folder.getChildFile ("take.aif").exists());

    // An existing file of that name is replaced.
    writeWav (folder.getChildFile ("old.wav"), makeSine (440.0, 0.01));
    messages.clear();
    // The typed name is already old.wav, so the existing file is the very one that was chosen and
    // may be replaced.
    ResultPage::saveWavChosen (safePage, elixir, folder.getChildFile ("old.wav"));
    EXPECT_TRUE (folder.getChildFile ("old.wav").hasIdenticalContentTo (elixir));
    EXPECT_TRUE (elixir.existsAsFile()) << "the elixir stays where it is";

    // A file that only the changed extension names was not asked about: it is kept.
    const auto kept = writeWav (folder.getChildFile ("mine.wav"), makeSine (440.0, 0.01));
    const auto keptSize = kept.getSize();
    messages.clear();
    // Here mine.aif turns into mine.wav, which exists but was not chosen, so the save ends in the
    // error message.
    ResultPage::saveWavChosen (safePage, elixir, folder.getChildFile ("mine.aif"));
    ASSERT_EQ (messages.size(), 1);
    EXPECT_EQ (messages[0], "(!) could not save the kick there; try another folder");
    EXPECT_EQ (kept.getSize(), keptSize);
    EXPECT_FALSE (kept.hasIdenticalContentTo (elixir));
}

TEST_F (ResultPageFixture, SavingOntoTheElixirItselfCopiesNothing)
{
    const auto elixir = publishElixir();
    const auto before = elixir.getLastModificationTime();
    const auto size = elixir.getSize();

    // Source and target are one file, so a copy that first deletes its target would destroy the
    // elixir. The save is still reported as done, while size and modification time must not move.
    ResultPage::saveWavChosen (&page, elixir, elixir);
    ASSERT_EQ (messages.size(), 1);
    EXPECT_EQ (messages[0], "kick saved: " + elixir.getFileName());
    EXPECT_EQ (elixir.getSize(), size);
    EXPECT_EQ (elixir.getLastModificationTime(), before);
}

TEST_F (ResultPageFixture, FailedCopyAndCancelledOrOrphanedDialogs)
{
    const auto elixir = publishElixir();

    // A target inside a plain file cannot be written.
    const auto blocker = scratchFolder().getChildFile ("not-a-folder");
    // A path below a regular file cannot be created whatever the user's permissions, so the copy
    // fails reliably.
    blocker.replaceWithText ("x");
    ResultPage::saveWavChosen (&page, elixir, blocker.getChildFile ("kick.wav"));
    ASSERT_EQ (messages.size(), 1);
    EXPECT_EQ (messages[0], "(!) could not save the kick there; try another folder");
    EXPECT_TRUE (elixir.existsAsFile());

    // Cancelled: no message.
    ResultPage::saveWavChosen (&page, elixir, juce::File());
    // An empty File stands for a cancelled dialog. The count is still 1 from the failed copy
    // above, because the list was not cleared.
    EXPECT_EQ (messages.size(), 1);

    // The page was closed while the dialog was open: nothing happens.
    int late = 0;
    auto closing = std::make_unique<ResultPage> (processor, nullptr);
    closing->onStatus = [&] (const juce::String&) { ++late; };
    const juce::Component::SafePointer<ResultPage> gone (closing.get());
    // Destroying the page turns the SafePointer null, as when the page is closed behind an open
    // dialog.
    closing.reset();
    const auto target = scratchFolder().getChildFile ("late.wav");
    ResultPage::saveWavChosen (gone, elixir, target);
    EXPECT_EQ (late, 0);
    // The copy is dropped together with the message, so a closed page leaves no file behind.
    EXPECT_FALSE (target.exists());
}
