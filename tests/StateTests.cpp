/*
 * Checks that the processor's state survives being written and restored, and that damaged or
 * hostile state cannot leave it with unusable values. Most cases take a state block, edit it as a
 * ValueTree or as raw bytes, feed it to setStateInformation and then inspect parameters, slots and
 * counts. The same blocks also exercise readStateTree, which is compared with JUCE's own reader.
 * Sample files live in the scratch folder, and several cases move or replace them between saving
 * and restoring.
 */
#include "StateFixtures.h"

#include <atomic>
#include <fcntl.h>
#include <thread>

using namespace state_fixtures;

namespace
{
struct StateTest : testing::Test
{
    // GoogleTest builds a new fixture for each test, after the listener's OnTestStart has set
    // HOME, so the processor and the scratch folder both start from an empty home.
    ThumpwrightProcessor processor;
    juce::File scratch = scratchFolder();

    /** The live state as a tree, read back by JUCE's own reader. */
    juce::ValueTree stateTree()
    {
        const auto block = stateOf (processor);
        return juce::ValueTree::readFromData (block.getData(), block.getSize());
    }

    // Serialises the edited tree so that the target goes through the same byte-level entry point a
    // host uses. The target is a parameter because several tests restore into a processor of their
    // own.
    void restore (const juce::ValueTree& tree, ThumpwrightProcessor& target)
    {
        juce::MemoryOutputStream out;
        tree.writeToStream (out);
        target.setStateInformation (out.getData(), (int) out.getDataSize());
    }
};
} // namespace

TEST_F (StateTest, FreshStateHoldsEveryParameterAndTenEmptyPathsAndNothingEmbedded)
{
    juce::MemoryBlock block;
    block.setSize (100000, true);  // the block is replaced, not appended to
    processor.getStateInformation (block);

    const auto tree = juce::ValueTree::readFromData (block.getData(), block.getSize());
    ASSERT_TRUE (tree.hasType ("PARAMS"));

    juce::MemoryOutputStream rewritten;
    tree.writeToStream (rewritten);
    // Reading ignores trailing bytes, so only comparing sizes shows that nothing of the 100000
    // zero bytes was left behind the tree.
    EXPECT_EQ (rewritten.getDataSize(), block.getSize());

    EXPECT_FALSE (tree.getChildWithName ("EMBED").isValid());
    int numParams = 0;
    for (const auto child : tree)
        numParams += child.hasType ("PARAM") ? 1 : 0;
    EXPECT_EQ (numParams, 202);

    const auto samples = tree.getChildWithName ("SAMPLES");
    ASSERT_TRUE (samples.isValid());
    // The sample paths must come after all other children.
    EXPECT_EQ (tree.indexOf (samples), tree.getNumChildren() - 1);
    ASSERT_EQ (samples.getNumProperties(), 10);
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_EQ (samples.getPropertyName (i).toString(), "slot" + juce::String (i));
        EXPECT_EQ (samples.getProperty (samples.getPropertyName (i)).toString(), "");
    }
}

TEST_F (StateTest, RoundTripRestoresEveryParameterLockAndCount)
{
    setDistinctValues (processor);
    processor.setLocked ("tune", 3, true);
    processor.setLocked ("gain", 9, true);
    processor.setNumActiveSlots (7);
    // These go straight into the tree: one property the processor knows and one it does not, which
    // must survive as well.
    processor.apvts.state.setProperty ("elixirCount", 12, nullptr);
    processor.apvts.state.setProperty ("somethingElse", "kept", nullptr);
    // The snapshot is taken after all the changes and just before saving, so it matches what the
    // block holds.
    const auto before = parameterValues (processor);
    const auto block = stateOf (processor);

    ThumpwrightProcessor restored;
    restored.setLocked ("mix", 0, true);  // not in the state: the restore drops it
    restored.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_EQ (parameterValues (restored), before);
    // Guards the check above: if the values set had equalled the defaults, a restore that did
    // nothing would pass.
    EXPECT_NE (parameterValues (restored), parameterValues (ThumpwrightProcessor()));
    EXPECT_TRUE (restored.isLocked ("tune", 3));
    EXPECT_TRUE (restored.isLocked ("gain", 9));
    EXPECT_FALSE (restored.isLocked ("mix", 0));
    EXPECT_EQ (restored.getNumActiveSlots(), 7);
    // The count is held twice, behind the getter and in an atomic, and a restore has to update
    // both.
    EXPECT_EQ (restored.numActiveSlots.load(), 7);
    EXPECT_EQ ((int) restored.apvts.state.getProperty ("elixirCount"), 12);
    EXPECT_EQ (restored.apvts.state.getProperty ("somethingElse").toString(), "kept");
}

