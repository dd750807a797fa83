#pragma once

#include <JuceHeader.h>
#include <array>
#include <optional>

/* Every per-slot setting in one table: what the parameter layout builds, which settings can
   be locked, which a new sample resets, which the change poll hashes and where the slot card
   shows each one. The layout, the locks, the change poll and the card take their lists of
   per-slot keys from here; code that acts on one setting names it by its SlotKey. */

constexpr int numSlots = 10;

/** The per-slot keys in key-index order; `params` is ordered by this index, then by slot. A new
    key goes last, before `afterLastSlotKey`, which only counts them. */
enum SlotKey
{
    keyMix, keyMute, keyTune, keyOff, keyPol, keyHp, keyLp, keyEqLo, keyEqMid, keyEqHi,
    keyDrive, keyClip, keyAtk, keyDec, keyPdrp, keyPdrt, keyStrt, keyEnd, keyRev, keyGain,
    afterLastSlotKey
};

constexpr int numSlotKeys = afterLastSlotKey;

// Value-to-text functions: each takes the plain value and a maximum length it ignores.
juce::String percentText (float value, int);
juce::String semitoneText (float value, int);
juce::String millisecondText (float value, int);
juce::String frequencyText (float value, int);
juce::String decibelText (float value, int);
juce::String wholePercentText (float value, int);
juce::String attackText (float value, int);
juce::String decayText (float value, int);
juce::String pitchDropText (float value, int);
juce::String trimPercentText (float value, int);
juce::String reverseText (bool value, int);
juce::String gainText (float value, int);

using FloatText = juce::String (*) (float, int);
using BoolText = juce::String (*) (bool, int);

/* Text-to-value functions: each reads a text as a person types it or as a host echoes a shown
   one, and gives the plain value, or nothing when the text holds no number and no word it knows.
   A number leads (sign, digits, decimal point; spaces around it and any unit after it are
   allowed, in any case); each reads back exactly what its value-to-text function above shows. */
std::optional<float> numberValue (const juce::String& text);     // the number as it stands
std::optional<float> percentValue (const juce::String& text);    // "10 %" and a bare "10" give 0.1
std::optional<float> frequencyValue (const juce::String& text);  // "1.5 k", "1.5kHz" give 1500
std::optional<float> attackValue (const juce::String& text);     // "OFF" is no attack: 0 ms
std::optional<float> decayValue (const juce::String& text);      // "OFF" is the longest end: 2000 ms
std::optional<float> pitchDropValue (const juce::String& text);  // "OFF" is no drop: 0 st
std::optional<bool> toggleValue (const juce::String& text);      // on/off, yes/no, true/false, numbers
std::optional<bool> reverseValue (const juce::String& text);     // also "REV" and "FWD"

using FloatValue = std::optional<float> (*) (const juce::String&);
using BoolValue = std::optional<bool> (*) (const juce::String&);

/** The slot card's two pages; a setting shown on neither has no knob, toggle or lock of its own. */
enum class CardPage { none, mix, edit, both };

/** Where a toggle sits in the card's toggle row under the knobs: in the left half (with its lock,
    if it has one, just after its text) or in the right half. */
enum class CardToggle { none, left, right };

struct SlotSetting
{
    SlotKey index;
    const char* key;
    const char* name;             // follows the slot's name: "Base" and "Mix" give "Base Mix"
    int versionHint;              // 1: listed before "master" and "punch"; 2 and up: after them, by version
    bool isToggle;
    float start, end, interval, skew; // the range of a knob setting; the time offset's is cubic
    float defaultValue;           // the mix of the first two slots differs: see slotSettingDefault
    FloatText floatText;
    FloatValue floatValue;        // reads back what floatText shows
    BoolText boolText;            // none: JUCE's "On" and "Off"
    BoolValue boolValue;          // reads back what the toggle shows
    bool automatable;
    bool lockable;
    bool hashed;                  // folded into the change poll's hash as it is (the trims go in as positions)
    bool resetByNewSample;        // a new sample sets it back to its default unless it is locked
    bool movesWaveform;           // a change moves the card's waveform on the shared time axis
    CardPage page;                // where its knob, toggle or lock sits
    int cardRow;                  // its knob's row on that page, 0 at the top
    int cardOrder;                // its place on that page, knobs and locked toggles counted together
    CardToggle toggle;            // where the card shows it as a toggle
    const char* caption;          // the knob's caption; toggles have none
    int valueBoxWidth;
};

