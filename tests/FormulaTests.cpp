/*
 * Saves a processor as a formula file, reads it back and compares what arrives with what was
 * there, down to single samples and bytes. A formula is an XML tree with parameters and state
 * properties, the slots' paths under SAMPLES and FLAC copies of loaded active slots as Base64 text
 * under EMBED. A restore looks at the stored path first. If no file is there, it decodes the
 * embedded copy, writes it to the Ingredients folder and points the slot at that. Tests reach the
 * later roads by deleting source files between save and load, or by editing the tree with JUCE's
 * own XML classes, so the code under test does not judge itself.
 */
#include "StateFixtures.h"

using namespace state_fixtures;

namespace
{
// Typed as int64_t so that products such as 20 * mebibyte already have the type of the sizes
// handed to the fake encoder.
constexpr int64_t mebibyte = 1024 * 1024;

// googletest builds a new fixture for each test, so no test sees slots, locks or parameters left
// by another.
struct FormulaTest : testing::Test
{
    ThumpwrightProcessor processor;
    juce::File scratch = scratchFolder();
    // Built from scratch, so it has to be declared after it: members are initialised in the order
    // of declaration.
    juce::File formula = scratch.getChildFile ("MyKick.kickformula");

    /** The formula file as JUCE's own XML reader sees it. */
    juce::ValueTree formulaTree (const juce::File& file)
    {
        // parseXML gives null for text it cannot read. The invalid tree returned then yields
        // invalid children and empty properties, so a test fails at its next check instead of
        // dereferencing null.
        const auto xml = juce::parseXML (file);
        return xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
    }

    // Returns void because ASSERT_TRUE does a plain return. A failure here leaves this helper but
    // not the test, which runs on with the old file and is reported as failed.
    void writeFormulaTree (const juce::ValueTree& tree, const juce::File& file)
    {
        ASSERT_TRUE (tree.createXml()->writeTo (file));
    }

    // Looks at files in the top level and leaves out folders; if the Ingredients folder does not
    // exist, the list is empty.
    juce::Array<juce::File> ingredients()
    {
        return ingredientsFolder().findChildFiles (juce::File::findFiles, false);
    }
};

/** An encoder that "encodes" every slot into a block of the stated size. */
SlotFlacEncoder encoderOfSizes (std::vector<int64_t> sizes)
{
    // The sizes are captured by value, so the encoder outlives the argument, and its calls from
    // several pool threads at once read the list without changing it.
    return [sizes] (int slot, juce::MemoryBlock& flac)
    {
        // A slot past the end of the list or with a negative size stands for one that cannot be
        // encoded. With { -1, 0, 7 } slot 0 returns false, while slot 1 returns true with an empty
        // block.
        if (slot >= (int) sizes.size() || sizes[(size_t) slot] < 0)
            return false;
        // The block is zero-filled and its first byte then set to the slot number, so a test can
        // tell whose block ended up under which name.
        flac.setSize ((size_t) sizes[(size_t) slot], true);
        // An empty block has no first byte to write to.
        if (flac.getSize() > 0)
            flac[0] = (char) slot;
        return true;
    };
}

// Names come in the tree's property order, so comparing the list with an expected one checks the
// order of embedding as well as the choice of slots. An invalid tree gives an empty list.
juce::StringArray embeddedSlots (const juce::ValueTree& embed)
{
    juce::StringArray names;
    for (int i = 0; i < embed.getNumProperties(); ++i)
        names.add (embed.getPropertyName (i).toString());
    return names;
}
} // namespace

// Sets one thing of each kind the state holds without samples, then loads into a second processor
// that starts from its defaults, so a value that was not stored shows up as a difference.
TEST_F (FormulaTest, RoundTripRestoresEveryParameterLockAndCount)
{
    setDistinctValues (processor);
    processor.setLocked ("pdrp", 6, true);
    processor.setNumActiveSlots (9);
    // A plain property of the state, not a parameter. XML holds it as text, which is why it is
    // cast back to int for the comparison below.
    processor.apvts.state.setProperty ("elixirCount", 41, nullptr);
    ASSERT_TRUE (processor.saveFormula (formula));

    const auto text = formula.loadFileAsString();
    // The line ends are checked as CR LF, both after the declaration and before the root element.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    EXPECT_TRUE (text.contains ("\r\n<PARAMS "));
    EXPECT_FALSE (text.contains ("EMBED"));  // nothing loaded, nothing embedded

    ThumpwrightProcessor restored;
    ASSERT_TRUE (restored.loadFormula (formula));
    EXPECT_EQ (parameterValues (restored), parameterValues (processor));
    EXPECT_TRUE (restored.isLocked ("pdrp", 6));
    // The neighbouring slot must stay unlocked, which catches a lock restored under the wrong
    // index.
    EXPECT_FALSE (restored.isLocked ("pdrp", 5));
    EXPECT_EQ (restored.getNumActiveSlots(), 9);
    // The count is held in two places, the state behind getNumActiveSlots and the atomic
    // numActiveSlots, and a load has to bring both to 9.
    EXPECT_EQ (restored.numActiveSlots.load(), 9);
    EXPECT_EQ ((int) restored.apvts.state.getProperty ("elixirCount"), 41);
}

// Compares readFormulaXml with JUCE's reader on a saved file, then feeds it XML forms that the
// writer does not produce.
TEST_F (FormulaTest, ReaderBuildsTheSameTreeAsJuce)
{
    ASSERT_TRUE (processor.loadSample (0, kickFile ("Boom.wav")));
    // Puts markup characters, both kinds of quote, a two-byte character and a tab, CR and LF in
    // one value. Unescaped, the line breaks would come back from an attribute as spaces.
    processor.apvts.state.setProperty ("odd", juce::String (juce::CharPointer_UTF8 ("a & b < c > \"d\" 'e' \xc3\xa9\t\r\n")), nullptr);
    // The length is given because the data has a zero byte in the middle. It must come back as
    // binary data and not as the text that carries it in the XML.
    processor.apvts.state.setProperty ("bytes", juce::MemoryBlock ("\x07\x00\xff", 3), nullptr);
    ASSERT_TRUE (processor.saveFormula (formula));

    const auto mine = readFormulaXml (formula.loadFileAsString());
    ASSERT_TRUE (mine.isValid());
    EXPECT_TRUE (mine.isEquivalentTo (formulaTree (formula)));
    EXPECT_EQ (mine.getProperty ("odd").toString(), processor.apvts.state.getProperty ("odd").toString());
    ASSERT_NE (mine.getProperty ("bytes").getBinaryData(), nullptr);
    EXPECT_EQ (*mine.getProperty ("bytes").getBinaryData(), juce::MemoryBlock ("\x07\x00\xff", 3));

    // Single quotes, a comment, CDATA, a processing instruction and loose text must all be
    // accepted. The tag inside the CDATA is text, so CHILD remains the one child.
    const juce::String handWritten ("<?xml version='1.0'?>\n<!-- a note -->\n<PARAMS a='1' b=\"&#x41;&#66;&amp;\">\n"
                                    "  text is ignored <![CDATA[ <so is=\"this\"/> ]]>\n  <CHILD/><?pi here?>\n</PARAMS>\n");
    const auto hand = readFormulaXml (handWritten);
    ASSERT_TRUE (hand.isValid());
    // &#x41; is hexadecimal for A, &#66; decimal for B and &amp; the named form, which together
    // give AB&.
    EXPECT_EQ (hand.getProperty ("b").toString(), "AB&");
    EXPECT_EQ (hand.getNumChildren(), 1);
}