TEST_F (StateTest, ParametersTheStateLeavesOutGoBackToTheirDefaults)
{
    // The tree is captured while the parameters are still at their defaults. Two entries are then
    // removed and the live values moved, so a restore that merely skipped absent entries would
    // leave 0.5 and 100 in place.
    auto tree = stateTree();
    tree.removeChild (tree.getChildWithProperty ("id", "punch"), nullptr);
    tree.removeChild (tree.getChildWithProperty ("id", "dec4"), nullptr);

    processor.setParameterValue ("punch", 0.5f);
    processor.setParameterValue ("dec4", 100.0f);
    processor.setParameterValue ("gain2", 3.0f);
    restore (tree, processor);

    EXPECT_FLOAT_EQ (param (processor, "punch"), 0.0f);
    EXPECT_FLOAT_EQ (param (processor, "dec4"), 2000.0f);
    EXPECT_FLOAT_EQ (param (processor, "gain2"), 0.0f);  // the state said 0 dB
}

TEST_F (StateTest, NonFiniteOrNonNumericValuesTakeTheDefault)
{
    // The list mixes non-finite doubles, text that spells them, text that is no number, and types
    // with no numeric meaning. 1e300 is finite as a double but too large for a float, so a check
    // made before narrowing would miss it.
    const std::vector<juce::var> hostile { std::nan (""), std::numeric_limits<double>::infinity(),
                                           -std::numeric_limits<double>::infinity(), 1e300, "nan", "inf",
                                           "1e999", "abc", "", juce::var(), juce::Array<juce::var> { 1, 2 },
                                           juce::MemoryBlock (4, true) };
    for (const auto& value : hostile)
    {
        ThumpwrightProcessor p;
        // Each parameter is first moved off its default, so finding the default afterwards proves
        // that the restore set it.
        p.setParameterValue ("mix1", 0.2f);
        p.setParameterValue ("master", 0.3f);
        p.setParameterValue ("lp5", 500.0f);
        // The two temporary blocks live until the end of this statement, so the data pointer stays
        // valid during the read. The size comes from a second, identical save.
        auto tree = juce::ValueTree::readFromData (stateOf (p).getData(), stateOf (p).getSize());
        for (const char* id : { "mix1", "master", "lp5" })
            tree.getChildWithProperty ("id", id).setProperty ("value", value, nullptr);

        restore (tree, p);
        SCOPED_TRACE (value.toString());
        EXPECT_TRUE (allParametersFinite (p));
        EXPECT_FLOAT_EQ (param (p, "mix1"), 1.0f);
        EXPECT_FLOAT_EQ (param (p, "master"), 0.9f);
        EXPECT_FLOAT_EQ (param (p, "lp5"), 20000.0f);
    }
}

TEST_F (StateTest, EveryChildNamingAParameterIsChecked)
{
    // The parameter tree takes its value from any child whose "id" names it, the last one winning.
    auto tree = stateTree();
    // The tree already has a valid entry for tune0, so this later duplicate is the one that would
    // win. Checking only the first match would let the NaN through.
    tree.appendChild (juce::ValueTree ("PARAM", { { "id", "tune0" }, { "value", std::nan ("") } }), nullptr);
    // The type differs from PARAM on purpose: the id alone is enough to reach the parameter.
    tree.appendChild (juce::ValueTree ("OTHER", { { "id", "tune1" }, { "value", "inf" } }), nullptr);
    restore (tree, processor);
    EXPECT_TRUE (allParametersFinite (processor));
    EXPECT_FLOAT_EQ (param (processor, "tune0"), 0.0f);
}