inline constexpr std::array<SlotSetting, numSlotKeys> slotSettings { {
    { keyMix,   "mix",   "Mix",        1, false,     0.0f,     1.0f,  0.0f,  1.0f,     0.7f, percentText,      percentValue,   nullptr,     nullptr,      true,  true,  true,  false, false, CardPage::mix,  0, 0,  CardToggle::none,  "MIX",    66 },
    { keyMute,  "mute",  "Mute",       1, true,      0.0f,     1.0f,  0.0f,  1.0f,     0.0f, nullptr,          nullptr,        nullptr,     toggleValue,  true,  false, true,  false, false, CardPage::both, 0, 0,  CardToggle::right, nullptr,   0 },
    { keyTune,  "tune",  "Tune",       1, false,   -12.0f,    12.0f, 0.01f,  1.0f,     0.0f, semitoneText,     numberValue,    nullptr,     nullptr,      true,  true,  true,  false, true,  CardPage::mix,  0, 1,  CardToggle::none,  "TUNE",   66 },
    { keyOff,   "off",   "Time",       1, false, -1000.0f,  1000.0f,  0.0f,  1.0f,     0.0f, millisecondText,  numberValue,    nullptr,     nullptr,      true,  true,  true,  false, true,  CardPage::mix,  0, 2,  CardToggle::none,  "TIME",   66 },
    { keyPol,   "pol",   "Invert",     1, true,      0.0f,     1.0f,  0.0f,  1.0f,     0.0f, nullptr,          nullptr,        nullptr,     toggleValue,  true,  true,  true,  false, false, CardPage::mix,  0, 3,  CardToggle::left,  nullptr,   0 },
    { keyHp,    "hp",    "HP",         1, false,    20.0f,  2000.0f,  1.0f, 0.35f,    20.0f, frequencyText,    frequencyValue, nullptr,     nullptr,      true,  true,  true,  false, false, CardPage::mix,  2, 7,  CardToggle::none,  "HP",     52 },
    { keyLp,    "lp",    "LP",         1, false,   200.0f, 20000.0f,  1.0f, 0.35f, 20000.0f, frequencyText,    frequencyValue, nullptr,     nullptr,      true,  true,  true,  false, false, CardPage::mix,  2, 8,  CardToggle::none,  "LP",     52 },
    { keyEqLo,  "eqlo",  "EQ Low",     1, false,   -12.0f,    12.0f,  0.1f,  1.0f,     0.0f, decibelText,      numberValue,    nullptr,     nullptr,      true,  true,  true,  false, false, CardPage::mix,  1, 4,  CardToggle::none,  "EQ LO",  62 },
    { keyEqMid, "eqmid", "EQ Mid",     1, false,   -12.0f,    12.0f,  0.1f,  1.0f,     0.0f, decibelText,      numberValue,    nullptr,     nullptr,      true,  true,  true,  false, false, CardPage::mix,  1, 5,  CardToggle::none,  "EQ MID", 62 },
    { keyEqHi,  "eqhi",  "EQ High",    1, false,   -12.0f,    12.0f,  0.1f,  1.0f,     0.0f, decibelText,      numberValue,    nullptr,     nullptr,      true,  true,  true,  false, false, CardPage::mix,  1, 6,  CardToggle::none,  "EQ HI",  62 },
    { keyDrive, "drive", "Drive",      1, false,     0.0f,   100.0f,  0.5f,  1.0f,     0.0f, wholePercentText, numberValue,    nullptr,     nullptr,      true,  true,  true,  false, false, CardPage::mix,  2, 9,  CardToggle::none,  "DRV",    52 },
    { keyClip,  "clip",  "Clip",       1, false,     0.0f,   100.0f,  0.5f,  1.0f,     0.0f, wholePercentText, numberValue,    nullptr,     nullptr,      true,  true,  true,  false, false, CardPage::mix,  2, 10, CardToggle::none,  "CLIP",   52 },
    { keyAtk,   "atk",   "Attack",     2, false,     0.0f,   200.0f,  0.1f, 0.35f,     0.0f, attackText,       attackValue,    nullptr,     nullptr,      true,  true,  true,  false, false, CardPage::edit, 0, 0,  CardToggle::none,  "ATTACK", 52 },
    { keyDec,   "dec",   "Decay",      2, false,    20.0f,  2000.0f,  1.0f,  0.3f,  2000.0f, decayText,        decayValue,     nullptr,     nullptr,      true,  true,  true,  false, false, CardPage::edit, 0, 1,  CardToggle::none,  "DECAY",  52 },
    { keyPdrp,  "pdrp",  "Pitch Drop", 2, false,     0.0f,    12.0f,  0.1f,  1.0f,     0.0f, pitchDropText,    pitchDropValue, nullptr,     nullptr,      true,  true,  true,  false, false, CardPage::edit, 0, 2,  CardToggle::none,  "DROP",   52 },
    { keyPdrt,  "pdrt",  "Drop Time",  2, false,     2.0f,   300.0f,  0.5f, 0.35f,    60.0f, millisecondText,  numberValue,    nullptr,     nullptr,      true,  true,  true,  false, false, CardPage::edit, 0, 3,  CardToggle::none,  "D-TIME", 52 },
    { keyStrt,  "strt",  "Start",      2, false,     0.0f,   100.0f, 0.01f,  1.0f,     0.0f, trimPercentText,  numberValue,    nullptr,     nullptr,      false, true,  false, true,  true,  CardPage::edit, 1, 5,  CardToggle::none,  "START",  62 },
    { keyEnd,   "end",   "End",        2, false,     0.0f,   100.0f, 0.01f,  1.0f,   100.0f, trimPercentText,  numberValue,    nullptr,     nullptr,      false, true,  false, true,  true,  CardPage::edit, 1, 6,  CardToggle::none,  "END",    62 },
    { keyRev,   "rev",   "Reverse",    2, true,      0.0f,     1.0f,  0.0f,  1.0f,     0.0f, nullptr,          nullptr,        reverseText, reverseValue, false, false, true,  false, true,  CardPage::edit, 0, 0,  CardToggle::left,  nullptr,   0 },
    { keyGain,  "gain",  "Gain",       2, false,   -24.0f,    12.0f,  0.1f,  1.0f,     0.0f, gainText,         numberValue,    nullptr,     nullptr,      true,  true,  true,  false, false, CardPage::edit, 1, 4,  CardToggle::none,  "GAIN",   62 },
} };