// A base64: prefix marks a binary value and is dropped from the property name once the value
// unpacks, so b and base64:b can mean the same property. The reader has to treat them as one.
TEST_F (FormulaTest, ARepeatedAttributeIsReadOnceSoTheTreeWritesBackWhole)
{
    struct Case { const char* text; const char* kept; };
    // The first attribute decides the name kept. An empty value in first place does not unpack and
    // stays as base64:b; the same attribute with 3.QUJD first becomes b, and the later repeat is
    // ignored.
    for (const auto& c : { Case { "<PARAMS base64:b=\"\" base64:b=\"3.QUJD\"/>", "base64:b" },
                           Case { "<PARAMS base64:b=\"3.QUJD\" base64:b=\"\"/>", "b" },
                           Case { "<PARAMS b=\"1\" base64:b=\"3.QUJD\" b=\"2\"/>", "b" },
                           Case { "<PARAMS a=\"1\" a=\"2\"/>", "a" } })
    {
        const auto read = readFormulaXml (c.text);
        ASSERT_TRUE (read.isValid()) << c.text;
        EXPECT_EQ (read.getNumProperties(), 1) << c.text;
        EXPECT_TRUE (read.hasProperty (c.kept)) << c.text;
        // Two properties that map to one attribute name could not survive being written out.
        // Writing the tree and reading it again must therefore give an equal tree.
        EXPECT_TRUE (readFormulaXml (read.toXmlString()).isEquivalentTo (read)) << c.text;
    }
}

// The parameter is the bit depth of the source files; the fixture itself adds nothing.
class FormulaSampleTest : public FormulaTest, public testing::WithParamInterface<int> {};

// Takes three samples of different channel counts, lengths and rates through a formula, then
// checks the embedded copies, the restored slots, the files written for them, a second load and a
// restore from plug-in state, in that order.
TEST_P (FormulaSampleTest, SamplesComeBackSampleExactOnAnotherMachine)
{
    const int bits = GetParam();
    const auto boom = kickFile ("Boom.wav", bits, 2, 1, 20000);
    const auto tick = kickFile ("Tick.wav", bits, 1, 2, 1500);
    // The double extension is deliberate input for the naming check: only the last one is dropped,
    // so the stem is Sub.aiff.
    const auto sub = writeExactWav (scratch.getChildFile ("Sub.aiff.wav"), exactSamples (1, 48000, bits, 3), bits, 48000.0);
    ASSERT_TRUE (processor.loadSample (0, boom));
    ASSERT_TRUE (processor.loadSample (1, tick));
    ASSERT_TRUE (processor.loadSample (2, sub));
    ASSERT_TRUE (processor.saveFormula (formula));

    const auto embed = formulaTree (formula).getChildWithName ("EMBED");
    ASSERT_EQ (embeddedSlots (embed), juce::StringArray ({ "slot0", "slot1", "slot2" }));

    // The embedded copies are 24-bit FLAC at the slot's rate, in standard Base64.
    for (int i = 0; i < 3; ++i)
    {
        juce::MemoryOutputStream decoded;
        ASSERT_TRUE (juce::Base64::convertFromBase64 (decoded, embed.getProperty ("slot" + juce::String (i)).toString()));
        juce::FlacAudioFormat flac;
        // The memory stream copies the block, since it is given a temporary. The reader owns the
        // stream, and the final true deletes it if opening fails.
        std::unique_ptr<juce::AudioFormatReader> reader (flac.createReaderFor (new juce::MemoryInputStream (decoded.getMemoryBlock(), true), true));
        ASSERT_NE (reader, nullptr);
        // The embedded copy has 24 bits even where the source had 16, which loses nothing.
        EXPECT_EQ (reader->bitsPerSample, 24u);
        EXPECT_EQ ((int) reader->numChannels, processor.slots[(size_t) i].sample.getNumChannels());
        EXPECT_EQ (reader->lengthInSamples, processor.slots[(size_t) i].sample.getNumSamples());
        EXPECT_EQ (reader->sampleRate, processor.slots[(size_t) i].sampleRate);
    }

    // With the originals deleted and the home folder changed, neither a stored path nor an earlier
    // Ingredients file can supply the sounds; the embedded copies have to.
    for (const auto& f : { boom, tick, sub })
        ASSERT_TRUE (f.deleteFile());
    moveToFreshHome();

    ThumpwrightProcessor elsewhere;
    ASSERT_TRUE (elsewhere.loadFormula (formula));
    EXPECT_EQ (elsewhere.getNumMissingSamples(), 0);

    const juce::String stems[] { "Boom", "Tick", "Sub.aiff" };
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_TRUE (sameSamples (elsewhere.slots[(size_t) i].sample, processor.slots[(size_t) i].sample));
        EXPECT_EQ (elsewhere.slots[(size_t) i].sampleRate, processor.slots[(size_t) i].sampleRate);
        EXPECT_EQ (elsewhere.getSampleName (i), stems[i]);
        EXPECT_FALSE (elsewhere.isSampleMissing (i));

        const auto base64 = embed.getProperty ("slot" + juce::String (i)).toString();
        // The copy is named after the stem of the stored path plus a hash of the Base64 text.
        // Equal content under an equal stem thus leads to the same file, while two different kicks
        // called Boom get two.
        const auto copy = ingredientsFolder().getChildFile (stems[i] + "_" + definedHash (base64) + ".flac");
        EXPECT_TRUE (copy.existsAsFile());
        EXPECT_EQ (elsewhere.getSamplePath (i), copy.getFullPathName());

        // The file must hold the decoded bytes as they are. A fresh encode of the samples could
        // sound the same and still differ here.
        juce::MemoryOutputStream decoded;
        juce::Base64::convertFromBase64 (decoded, base64);
        juce::MemoryBlock written;
        copy.loadFileAsData (written);
        EXPECT_EQ (written, decoded.getMemoryBlock());
    }
    ASSERT_EQ (ingredients().size(), 3);

    // Loading it again finds the copies and writes nothing; the state now names the copies.
    const auto longAgo = juce::Time (2001, 0, 1, 0, 0);
    // An old timestamp exposes a rewrite even if the bytes written were the same as before. The
    // month counts from 0, so this is January.
    for (const auto& f : ingredients())
        f.setLastModificationTime (longAgo);
    ThumpwrightProcessor again;
    ASSERT_TRUE (again.loadFormula (formula));
    EXPECT_EQ (ingredients().size(), 3);
    for (const auto& f : ingredients())
        EXPECT_EQ (f.getLastModificationTime().toMilliseconds(), longAgo.toMilliseconds()) << f.getFileName();

    const auto state = stateOf (elsewhere);
    // Plug-in state carries no samples, so this restore can work only through the path of the
    // Ingredients copy that the formula load put into the slot.
    ThumpwrightProcessor fromState;
    fromState.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_TRUE (sameSamples (fromState.slots[0].sample, processor.slots[0].sample));
    EXPECT_FALSE (fromState.isSampleMissing (0));
}