TEST_F (StateTest, ActiveSlotAndElixirCountsAreClampedWhateverTheyHold)
{
    // The active count is held between 3 and 10, and values that are no number end at 3. The
    // largest 64-bit integer must give 10: cut down to 32 bits it would be -1 and clamp to 3
    // instead.
    const std::vector<std::pair<juce::var, int>> cases {
        { 12, 10 }, { 1, 3 }, { 5, 5 }, { "7", 7 }, { std::numeric_limits<int>::min(), 3 },
        { (juce::int64) std::numeric_limits<juce::int64>::max(), 10 }, { 1e300, 10 }, { -1e300, 3 },
        { std::nan (""), 3 }, { "banana", 3 }, { "99999999999999999999", 10 }, { juce::var(), 3 }
    };
    for (const auto& [value, expected] : cases)
    {
        ThumpwrightProcessor p;
        auto tree = juce::ValueTree::readFromData (stateOf (p).getData(), stateOf (p).getSize());
        tree.setProperty ("activeSlots", value, nullptr);
        tree.setProperty ("elixirCount", value, nullptr);
        restore (tree, p);
        SCOPED_TRACE (value.toString());
        EXPECT_EQ (p.getNumActiveSlots(), expected);
        EXPECT_EQ (p.numActiveSlots.load(), expected);
        // The elixir count has looser bounds: not negative, and below the largest int, so that
        // adding one cannot overflow.
        const int count = (int) p.apvts.state.getProperty ("elixirCount", 0);
        EXPECT_GE (count, 0);
        EXPECT_LT (count, std::numeric_limits<int>::max());
    }
}

TEST_F (StateTest, SlotsComeBackFromTheirFilesOrGoMissingUntilTheFileReturns)
{
    const auto kept = kickFile ("Boom.wav");
    const auto beyond = kickFile ("Far.wav", 16, 1, 2);
    const auto lost = kickFile ("Lost.wav", 24, 1, 3);
    ASSERT_TRUE (processor.loadSample (0, kept));
    ASSERT_TRUE (processor.loadSample (1, lost));
    ASSERT_TRUE (processor.loadSample (5, beyond));  // above the active count: kept by path
    // Saved while all three files exist, so the block names the path that is about to vanish.
    const auto block = stateOf (processor);

    const auto tree = juce::ValueTree::readFromData (block.getData(), block.getSize());
    EXPECT_EQ (tree.getChildWithName ("SAMPLES").getProperty ("slot5").toString(), beyond.getFullPathName());

    const auto lostCopy = scratch.getChildFile ("lost-copy.wav");
    // Moved rather than deleted, so the same file can be put back later.
    ASSERT_TRUE (lost.moveFileTo (lostCopy));

    ThumpwrightProcessor restored;
    restored.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (restored.getSampleName (0), "Boom");
    EXPECT_TRUE (sameSamples (restored.slots[0].sample, processor.slots[0].sample));
    EXPECT_EQ (restored.getSampleName (5), "Far");
    EXPECT_EQ (restored.getSampleName (1), "");
    EXPECT_TRUE (restored.isSampleMissing (1));
    // The slot keeps its path while it holds no audio; without it the next save would forget the
    // file.
    EXPECT_EQ (restored.getSamplePath (1), lost.getFullPathName());
    EXPECT_EQ (restored.slots[1].sample.getNumSamples(), 0);
    EXPECT_EQ (restored.getNumMissingSamples(), 1);

    // A state written now still names the missing file, and finds it once it is back.
    const auto later = stateOf (restored);
    ASSERT_TRUE (lostCopy.moveFileTo (lost));
    ThumpwrightProcessor again;
    again.setStateInformation (later.getData(), (int) later.getSize());
    EXPECT_EQ (again.getSampleName (1), "Lost");
    EXPECT_FALSE (again.isSampleMissing (1));
    EXPECT_EQ (again.getNumMissingSamples(), 0);
}

