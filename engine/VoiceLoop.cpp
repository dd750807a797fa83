/*
 * Turns one slot's parameters and a request into the constants, filter chain and sample pointers a
 * voice runs on, and gives its starting read position.
 */
#include "VoiceLoop.h"
#include "ThumpwrightProcessor.h"
#include "Tuning.h"

void setUpVoice (const ThumpwrightProcessor& processor, int slot, const VoiceRequest& request,
                 VoiceConstants& constants, VoiceChain& chain, VoiceSource& source)
{
    const auto& state = processor.slots[(size_t) slot];
    const float mix = processor.slotParam (keyMix, slot);
    const float off = request.offsetMs;
    const double rate = request.rate;

    auto& c = constants;
    c = VoiceConstants();
    c.rateRatio = semitoneRatio (processor.slotParam (keyTune, slot)) * state.sampleRate / rate;
    c.outputScale = mix * mix * request.velocity * request.master * (request.inverted ? -1.0f : 1.0f);
    c.outputRate = rate;
    c.punchOn = slot == 0;
    c.kickLength = request.kickLength;
    c.fadeStart = request.fadeStart;
    c.kickFadeOn = request.kickLength > 0.0;
    c.trim = request.trim;
    // Equals minus the offset in output samples: at 48000 Hz, -10 ms gives 480, so the envelope
    // starts 480 samples in.
    c.envelopeOffset = (std::max (-off, 0.0f) - std::max (off, 0.0f)) * 0.001 * rate;
    processor.computeVoiceConstants (c, slot, rate);

    chain = VoiceChain();
    // Must follow computeVoiceConstants, since the drive is normalised by the slot gain set there.
    processor.prepareVoiceChain (chain, slot, rate, c.slotGain);

    source.left = state.sample.getReadPointer (0);
    // A mono sample serves both sides through one pointer.
    source.right = state.sample.getNumChannels() > 1 ? state.sample.getReadPointer (1) : source.left;
    source.numSamples = state.sample.getNumSamples();
}

double voiceStartPosition (const ThumpwrightProcessor& processor, int slot, double offsetMs)
{
    if (offsetMs >= 0.0)
        return 0.0;
    // Counted in source samples: 10 ms at 44100 Hz, tuned to ratio 2, skips 882.
    return -offsetMs * 0.001 * processor.slots[(size_t) slot].sampleRate * semitoneRatio (processor.slotParam (keyTune, slot));
}