// Runs the test once with 16-bit and once with 24-bit sources.
INSTANTIATE_TEST_SUITE_P (Bits, FormulaSampleTest, testing::Values (16, 24));

TEST_F (FormulaTest, AStoredFileThatStillExistsWinsOverTheEmbeddedCopy)
{
    const auto boom = kickFile ("Boom.wav");
    ASSERT_TRUE (processor.loadSample (0, boom));
    ASSERT_TRUE (processor.saveFormula (formula));
    // Overwrites the file at the same path, so the formula's embedded copy and the file now
    // differ. The single channel expected below is that of the new file.
    kickFile ("Boom.wav", 24, 1, 99);  // the file changed since the formula was sealed

    ThumpwrightProcessor restored;
    ASSERT_TRUE (restored.loadFormula (formula));
    EXPECT_EQ (restored.slots[0].sample.getNumChannels(), 1);
    EXPECT_EQ (restored.getSamplePath (0), boom.getFullPathName());
    // No embedded copy was needed, so the folder must not even have been created.
    EXPECT_FALSE (ingredientsFolder().exists());
}

// Without an absolute path there is no stem to name the copy after, so the slot number is used,
// counted from one: slot 1 becomes ingredient 2.
TEST_F (FormulaTest, EmbeddedSlotsWithoutAnAbsolutePathAreNamedByTheirNumber)
{
    ASSERT_TRUE (processor.loadSample (1, kickFile ("One.wav")));
    ASSERT_TRUE (processor.loadSample (2, kickFile ("Two.wav", 16, 1)));
    ASSERT_TRUE (processor.saveFormula (formula));

    auto tree = formulaTree (formula);
    // Only the paths are edited. The EMBED text stays as it was, so the hashes expected in the
    // file names can be worked out from this same tree.
    tree.getChildWithName ("SAMPLES").setProperty ("slot1", "", nullptr);
    tree.getChildWithName ("SAMPLES").setProperty ("slot2", "relative/Two.wav", nullptr);
    writeFormulaTree (tree, formula);

    ThumpwrightProcessor restored;
    ASSERT_TRUE (restored.loadFormula (formula));
    EXPECT_EQ (restored.getSampleName (1), "ingredient 2");
    EXPECT_EQ (restored.getSampleName (2), "ingredient 3");
    const auto embed = tree.getChildWithName ("EMBED");
    for (int slot : { 1, 2 })
    {
        const auto copy = ingredientsFolder().getChildFile ("ingredient " + juce::String (slot + 1) + "_"
                                                            + definedHash (embed.getProperty ("slot" + juce::String (slot)).toString()) + ".flac");
        EXPECT_TRUE (copy.existsAsFile());
        EXPECT_EQ (restored.getSamplePath (slot), copy.getFullPathName());
    }
}

// The budget counts FLAC bytes before Base64. A slot that would exceed it is passed over without
// ending the search: after 20 MiB, 15 more would make 35 and is skipped, but 10 more makes 30 and
// is embedded.
TEST_F (FormulaTest, EmbeddingKeepsToTheBudgetInSlotOrder)
{
    struct Case { std::vector<int64_t> sizes; int active; juce::StringArray embedded; };
    // The second and third case mark the limit: 16 + 16 MiB is still accepted, one byte more is
    // not, and the 100 bytes after that still fit. In the fourth, slot 0 is too large alone and
    // uses up nothing, leaving the whole budget to slot 1.
    const Case cases[] {
        { { 20 * mebibyte, 15 * mebibyte, 10 * mebibyte }, 3, { "slot0", "slot2" } },
        { { 16 * mebibyte, 16 * mebibyte }, 3, { "slot0", "slot1" } },            // exactly 33,554,432 bytes
        { { 16 * mebibyte, 16 * mebibyte + 1, 100 }, 3, { "slot0", "slot2" } },
        { { maxEmbedBytes + 1, 5 }, 3, { "slot1" } },
        { { -1, 0, 7 }, 3, { "slot2" } },                                         // nothing, an empty stream
        { { 1, 1, 1, 1, 1 }, 4, { "slot0", "slot1", "slot2", "slot3" } },          // slot 4 is not active
    };

    WorkerPool pool (3);  // the slots are encoded side by side; the budget still goes in slot order
    for (const auto& c : cases)
    {
        // Case two lists two sizes for three active slots; the encoder then answers false for the
        // third.
        const auto embed = buildEmbedTree (c.active, encoderOfSizes (c.sizes), pool);
        EXPECT_EQ (embeddedSlots (embed), c.embedded);
        for (const auto& name : c.embedded)
        {
            juce::MemoryBlock decoded;
            ASSERT_TRUE (decodeBase64 (embed.getProperty (name).toString(), decoded));
            // The slot number is read back from the name, slot2 giving 2, to look up the size that
            // belongs to it.
            const int slot = name.getTrailingIntValue();
            EXPECT_EQ ((int64_t) decoded.getSize(), c.sizes[(size_t) slot]);
            // The stamped byte shows that blocks encoded on different threads were not swapped
            // between names.
            EXPECT_EQ (decoded[0], (char) slot);
        }
    }
}

// Slot 0 is active and loaded, slot 1 active but missing and slot 6 loaded but inactive. The three
// must differ in what is embedded, though all of their paths are written.
TEST_F (FormulaTest, InactiveAndMissingSlotsAreWrittenByPathButNeverEmbedded)
{
    const auto boom = kickFile ("Boom.wav");
    const auto far = kickFile ("Far.wav");
    const auto lost = kickFile ("Lost.wav");
    ASSERT_TRUE (processor.loadSample (0, boom));
    ASSERT_TRUE (processor.loadSample (1, lost));
    ASSERT_TRUE (processor.loadSample (6, far));
    // The state is taken while the file exists and restored after it is deleted. That order gives
    // a slot which remembers its path but has no sample.
    const auto withLost = stateOf (processor);
    lost.deleteFile();
    processor.setStateInformation (withLost.getData(), (int) withLost.getSize());
    ASSERT_TRUE (processor.isSampleMissing (1));
    ASSERT_TRUE (processor.saveFormula (formula));

    const auto tree = formulaTree (formula);
    const auto samples = tree.getChildWithName ("SAMPLES");
    EXPECT_EQ (samples.getProperty ("slot1").toString(), lost.getFullPathName());
    EXPECT_EQ (samples.getProperty ("slot6").toString(), far.getFullPathName());
    EXPECT_EQ (embeddedSlots (tree.getChildWithName ("EMBED")), juce::StringArray ({ "slot0" }));

    // On another machine the inactive slot has nothing to fall back to and goes missing.
    boom.deleteFile();
    // Slot 6 was stored by path alone, so deleting its file leaves nothing to restore it from.
    far.deleteFile();
    ThumpwrightProcessor elsewhere;
    ASSERT_TRUE (elsewhere.loadFormula (formula));
    EXPECT_EQ (elsewhere.getSampleName (0), "Boom");
    EXPECT_TRUE (elsewhere.isSampleMissing (1));
    EXPECT_TRUE (elsewhere.isSampleMissing (6));
    // Slots 1 and 6 are both missing, but the count covers active slots, which makes it 1.
    EXPECT_EQ (elsewhere.getNumMissingSamples(), 1);
}