TEST_F (StateTest, AnEmptyPathClearsALoadedSlotAndLeavesAnEmptyOneAlone)
{
    // Saved before anything is loaded, so all its slot paths are empty.
    const auto empty = stateOf (processor);
    ASSERT_TRUE (processor.loadSample (2, kickFile ("Snap.wav")));
    // Read after the load, so the difference below counts only what the restore does.
    const int changesBefore = processor.sampleChangeCount;

    processor.setStateInformation (empty.getData(), (int) empty.getSize());
    EXPECT_EQ (processor.getSampleName (2), "");
    EXPECT_EQ (processor.slots[2].sample.getNumSamples(), 0);
    EXPECT_FALSE (processor.isSampleMissing (2));
    EXPECT_EQ (processor.sampleChangeCount, changesBefore + 1);  // only slot 2 was cleared
}

TEST_F (StateTest, PathsThatAreNotRegularFilesAreTreatedAsMissingWithoutOpeningThem)
{
    const auto fifo = makeFifo (scratch.getChildFile ("pipe.wav"));
    const auto socketFile = makeSocket (scratch.getChildFile ("socket.wav"));
    const auto folder = scratch.getChildFile ("folder.wav");
    folder.createDirectory();
    const auto device = scratch.getChildFile ("device.wav");
    // A link is judged by what it points to: this one leads to a device and is refused, while the
    // link to a real WAV is accepted.
    ASSERT_EQ (symlink ("/dev/null", device.getFullPathName().toRawUTF8()), 0);
    const auto linked = scratch.getChildFile ("linked.wav");
    const auto real = kickFile ("real.wav");
    ASSERT_EQ (symlink (real.getFullPathName().toRawUTF8(), linked.getFullPathName().toRawUTF8()), 0);

    EXPECT_FALSE (isRegularFile (fifo));
    EXPECT_FALSE (isRegularFile (socketFile));
    EXPECT_FALSE (isRegularFile (folder));
    EXPECT_FALSE (isRegularFile (device));
    EXPECT_TRUE (isRegularFile (linked));

    // Raising the count to 5 makes all the slots used here active ones.
    processor.setNumActiveSlots (5);
    auto tree = stateTree();
    auto samples = tree.getChildWithName ("SAMPLES");
    const juce::File paths[] { fifo, socketFile, folder, device, linked };
    // `samples` shares its data with `tree`, so setting a property here changes the tree that is
    // restored.
    for (int i = 0; i < 5; ++i)
        samples.setProperty ("slot" + juce::String (i), paths[i].getFullPathName(), nullptr);

    // A reader opening the pipe would wait for a writer for ever; this one lets it go and
    // records that it had to.
    std::atomic<bool> finished { false }, hadToRelease { false };
    // Waits up to 200 times 50 ms, about ten seconds, and stops early once the restore has
    // finished.
    std::thread watchdog ([&]
    {
        for (int i = 0; i < 200 && ! finished; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        if (! finished)
        {
            hadToRelease = true;
            // A non-blocking open for writing succeeds only when a reader has the pipe open, and
            // otherwise fails at once instead of hanging the watchdog. Opening and closing the
            // write end lets a stuck reader go on to end of file.
            const int fd = open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                close (fd);
        }
    });

    restore (tree, processor);
    finished = true;
    // Joined before the flag is checked, since the thread uses local variables by reference and
    // may still be setting it.
    watchdog.join();

    EXPECT_FALSE (hadToRelease.load());
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_TRUE (processor.isSampleMissing (i)) << i;
        EXPECT_EQ (processor.getSamplePath (i), paths[i].getFullPathName());
    }
    // The name comes from the link, not from the file it points to.
    EXPECT_EQ (processor.getSampleName (4), "linked");
    EXPECT_EQ (processor.getNumMissingSamples(), 4);
}