namespace SlotSettingTable
{
constexpr bool rowsFollowKeyOrder()
{
    for (size_t i = 0; i < slotSettings.size(); ++i)
        if ((size_t) slotSettings[i].index != i)
            return false;
    return true;
}

constexpr int count (bool (*include) (const SlotSetting&))
{
    int n = 0;
    for (const auto& s : slotSettings)
        n += include (s) ? 1 : 0;
    return n;
}

constexpr bool isLockable (const SlotSetting& s) { return s.lockable; }
constexpr bool hasKnob (const SlotSetting& s) { return s.caption != nullptr; }
constexpr bool hasToggle (const SlotSetting& s) { return s.isToggle && s.toggle != CardToggle::none; }

template <size_t N>
constexpr std::array<const char*, N> keysWhere (bool (*include) (const SlotSetting&))
{
    std::array<const char*, N> keys {};
    size_t n = 0;
    for (const auto& s : slotSettings)
        if (include (s))
            keys[n++] = s.key;
    return keys;
}

constexpr std::array<const char*, numSlotKeys> allKeys()
{
    std::array<const char*, numSlotKeys> keys {};
    for (size_t i = 0; i < slotSettings.size(); ++i)
        keys[i] = slotSettings[i].key;
    return keys;
}
} // namespace SlotSettingTable

static_assert (SlotSettingTable::rowsFollowKeyOrder(), "the table needs one row per SlotKey, in SlotKey order");

/** The key a setting's parameter IDs and lock flags are made of: keyTune gives "tune". */
constexpr const char* slotKeyName (SlotKey key) { return slotSettings[(size_t) key].key; }

constexpr int numLockableKeys = SlotSettingTable::count (SlotSettingTable::isLockable);
constexpr int numKnobSettings = SlotSettingTable::count (SlotSettingTable::hasKnob);
constexpr int numToggleSettings = SlotSettingTable::count (SlotSettingTable::hasToggle);

/** Every per-slot key, in key-index order. */
inline constexpr std::array<const char*, numSlotKeys> slotParameterKeys = SlotSettingTable::allKeys();

/** The settings a user can lock, in key-index order: every per-slot key but "mute" and "rev". */
inline constexpr std::array<const char*, numLockableKeys> lockableKeys =
    SlotSettingTable::keysWhere<numLockableKeys> (SlotSettingTable::isLockable);

/** The row of a per-slot key ("tune" gives keyTune's), or nullptr for a key the table does not hold. */
const SlotSetting* findSlotSetting (const juce::String& key);

/** The default of a setting for one slot: BASE starts its mix at 85 % and CORE at 100 %. */
float slotSettingDefault (const SlotSetting& setting, int slot);

/** The range of a knob setting; the time offset's range is cubic, with fine steps around 0 ms. */
juce::NormalisableRange<float> slotSettingRange (const SlotSetting& setting);

// The cubic range of the time offset: fine steps around 0 ms, the full second at the ends.
float offsetFromNormalised (float start, float end, float normalised);
float offsetToNormalised (float start, float end, float value);
float offsetSnap (float start, float end, float value);
juce::NormalisableRange<float> makeOffsetRange();