TEST_F (FormulaTest, AFormulaWithNoLoadedActiveSlotHasNoEmbedElement)
{
    // Slot 5 lies outside the active slots of a new processor, so it is loaded without being
    // embedded. The EMBED element must then be absent rather than empty.
    ASSERT_TRUE (processor.loadSample (5, kickFile ("Far.wav")));
    ASSERT_TRUE (processor.saveFormula (formula));
    EXPECT_FALSE (formulaTree (formula).getChildWithName ("EMBED").isValid());
}

// A host may store the plug-in state often, so the samples must stay out of it. The check follows
// a formula load, the moment when an EMBED element was in hand.
TEST_F (FormulaTest, ThePluginStateNeverHoldsTheEmbeddedSamples)
{
    ASSERT_TRUE (processor.loadSample (0, kickFile ("Boom.wav")));
    ASSERT_TRUE (processor.saveFormula (formula));
    ThumpwrightProcessor restored;
    ASSERT_TRUE (restored.loadFormula (formula));

    const auto state = stateOf (restored);
    const auto tree = juce::ValueTree::readFromData (state.getData(), state.getSize());
    EXPECT_FALSE (tree.getChildWithName ("EMBED").isValid());
    EXPECT_FALSE (restored.apvts.state.getChildWithName ("EMBED").isValid());
    // A limit on the whole size also covers sample data that landed under another name than EMBED.
    EXPECT_LT (state.getSize(), 20000u);
}

// One processor goes through the whole list, so a refused file that changed something would also
// show in the later rounds. The parameters and the loaded sample are compared after each attempt.
TEST_F (FormulaTest, FilesThatAreNoFormulaChangeNothing)
{
    setDistinctValues (processor);
    ASSERT_TRUE (processor.loadSample (0, kickFile ("Keep.wav")));
    const auto before = parameterValues (processor);

    const auto text = scratch.getChildFile ("notes.kickformula");
    text.replaceWithText ("just some words");
    const auto other = scratch.getChildFile ("other.kickformula");
    other.replaceWithText ("<?xml version=\"1.0\"?>\n<SOMETHING value=\"1\"/>\n");
    const auto empty = scratch.getChildFile ("empty.kickformula");
    empty.create();
    const auto folder = scratch.getChildFile ("folder.kickformula");
    folder.createDirectory();
    // Opening a pipe that nobody writes to blocks, so a loader that did not turn it away before
    // reading would hang the test.
    const auto fifo = makeFifo (scratch.getChildFile ("pipe.kickformula"));
    const auto byteOrderMark = scratch.getChildFile ("mark.kickformula");  // read past its end once
    // A mark with no text behind it: after skipping three bytes, the reader is already at the end.
    byteOrderMark.replaceWithData ("\xef\xbb\xbf", 3);
    const auto wideMark = scratch.getChildFile ("wide-mark.kickformula");
    wideMark.replaceWithData ("\xff\xfe", 2);

    for (const auto& f : { text, other, empty, folder, fifo, byteOrderMark, wideMark,
                           scratch.getChildFile ("absent.kickformula"), juce::File() })
    {
        EXPECT_FALSE (processor.loadFormula (f)) << f.getFullPathName();
        EXPECT_EQ (parameterValues (processor), before);
        EXPECT_EQ (processor.getSampleName (0), "Keep");
    }
}

// Damages a saved formula in three places, then loads it, saves it and loads that. The second file
// has to be complete, with both processors agreeing.
TEST_F (FormulaTest, DamagedUtf8LoadsAsReplacementCharactersAndSavesAFileThatLoadsAgain)
{
    ASSERT_TRUE (processor.saveFormula (formula));
    auto text = formula.loadFileAsString();
    ASSERT_TRUE (text.contains ("<PARAM id=\"drive7\""));

    // An overlong '2' in an element name (once written cut short at it, losing the rest of the
    // file), an overlong '/' in a path and a stray continuation byte in a value.
    const std::string damaged = text.replace ("<PARAM id=\"drive7\"", "<PAR@2 id=\"drive7\"")
                                    .replace ("slot3=\"\"", "slot3=\"/tmp@/x.wav\"")
                                    .replace ("activeSlots=\"", "note=\"a@!b\" activeSlots=\"")
                                    .toStdString();
    // The text holds @ as a placeholder, because raw damaged bytes cannot be carried through the
    // juce::String replacements above. They are put in here, in a std::string, which does not
    // interpret them.
    std::string bytes;
    for (size_t i = 0; i < damaged.size(); ++i)
    {
        // The character after the @ picks the bytes: @2 becomes C0 B2, @/ becomes C0 AF and @!
        // becomes 80.
        const char* const marked = damaged[i] != '@' ? nullptr
                                 : damaged[i + 1] == '2' ? "\xC0\xB2" : damaged[i + 1] == '/' ? "\xC0\xAF" : "\x80";
        bytes += marked != nullptr ? std::string (marked) : std::string (1, damaged[i]);
        // Skips the character after the @ too, since it was part of the marker. /tmp@/x.wav thus
        // becomes /tmp, two bytes and x.wav, without the second slash.
        i += marked != nullptr ? 1 : 0;
    }
    formula.replaceWithData (bytes.data(), bytes.size());

    ThumpwrightProcessor first, second;
    ASSERT_TRUE (first.loadFormula (formula));
    // One replacement character for each of the two damaged bytes, not one for the pair.
    const juce::String replacement = juce::String::charToString (0xfffd) + juce::String::charToString (0xfffd);
    EXPECT_EQ (first.getSamplePath (3), "/tmp" + replacement + "x.wav");

    const auto resaved = scratch.getChildFile ("Resaved.kickformula");
    ASSERT_TRUE (first.saveFormula (resaved));
    ASSERT_TRUE (second.loadFormula (resaved));
    EXPECT_EQ (parameterValues (second), parameterValues (first));
    EXPECT_EQ (second.getSamplePath (3), first.getSamplePath (3));

    // A state property whose name holds damaged bytes is left out rather than cutting the file.
    const char badName[] = "lock_x\xC0";
    // The end pointer limits the read to seven bytes, the six of lock_x and the lone lead byte,
    // which promises a continuation byte that does not follow.
    first.apvts.state.setProperty (juce::Identifier (juce::String (juce::CharPointer_UTF8 (badName),
                                                                   juce::CharPointer_UTF8 (badName + 7))), 1, nullptr);
    ASSERT_TRUE (first.saveFormula (resaved));
    ASSERT_TRUE (second.loadFormula (resaved));
    EXPECT_EQ (parameterValues (second), parameterValues (first));
}