TEST_F (StateTest, ReaderMatchesJuceForEveryKindOfValue)
{
    // One property for each kind of value, including a 64-bit integer too large for an int, text
    // outside ASCII, binary data containing a zero byte and an array inside an array.
    juce::ValueTree tree ("PARAMS", { { "int", 7 }, { "negative", -123456 }, { "int64", (juce::int64) 1 << 40 },
                                      { "yes", true }, { "no", false }, { "double", 0.1 }, { "text", juce::String (juce::CharPointer_UTF8 ("k\xc3\xb6rper")) },
                                      { "empty", "" }, { "binary", juce::MemoryBlock ("\x01\x00\x02", 3) },
                                      { "array", juce::Array<juce::var> { 1, "two", juce::Array<juce::var> { 3.0 } } },
                                      { "void", juce::var() } });
    // Gives the reader a child with a child of its own, followed by a sibling without properties,
    // so it must resume at the right byte after a nested node.
    juce::ValueTree child ("CHILD", { { "id", "x" } });
    child.appendChild (juce::ValueTree ("GRANDCHILD"), nullptr);
    tree.appendChild (child, nullptr);
    tree.appendChild (juce::ValueTree ("EMPTY"), nullptr);

    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    out.writeString ("trailing bytes are ignored");

    const auto mine = readStateTree (out.getData(), out.getDataSize());
    // Compared both with JUCE's reading and with the source tree, so an error shared by the two
    // readers would still show.
    EXPECT_TRUE (mine.isEquivalentTo (juce::ValueTree::readFromData (out.getData(), out.getDataSize())));
    EXPECT_TRUE (mine.isEquivalentTo (tree));
}

TEST_F (StateTest, AnEmptyTextAtTheVeryEndOfABlockIsReadWithoutReadingPastIt)
{
    // Exactly sized on the heap, so that AddressSanitizer sees a read of the byte after.
    const std::vector<uint8_t> block { 'P', 'A', 'R', 'A', 'M', 'S', 0, 1, 1, 'x', 0, 1, 1, 5 };
    EXPECT_FALSE (readStateTree (block.data(), block.size()).isValid());  // the child count is missing

    const std::vector<char> text { 'a' };
    // The pointer is one past the end, which may be formed but not read, so a length of zero has
    // to be handled before any byte is looked at.
    EXPECT_TRUE (stringFromUtf8 (text.data() + text.size(), 0).isEmpty());
}

TEST_F (StateTest, BlocksThatHoldNoWholeRecipeChangeNothing)
{
    setDistinctValues (processor);
    ASSERT_TRUE (processor.loadSample (0, kickFile ("Keep.wav")));
    processor.setNumActiveSlots (6);
    // Taken once the parameters, slot 0 and the active count all differ from a fresh processor, so
    // a reset would be noticed as well as a partial restore.
    const auto before = parameterValues (processor);
    const auto real = bytesOf (stateOf (processor));

    // Every call compares with the same snapshot, so a change that slipped in earlier shows up in
    // later calls too.
    const auto expectUnchanged = [&] (const std::vector<uint8_t>& block, const juce::String& what)
    {
        processor.setStateInformation (block.data(), (int) block.size());
        EXPECT_EQ (parameterValues (processor), before) << what;
        EXPECT_EQ (processor.getSampleName (0), "Keep") << what;
        EXPECT_EQ (processor.getNumActiveSlots(), 6) << what;
    };

    // These three calls have no check of their own; the comparison in the next call covers them.
    // The last two pass valid data, so only the size can tell the processor to ignore it.
    processor.setStateInformation (nullptr, 0);
    processor.setStateInformation (real.data(), 0);
    processor.setStateInformation (real.data(), -5);
    expectUnchanged ({ 0 }, "a type name that ends at once");

    // Cuts at lengths 1, 98, 195 and so on, always short of the full size, so no block holds a
    // complete tree.
    for (size_t length = 1; length < real.size(); length += 97)
        expectUnchanged ({ real.begin(), real.begin() + (long) length }, "truncated to " + juce::String ((int) length));

    // This one is well formed, so it is the root type and not a read error that must reject it.
    juce::ValueTree foreign ("SOMEONE_ELSE");
    juce::MemoryOutputStream out;
    foreign.writeToStream (out);
    expectUnchanged (bytesOf (out.getMemoryBlock()), "another root type");

    // Claimed counts far beyond the block, and nesting deep enough to exhaust the stack.
    const std::vector<uint8_t> hugeProperties { 'P', 'A', 'R', 'A', 'M', 'S', 0, 4, 0xff, 0xff, 0xff, 0x7f };
    expectUnchanged (hugeProperties, "two billion properties");
    const std::vector<uint8_t> hugeChildren { 'P', 'A', 'R', 'A', 'M', 'S', 0, 0, 4, 0xff, 0xff, 0xff, 0x7f };
    expectUnchanged (hugeChildren, "two billion children");
    const std::vector<uint8_t> hugeString { 'P', 'A', 'R', 'A', 'M', 'S', 0, 1, 1, 'x', 0, 4, 0xff, 0xff, 0xff, 0x7f, 5, 'a' };
    expectUnchanged (hugeString, "a string longer than the block");
    std::vector<uint8_t> deep;
    // Each level adds 10 bytes, so the block is 2,000,000 bytes long. A reader that recursed once
    // per level without a limit would run out of stack before reaching the end.
    for (int i = 0; i < 200000; ++i)
        deep.insert (deep.end(), { 'P', 'A', 'R', 'A', 'M', 'S', 0, 0, 1, 1 });
    expectUnchanged (deep, "nested two hundred thousand deep");
}