// readFormulaFileText works on the bytes of the file directly. Here it is held against the longer
// road of first building a juce::String, which settles how marks, damaged bytes and zero bytes are
// to be understood.
TEST_F (FormulaTest, FileBytesReadInPlaceGiveTheTreeTheTextOfAStringGives)
{
    ASSERT_TRUE (processor.loadSample (0, kickFile ("Boom.wav")));
    // Set directly, since no file has to exist for its path to be saved. The name has characters
    // of two, three and four UTF-8 bytes. The e is written as \x65 because a plain e would be
    // taken as a further digit of the escape before it.
    processor.samplePaths[1] = juce::String (juce::CharPointer_UTF8 ("/tmp/Gr\xc3\xbc\xc3\x9f\x65 \xe2\x98\x83 \xf0\x9d\x84\x9e.wav"));
    ASSERT_TRUE (processor.saveFormula (formula));
    juce::MemoryBlock saved;
    ASSERT_TRUE (formula.loadFileAsData (saved));
    const std::string text (static_cast<const char*> (saved.getData()), saved.getSize());
    // slot2= takes six characters and the opening quote the seventh, so an offset of 7 lands
    // between the two quotes.
    const auto at = text.find ("slot2=\"\"") + 7;   // inside an attribute value

    // Writes the byte order mark, then each code unit as two bytes in the order asked for. A
    // character beyond the 16-bit range comes from toUTF16 as two units and needs no special
    // handling.
    const auto utf16 = [&text] (bool bigEndian)
    {
        std::string out (bigEndian ? "\xfe\xff" : "\xff\xfe");
        const juce::String decoded (juce::CharPointer_UTF8 (text.c_str()));
        const auto wide = decoded.toUTF16();
        for (const auto* c = wide.getAddress(); *c != 0; ++c)
        {
            const char high = (char) (*c >> 8), low = (char) (*c & 0xff);
            out += bigEndian ? high : low;
            out += bigEndian ? low : high;
        }
        return out;
    };

    // A case does not state whether its bytes are a valid formula. What counts is that both roads
    // reach the same verdict and the same tree, even where the text is cut off or holds a zero
    // byte.
    const std::pair<const char*, std::string> cases[] {
        { "as written", text },
        { "UTF-8 mark", "\xef\xbb\xbf" + text },
        { "UTF-16 little-endian", utf16 (false) },
        { "UTF-16 big-endian", utf16 (true) },
        { "Latin-1 byte", text.substr (0, at) + "caf\xe9" + text.substr (at) },
        { "overlong form", text.substr (0, at) + "\xc1\x81" + text.substr (at) },
        { "surrogate", text.substr (0, at) + "\xed\xa0\x80" + text.substr (at) },
        { "cut short", text.substr (0, at) + "\xe2\x98" },
        { "NUL inside", text.substr (0, at) + std::string (1, '\0') + text.substr (at) },
        { "NUL after", text + std::string (1, '\0') + "\xff junk" },
        { "one byte", "<" },
        { "nothing", "" },
    };

    for (const auto& [name, bytes] : cases)
    {
        SCOPED_TRACE (name);
        const auto throughString = readFormulaXml (juce::String::createStringFromData (bytes.data(), (int) bytes.size()));
        const auto inPlace = readFormulaFileText (bytes.c_str(), bytes.size());
        EXPECT_EQ (inPlace.isValid(), throughString.isValid());
        EXPECT_TRUE (inPlace.isEquivalentTo (throughString));
        // Two readers that both returned nothing would agree as well, so for the undamaged text
        // the tree must be valid and hold the path with its special characters.
        if (std::string (name) == "as written")
        {
            ASSERT_TRUE (inPlace.isValid());
            EXPECT_EQ (inPlace.getChildWithName ("SAMPLES").getProperty ("slot1").toString(), processor.samplePaths[1]);
        }
    }
}

TEST_F (FormulaTest, AFailedWriteLeavesTheTargetAsItWas)
{
    // The parent folder is missing here; the next two targets are a folder and a file object
    // without a path.
    EXPECT_FALSE (processor.saveFormula (scratch.getChildFile ("no/such/folder/x.kickformula")));
    EXPECT_FALSE (processor.saveFormula (scratch));
    EXPECT_FALSE (processor.saveFormula (juce::File()));

    const auto locked = scratch.getChildFile ("locked");
    locked.createDirectory();
    const auto target = locked.getChildFile ("old.kickformula");
    target.replaceWithText ("old");
    locked.setReadOnly (true);
    // Tries to create a file instead of relying on the permission bits, which do not stop a user
    // with full rights. If the probe succeeds, the check would prove nothing and is passed over.
    if (! locked.getChildFile ("probe").create().wasOk())  // root may write anywhere
    {
        EXPECT_FALSE (processor.saveFormula (target));
        EXPECT_EQ (target.loadFileAsString(), "old");
    }
    // Makes the folder writable again, as files in a read-only folder could not be removed
    // afterwards.
    locked.setReadOnly (false);
}

// Feeds the loader cut, random, bit-flipped and deeply nested input. Whether a file is accepted is
// left open; the state it leaves behind is what has to hold.
TEST_F (FormulaTest, HostileFormulasNeverCrashHangOrLeaveANonFiniteParameter)
{
    ASSERT_TRUE (processor.loadSample (0, kickFile ("Boom.wav", 24, 2, 1, 600)));
    ASSERT_TRUE (processor.loadSample (1, kickFile ("Tick.wav", 16, 1, 2, 300)));
    processor.setLocked ("tune", 1, true);
    ASSERT_TRUE (processor.saveFormula (formula));
    juce::MemoryBlock realBlock;
    formula.loadFileAsData (realBlock);
    const auto real = bytesOf (realBlock);
    const auto hostile = scratch.getChildFile ("hostile.kickformula");

    // A single target takes the files one after another, so each load also starts from whatever
    // the previous one left.
    ThumpwrightProcessor target;
    const auto load = [&] (const std::vector<uint8_t>& bytes)
    {
        hostile.replaceWithData (bytes.data(), bytes.size());
        // The result is ignored on purpose, since refusing and accepting are both fine. After
        // either, the parameters must be finite and the active count within 3 to 10.
        target.loadFormula (hostile);
        return allParametersFinite (target) && target.numActiveSlots.load() >= 3 && target.numActiveSlots.load() <= 10;
    };

    // Cuts the real file at every 131st byte, starting with an empty file, so the end falls inside
    // tags, attribute values and Base64 text alike.
    for (size_t length = 0; length < real.size(); length += 131)
        ASSERT_TRUE (load ({ real.begin(), real.begin() + (long) length })) << length;

    // The fixed seed gives the same bytes on each run, so the round number in a failure message is
    // enough to repeat it.
    std::mt19937 random (99);
    for (int round = 0; round < 600; ++round)
    {
        auto bytes = real;
        // One round in four uses made-up content of up to 2999 bytes, half of those rounds with
        // arbitrary bytes and half with characters common in XML, which get deeper into the
        // parser. The other rounds damage the real file.
        if (round % 4 == 0)
        {
            bytes.resize ((size_t) (random() % 3000));
            for (auto& b : bytes)
            {
                static const char pieces[] = " <>=\"/PARAMSidvalue&#;x0123456789";
                // The minus one leaves out the string's terminating zero.
                b = round % 8 == 0 ? (uint8_t) random() : (uint8_t) pieces[random() % (sizeof (pieces) - 1)];
            }
        }
        else
        {
            // Flips one to six bits. The count is lowered before the test, so a start value of 1
            // runs the body once.
            for (int flips = 1 + (int) (random() % 6); --flips >= 0;)
                bytes[random() % bytes.size()] ^= (uint8_t) (1u << (random() % 8));
        }
        ASSERT_TRUE (load (bytes)) << "round " << round;
    }

    // Ends of input in the middle of an entity, and nesting deep enough to exhaust the stack.
    for (const char* text : { "<PARAMS a=\"&#x", "<PARAMS a=\"&#", "<PARAMS a=\"&", "<PARAMS a=\"&#x110000;\"/>", "<PARAMS a=\"&#0;\"/>" })
        EXPECT_TRUE (load (bytesOf (juce::MemoryBlock (text, strlen (text)))));
    juce::String deep;
    for (int i = 0; i < 100000; ++i)
        deep << "<PARAMS>";
    // The elements are left open, so a parser that calls itself for each child would go 100000
    // levels down before it met the end.
    const auto deepBytes = bytesOf (juce::MemoryBlock (deep.toRawUTF8(), deep.getNumBytesAsUTF8()));
    EXPECT_TRUE (load (deepBytes));
}

// Combines unusable embedded copies with unusable numbers in one formula. The file as a whole must
// still load, with the damage confined to the slots and values concerned.
TEST_F (FormulaTest, DamagedValuesAndEmbeddedCopiesFallBackSafely)
{
    ASSERT_TRUE (processor.loadSample (0, kickFile ("A.wav", 24, 2, 1, 800)));
    ASSERT_TRUE (processor.loadSample (1, kickFile ("B.wav", 24, 2, 2, 800)));
    ASSERT_TRUE (processor.loadSample (2, kickFile ("C.wav", 24, 2, 3, 800)));
    ASSERT_TRUE (processor.saveFormula (formula));
    for (const char* name : { "A.wav", "B.wav", "C.wav" })
        scratch.getChildFile (name).deleteFile();

    auto tree = formulaTree (formula);
    auto embed = tree.getChildWithName ("EMBED");
    juce::MemoryBlock flac;
    ASSERT_TRUE (decodeBase64 (embed.getProperty ("slot2").toString(), flac));
    // Starts a third of the way in to leave the header whole. The mask is not zero, so the bytes
    // it touches do change.
    for (size_t i = flac.getSize() / 3; i < flac.getSize(); i += 5)
        flac[i] = (char) (flac[i] ^ 0x5a);  // a real FLAC header over damaged frames

    // Slot 0 fails in the Base64 step. Slot 1 passes that one and fails in the FLAC step, and slot
    // 2 gets as far as decoding frames.
    embed.setProperty ("slot0", "not base64 at all!", nullptr);
    embed.setProperty ("slot1", juce::Base64::toBase64 ("these bytes are no FLAC stream", 30), nullptr);
    embed.setProperty ("slot2", juce::Base64::toBase64 (flac.getData(), flac.getSize()), nullptr);
    // Four ways for a value to be no usable number: not a number, infinite, too large for a
    // double, and a word. The word must end as 20 for hp3 and not as the 0 that a failed text
    // conversion gives.
    tree.getChildWithProperty ("id", "mix0").setProperty ("value", "nan", nullptr);
    tree.getChildWithProperty ("id", "tune1").setProperty ("value", "-inf", nullptr);
    tree.getChildWithProperty ("id", "off2").setProperty ("value", "1e999", nullptr);
    tree.getChildWithProperty ("id", "hp3").setProperty ("value", "loud", nullptr);
    // Far beyond the range of an int, so it has to be limited before it is converted; the count
    // ends at the maximum of 10.
    tree.setProperty ("activeSlots", "1e300", nullptr);
    writeFormulaTree (tree, formula);

    ThumpwrightProcessor restored;
    ASSERT_TRUE (restored.loadFormula (formula));
    EXPECT_TRUE (allParametersFinite (restored));
    EXPECT_FLOAT_EQ (param (restored, "mix0"), 0.85f);
    EXPECT_FLOAT_EQ (param (restored, "tune1"), 0.0f);
    EXPECT_FLOAT_EQ (param (restored, "off2"), 0.0f);
    EXPECT_FLOAT_EQ (param (restored, "hp3"), 20.0f);
    EXPECT_EQ (restored.getNumActiveSlots(), 10);

    EXPECT_TRUE (restored.isSampleMissing (0));
    EXPECT_TRUE (restored.isSampleMissing (1));
    // The damaged stream still has a valid header: whatever it decodes to, it plays as a sample
    // of its stated length with only finite values, or counts as absent.
    if (! restored.isSampleMissing (2))
    {
        const auto& sample = restored.slots[2].sample;
        EXPECT_EQ (sample.getNumSamples(), 800);
        for (int c = 0; c < sample.getNumChannels(); ++c)
            for (int i = 0; i < sample.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (sample.getSample (c, i)));
    }
}

TEST_F (FormulaTest, AStreamThatRestatesItsFormatPartWayKeepsTheRateItOpenedWith)
{
    // A 44100 Hz FLAC stream whose later metadata, read only once decoding has begun, restates
    // the format with a rate of 0. Taken after the decode, that rate reached the slot.
    static const uint8_t restating[] = {
    0x66, 0x4c, 0x61, 0x43, 0x00, 0x00, 0x00, 0x22, 0x10, 0x00, 0x10, 0x00, 0x00, 0x00, 0x59, 0x00,
    0x00, 0x59, 0x0a, 0xc4, 0x40, 0xf0, 0x00, 0x00, 0x00, 0xa0, 0x13, 0x44, 0xd0, 0x40, 0xc0, 0x41,
    0x8b, 0x26, 0x46, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x93, 0x17, 0x42, 0x18, 0x59, 0x31,
    0x30, 0x9a, 0x36, 0x5a, 0x55, 0x31, 0x36, 0x5a, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x80, 0x00, 0x00, 0x22, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x93, 0x17, 0x42, 0x18, 0x59, 0x31, 0x30,
    0x51, 0x52, 0x55, 0x31, 0x36, 0x5a
    };
    const juce::MemoryBlock stream (restating, sizeof (restating));

    juce::AudioBuffer<float> sample;
    double rate = 0.0;
    // The rate starts at 0 and is passed by reference, so 44100 shows both that it was set and
    // that the later metadata did not replace it.
    ASSERT_TRUE (decodeEmbeddedFlac (stream, sample, rate));
    EXPECT_EQ (rate, 44100.0);

    const auto file = scratch.getChildFile ("Restating.flac");
    ASSERT_TRUE (file.replaceWithData (restating, sizeof (restating)));
    ASSERT_TRUE (processor.loadSample (0, file));
    EXPECT_EQ (processor.slots[0].sampleRate, 44100.0);
    ASSERT_TRUE (processor.saveFormula (formula));

    auto tree = formulaTree (formula);
    // Slot 1 gets the raw stream as its embedded copy and has no path, so it takes the embedded
    // road even while the file still exists.
    tree.getChildWithName ("EMBED").setProperty ("slot1", juce::Base64::toBase64 (restating, sizeof (restating)), nullptr);
    writeFormulaTree (tree, formula);

    // From the stored file, read on the restore's worker threads, as from its embedded copy.
    ThumpwrightProcessor fromFile;
    ASSERT_TRUE (fromFile.loadFormula (formula));
    EXPECT_EQ (fromFile.getSamplePath (0), file.getFullPathName());
    EXPECT_EQ (fromFile.slots[0].sampleRate, 44100.0);

    // With the file gone, slot 0 turns to the copy that saveFormula embedded, while slot 1 still
    // depends on the raw stream.
    file.deleteFile();

    ThumpwrightProcessor restored;
    ASSERT_TRUE (restored.loadFormula (formula));
    EXPECT_EQ (restored.slots[0].sampleRate, 44100.0);
    EXPECT_EQ (restored.slots[1].sampleRate, 44100.0);
}