TEST_F (StateTest, RandomAndBitFlippedStatesNeverLeaveANonFiniteParameter)
{
    setDistinctValues (processor);
    processor.setLocked ("dec", 2, true);
    auto tree = stateTree();
    // Adds a path to a file that does not exist, so the mutated blocks also pass through the
    // handling of missing samples.
    tree.getChildWithName ("SAMPLES").setProperty ("slot3", scratch.getChildFile ("gone.wav").getFullPathName(), nullptr);
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    const auto real = bytesOf (out.getMemoryBlock());

    // A fixed seed makes a failing round repeatable.
    std::mt19937 random (1234);
    // One processor takes all the rounds, so state left by one damaged block is carried into the
    // next.
    ThumpwrightProcessor target;
    for (int round = 0; round < 1500; ++round)
    {
        auto block = real;
        // Every third round uses pure noise of 0 to 4095 bytes, which tests the reader's early
        // checks. The others stay close to a real state, so many get past the reader and reach the
        // code that applies values.
        if (round % 3 == 0)
        {
            block.resize ((size_t) (random() % 4096));
            for (auto& b : block)
                b = (uint8_t) random();
        }
        else
        {
            // Runs 1 to 8 times, flipping one random bit each time; the same bit may be hit twice
            // and so be restored. `block` is copied afresh each round, so flips do not pile up.
            for (int flips = 1 + (int) (random() % 8); --flips >= 0;)
                block[random() % block.size()] ^= (uint8_t) (1u << (random() % 8));
        }

        target.setStateInformation (block.data(), (int) block.size());
        // ASSERT stops at the first bad round, and the message names it.
        ASSERT_TRUE (allParametersFinite (target)) << "round " << round;
        ASSERT_GE (target.numActiveSlots.load(), 3);
        ASSERT_LE (target.numActiveSlots.load(), 10);
    }

    // Whatever it went through, the processor still writes a state it can read back.
    const auto written = stateOf (target);
    const auto back = readStateTree (written.getData(), written.getSize());
    ASSERT_TRUE (back.isValid());
    EXPECT_FALSE (back.getChildWithName ("EMBED").isValid());
}

TEST_F (StateTest, AnEmbeddedCopyInAStateIsUsedButNeverWrittenBack)
{
    // Only formula files carry samples; should a state block carry them it still restores,
    // and the state written afterwards refers to the sample by path only.
    juce::MemoryBlock flac;
    // The sine lasts 0.05 s, which is 2205 samples at 44100 Hz.
    ASSERT_TRUE (encodeSampleAsFlac (makeSine (80.0, 0.05), 44100.0, flac));
    auto tree = stateTree();
    juce::ValueTree embed ("EMBED", { { "slot0", juce::Base64::toBase64 (flac.getData(), flac.getSize()) } });
    tree.appendChild (embed, nullptr);
    // A tree node can have only one parent, so the second EMBED has to be a copy. With two of
    // them, removing only the first would leave one behind for the checks below.
    tree.appendChild (embed.createCopy(), nullptr);
    restore (tree, processor);

    // Slot 0 has an empty path here, so its audio can only come from the embedded copy. Its name
    // counts from 1.
    EXPECT_EQ (processor.getSampleName (0), "ingredient 1");
    const auto written = stateTree();
    EXPECT_FALSE (written.getChildWithName ("EMBED").isValid());
    // The live tree is checked too, since an EMBED child kept there could find its way into a
    // later save.
    EXPECT_FALSE (processor.apvts.state.getChildWithName ("EMBED").isValid());
}