TEST_F (FormulaTest, Base64IsStandardAndStrict)
{
    for (const char* text : { "", "a", "ab", "abc", "hello world", "\xff\xfe\x00\x01" })
    {
        // strlen stops at the zero inside the last text and gives 2, so the remaining two bytes
        // are added to make 4.
        const size_t n = strlen (text) + (text[0] == (char) 0xff ? 2u : 0u);
        const auto encoded = juce::Base64::toBase64 (text, n);
        juce::MemoryBlock decoded;
        // Empty text counts as a failure, not as an empty result: false means there is nothing to
        // use.
        EXPECT_EQ (decodeBase64 (encoded, decoded), n > 0) << text;
        EXPECT_EQ (decoded, juce::MemoryBlock (text, n));
    }

    juce::MemoryBlock out;
    // In turn: incomplete last group, too much padding, data after padding, a line break, a
    // foreign character, the minus of the URL alphabet and padding in front.
    for (const char* bad : { "QQ=", "Q===", "QQ==QQ==", "QQ\r\n==", "QUJD*", "QUJ-", "=QUJ" })
        EXPECT_FALSE (decodeBase64 (bad, out)) << bad;
}

// Reads the saved file into a tree, has JUCE write that tree and compares the bytes. Differences
// in spacing, attribute layout, escaping or line ends would show.
TEST_F (FormulaTest, TheFileIsExactlyWhatJucesXmlWriterLaysOut)
{
    ASSERT_TRUE (processor.loadSample (0, kickFile ("Boom.wav")));
    // The name has an ampersand and angle brackets, which must be escaped inside the path
    // attribute.
    ASSERT_TRUE (processor.loadSample (2, kickFile ("Snap & Crackle <1>.wav", 16, 1)));
    processor.setLocked ("clip", 2, true);
    ASSERT_TRUE (processor.saveFormula (formula));

    juce::MemoryOutputStream expected;
    formulaTree (formula).createXml()->writeTo (expected, {});
    juce::MemoryBlock actual;
    formula.loadFileAsData (actual);
    EXPECT_EQ (actual, expected.getMemoryBlock());
    EXPECT_TRUE (formula.loadFileAsString().contains ("Snap &amp; Crackle &lt;1&gt;.wav"));
}

namespace
{
/** 64-bit FNV-1a of raw bytes: compares large contents in a readable description. */
uint64_t fingerprint (const void* data, size_t size, uint64_t h = 14695981039346656037ull)
{
    // Read as unsigned bytes, since a negative char would be sign-extended and change the upper
    // bits in the exclusive or.
    const auto* bytes = static_cast<const uint8_t*> (data);
    for (size_t i = 0; i < size; ++i)
        h = (h ^ bytes[i]) * 1099511628211ull;
    // Passing this result in as h of the next call continues the hash, so several buffers can be
    // hashed as one run of bytes.
    return h;
}

// Compares the stored bits and not the value, so 0.0 and -0.0 differ. It suits plain numbers;
// padding bytes in a struct would make the result unreliable.
template <typename T>
juce::String bitsOf (const T& value)
{
    return juce::String::toHexString ((juce::int64) fingerprint (&value, sizeof (value)));
}

/** Everything a restore leaves behind, bit for bit: each slot's sample, rate, name, path, missing
    flag, overview and analysis, the phase text, the plug-in state and the Ingredients files. */
juce::String restoredState (ThumpwrightProcessor& p)
{
    // The result is readable text, so when two restores differ the failure message shows which
    // slot and which item did.
    juce::String out;
    for (int i = 0; i < numSlots; ++i)
    {
        const auto& sample = p.slots[(size_t) i].sample;
        // With a size of 0 the loop does not run and the null pointer is not read; this only
        // fetches the starting value. The channels are then chained onto it.
        uint64_t h = fingerprint (nullptr, 0);
        for (int c = 0; c < sample.getNumChannels(); ++c)
            h = fingerprint (sample.getReadPointer (c), sizeof (float) * (size_t) sample.getNumSamples(), h);
        const auto& overview = p.getOverview (i);
        const auto& a = p.analysis[(size_t) i];

        out << "slot " << i << ": " << p.getSampleName (i) << " | " << p.getSamplePath (i)
            << " | missing " << (int) p.isSampleMissing (i) << " | " << sample.getNumChannels() << "x" << sample.getNumSamples()
            << " " << juce::String::toHexString ((juce::int64) h) << " @ " << bitsOf (p.slots[(size_t) i].sampleRate)
            << " | overview " << juce::String::toHexString ((juce::int64) fingerprint (overview.data(), overview.size() * sizeof (float)))
            << " | onset " << a.onsetSample << " pitch " << bitsOf (a.pitchHz) << " " << bitsOf (a.pitchConfidence) << "\n";
    }

    const auto state = stateOf (p);
    out << "phase: " << p.phaseText << "\nstate " << juce::String::toHexString ((juce::int64) fingerprint (state.getData(), state.getSize())) << "\n";

    // Folders are listed too, so anything unexpected left beside the copies becomes part of the
    // comparison.
    auto files = ingredientsFolder().findChildFiles (juce::File::findFilesAndDirectories, false);
    // The order in which a folder is listed is not fixed, so without sorting equal contents could
    // give different texts.
    files.sort();
    for (const auto& f : files)
    {
        juce::MemoryBlock bytes;
        f.loadFileAsData (bytes);
        out << f.getFileName() << " " << juce::String::toHexString ((juce::int64) fingerprint (bytes.getData(), bytes.getSize())) << "\n";
    }
    return out;
}

// Adds the two steps that the thread tests share: filling ten slots, and loading with a chosen
// number of workers into text that can be compared.
class FormulaThreads : public FormulaTest
{
protected:
    /** Ten active slots of every kind a formula stores: mono and stereo at two rates and many
        lengths, slots 0 and 7 holding the same file. */
    void sealTenSlots()
    {
        // With ten slots active they are all candidates for embedding and give the workers
        // something to share out.
        processor.setNumActiveSlots (10);
        for (int i = 0; i < numSlots; ++i)
        {
            const int channels = i % 3 == 1 ? 1 : 2;
            const double rate = i % 2 == 0 ? 44100.0 : 48000.0;
            // Slot 7 takes the file that slot 0 wrote earlier in this loop. The other lengths grow
            // from 4000 samples in slot 0 to 26500 in slot 9, so the slots are unequal work.
            const auto file = i == 7 ? scratch.getChildFile ("Kick0.wav")
                                     : writeExactWav (scratch.getChildFile ("Kick" + juce::String (i) + ".wav"),
                                                      exactSamples (channels, 4000 + 2500 * i, 24, (unsigned) i + 1), 24, rate);
            ASSERT_TRUE (processor.loadSample (i, file));
        }
        processor.setParameterValue ("tune3", 2.0f);
        processor.setParameterValue ("off5", 4.0f);
    }

    /** A fresh processor that held a sample of its own in slot 9 loads the formula with the
        given workers, into an empty Ingredients folder unless asked to keep it. */
    juce::String loadWith (int workers, bool keepIngredients = false)
    {
        // Starting without copies makes each run do the same writing; leftovers would let later
        // runs skip it.
        if (! keepIngredients)
            ingredientsFolder().deleteRecursively();
        ThumpwrightProcessor p;
        p.workerPool->setMaxWorkers (workers);
        // Gives slot 9 something to lose. If the formula stores no path for it, the old sample
        // must be gone after the load. EXPECT is used because ASSERT cannot leave a function that
        // returns a value.
        EXPECT_TRUE (p.loadSample (9, kickFile ("Before.wav")));
        EXPECT_TRUE (p.loadFormula (formula));
        return restoredState (p);
    }
};
} // namespace

TEST_F (FormulaThreads, SlotsSealedSideBySideGiveTheSameFileAsOneAfterTheOther)
{
    // The assertions inside sealTenSlots leave only that function, so this wrapper is needed to
    // stop the test when one of them fails.
    ASSERT_NO_FATAL_FAILURE (sealTenSlots());
    const auto other = scratch.getChildFile ("Other.kickformula");

    // The file sealed with no workers is the reference for the others. The processor itself does
    // not change in between, only the number of workers.
    processor.workerPool->setMaxWorkers (0);
    ASSERT_TRUE (processor.saveFormula (formula));
    for (const int workers : { 1, 4, 9 })
    {
        SCOPED_TRACE ("workers " + juce::String (workers));
        processor.workerPool->setMaxWorkers (workers);
        ASSERT_TRUE (processor.saveFormula (other));
        EXPECT_TRUE (formula.hasIdenticalContentTo (other));
    }
    // Without this, identical files could also mean that nothing had been embedded in either.
    EXPECT_EQ (embeddedSlots (formulaTree (formula).getChildWithName ("EMBED")).size(), 10);
}

TEST_F (FormulaThreads, SlotsRestoredSideBySideEndAsOneAfterTheOther)
{
    ASSERT_NO_FATAL_FAILURE (sealTenSlots());
    ASSERT_TRUE (processor.saveFormula (formula));

    // Every road a slot can take: a file that is gone (0 to 3, and 7, which shares slot 0's file
    // and so its Ingredients copy), one still there (4), one there but no longer audio (5), a
    // relative path (6), a gone file with no embedded copy (8) and no path at all (9).
    auto tree = formulaTree (formula);
    auto samples = tree.getChildWithName ("SAMPLES");
    samples.setProperty ("slot6", "relative/Kick6.wav", nullptr);
    samples.setProperty ("slot9", "", nullptr);
    tree.getChildWithName ("EMBED").removeProperty ("slot8", nullptr);
    tree.getChildWithName ("EMBED").removeProperty ("slot9", nullptr);
    writeFormulaTree (tree, formula);
    for (const int i : { 0, 1, 2, 3, 6, 8 })
        ASSERT_TRUE (scratch.getChildFile ("Kick" + juce::String (i) + ".wav").deleteFile());
    // The file still exists, so it wins over the embedded copy although it cannot be decoded. That
    // is why slot 5 is absent from the five Ingredients files counted below.
    ASSERT_TRUE (scratch.getChildFile ("Kick5.wav").replaceWithText ("no longer a sound"));

    const auto oneAfterTheOther = loadWith (0);
    // A lost slot has no name but keeps its path. A slot without a path, by contrast, is empty and
    // not missing, as the check for slot 9 shows with its 0x0 sample.
    EXPECT_TRUE (oneAfterTheOther.contains ("slot 8:  | " + scratch.getChildFile ("Kick8.wav").getFullPathName() + " | missing 1"));
    EXPECT_TRUE (oneAfterTheOther.contains ("slot 6: ingredient 7"));
    EXPECT_TRUE (oneAfterTheOther.contains ("slot 9:  |  | missing 0 | 0x0"));
    EXPECT_EQ (ingredients().size(), 5);  // 0 to 3 and 6; 7 shares the file of 0

    for (const int workers : { 1, 3, 9 })
    {
        SCOPED_TRACE ("workers " + juce::String (workers));
        // One string comparison covers samples, names, paths, overviews, analysis, plug-in state
        // and the files on disk.
        EXPECT_EQ (loadWith (workers), oneAfterTheOther);
    }

    // Loading again finds the copies already there.
    const auto again = loadWith (0, true);
    // Both runs keep the folder as the earlier loads left it, so they take the road on which the
    // copies are found instead of written.
    EXPECT_EQ (loadWith (9, true), again);
}

TEST_F (FormulaThreads, ASlotNamingTheCopyAnEarlierSlotWritesLoadsFromThatCopy)
{
    ASSERT_TRUE (processor.loadSample (0, kickFile ("Boom.wav")));
    ASSERT_TRUE (processor.saveFormula (formula));
    ASSERT_TRUE (scratch.getChildFile ("Boom.wav").deleteFile());

    // Slot 1 names the very Ingredients file that restoring slot 0 writes, and has no copy of
    // its own: one slot after the other, it finds that file and loads from it.
    auto tree = formulaTree (formula);
    const auto base64 = tree.getChildWithName ("EMBED").getProperty ("slot0").toString();
    // Works out the name the restore will choose, from the stem of the stored path and the hash of
    // the embedded text, before the file exists.
    const auto copy = ingredientsFolder().getChildFile ("Boom_" + definedHash (base64) + ".flac");
    tree.getChildWithName ("SAMPLES").setProperty ("slot1", copy.getFullPathName(), nullptr);
    writeFormulaTree (tree, formula);

    for (const int workers : { 0, 9 })
    {
        SCOPED_TRACE ("workers " + juce::String (workers));
        // The copy must be absent when the load begins. With several workers, slot 1 could
        // otherwise find the file from the previous round and hide a wrong order.
        ingredientsFolder().deleteRecursively();
        ThumpwrightProcessor p;
        p.workerPool->setMaxWorkers (workers);
        ASSERT_TRUE (p.loadFormula (formula));
        EXPECT_EQ (p.getSamplePath (0), copy.getFullPathName());
        EXPECT_EQ (p.getSamplePath (1), copy.getFullPathName());
        // Slot 1 is named after the file it loaded, hash included, because for it the copy is an
        // ordinary stored path.
        EXPECT_EQ (p.getSampleName (1), copy.getFileNameWithoutExtension());
        EXPECT_FALSE (p.isSampleMissing (1));
        EXPECT_TRUE (sameSamples (p.slots[1].sample, p.slots[0].sample));
    }
}
