/*
 * Renders a recording into one RGB image: a header, then one row per channel holding a text label
 * and three plots. Columns are laid out left to right by cutting fixed widths off each row's
 * rectangle. The analysis is fed the whole buffer once, at construction, and later supplies each
 * channel's figures and average spectrum. The buffer is held by reference, so it must outlive the
 * picture. Each plot draws its caption and background through panel() and draws inside the inset
 * rectangle it returns.
 */
#include "RecordingPicture.h"

#include "plugin/GlobalDefs.h"

namespace
{
    // The plug-in's dark slate and gold, with quieter greys for the panels.
    const juce::Colour background (0xff1f282e), panelFill (0xff27323a), grid (0xff3b4852),
                       text (0xffd9dfe4), quiet (0xff8d9aa4), gold (juce::Colours::gold);

    // Channel colours; colourFor reuses them in a cycle, so channel 9 (index 8) takes the first
    // colour again.
    const juce::Colour palette[] { juce::Colour (0xff4fc3f7), juce::Colour (0xffffb74d), juce::Colour (0xff81c784),
                                   juce::Colour (0xffe57373), juce::Colour (0xffba68c8), juce::Colour (0xff4db6ac),
                                   juce::Colour (0xfffff176), juce::Colour (0xff90a4ae) };

    juce::Font font (float height)
    {
        return VstLookAndFeel::getCustomFont().withHeight (height);
    }

    juce::String frequencyText (double hz)
    {
        // Examples: 500 gives "500 Hz", 2000 gives "2.0 kHz", 20000 gives "20 kHz". Values below 1
        // kHz are truncated to whole hertz.
        return hz >= 1000.0 ? juce::String (hz / 1000.0, hz >= 10000.0 ? 0 : 1) + " kHz" : juce::String ((int) hz) + " Hz";
    }

    // The bottom of the spectrum's dB axis; levels at or below it sit on the plot's floor.
    constexpr float lowestDb = -140.0f;
}

RecordingPicture::RecordingPicture (const juce::AudioBuffer<float>& s, double rate, const juce::String& t)
    : samples (s), sampleRate (rate), title (t), analysis (rate, s.getNumChannels())
{
    analysis.add (samples, samples.getNumSamples());
}

juce::Image RecordingPicture::render() const
{
    // Makes room for at least one row even when the buffer has no channels; the channel loop then
    // draws nothing into it.
    const auto numRows = juce::jmax (1, samples.getNumChannels());
    // The width is fixed by the column constants. The height is the header, one row per channel,
    // and a final gap. The true flag clears the pixels before fillAll.
    juce::Image image (juce::Image::RGB, width, headerHeight + numRows * rowHeight + gap, true);
    juce::Graphics g (image);
    g.fillAll (background);

    auto area = image.getBounds();
    drawHeader (g, area.removeFromTop (headerHeight));

    for (int channel = 0; channel < samples.getNumChannels(); ++channel)
    {
        // Each row is inset by gap at the left and right and loses gap at the bottom, which spaces
        // the rows apart. The columns are then taken in order, with a gap between each.
        auto row = area.removeFromTop (rowHeight).reduced (gap, 0).withTrimmedBottom (gap);

        drawLabel (g, row.removeFromLeft (labelWidth), channel);
        row.removeFromLeft (gap);
        drawEnvelope (g, row.removeFromLeft (envelopeWidth), channel);
        row.removeFromLeft (gap);
        drawWaveform (g, row.removeFromLeft (waveformWidth), channel);
        row.removeFromLeft (gap);
        drawSpectrum (g, row.removeFromLeft (spectrumWidth), channel);
    }

    return image;
}

void RecordingPicture::drawHeader (juce::Graphics& g, juce::Rectangle<int> area) const
{
    area = area.reduced (gap, 10);
    g.setColour (gold);
    g.setFont (font (24.0f));
    g.drawText (title, area.removeFromTop (30), juce::Justification::centredLeft);

    g.setColour (quiet);
    g.setFont (font (15.0f));
    g.drawText (juce::String (samples.getNumChannels()) + " channels, " + juce::String ((int) sampleRate) + " Hz, "
                    + juce::String (samples.getNumSamples() / sampleRate, 1) + " s",
                area, juce::Justification::centredLeft);
}

juce::Colour RecordingPicture::colourFor (int channel) const
{
    return palette[(size_t) channel % std::size (palette)];
}

void RecordingPicture::drawLabel (juce::Graphics& g, juce::Rectangle<int> area, int channel) const
{
    const auto figures = analysis[channel].figures();
    area.removeFromTop (22);

    g.setColour (colourFor (channel));
    g.setFont (font (22.0f));
    g.drawText ("Output " + juce::String (channel + 1), area.removeFromTop (30), juce::Justification::centredLeft);

    g.setColour (text);
    g.setFont (font (16.0f));

    // A channel the analysis finds without audio shows only "silent"; its level, frequency and
    // dropout lines are left out.
    if (! figures.hasAudio)
    {
        g.drawText ("silent", area.removeFromTop (24), juce::Justification::centredLeft);
        return;
    }

    // With no positive dominant frequency the line is omitted, and the level lines move up into
    // its place.
    if (figures.dominantFrequency > 0.0)
        g.drawText (juce::String (figures.dominantFrequency, 1) + " Hz", area.removeFromTop (24), juce::Justification::centredLeft);

    g.drawText ("peak " + juce::String (juce::Decibels::gainToDecibels (figures.peak), 1) + " dBFS",
                area.removeFromTop (22), juce::Justification::centredLeft);
    g.drawText ("RMS " + juce::String (juce::Decibels::gainToDecibels (figures.rms), 1) + " dBFS",
                area.removeFromTop (22), juce::Justification::centredLeft);

    // Orange-red marks dropouts or non-finite samples. The dropout line and the non-finite line
    // below both use it.
    g.setColour (figures.dropouts > 0 || figures.nonFiniteSamples > 0 ? juce::Colours::orangered : quiet);
    g.drawText (figures.dropouts == 0 ? juce::String ("no dropouts")
                                      : juce::String (figures.dropouts) + (figures.dropouts == 1 ? " dropout" : " dropouts"),
                area.removeFromTop (22), juce::Justification::centredLeft);

    if (figures.nonFiniteSamples > 0)
        g.drawText (juce::String (figures.nonFiniteSamples) + " non-finite samples", area.removeFromTop (22),
                    juce::Justification::centredLeft);
}

juce::Rectangle<float> RecordingPicture::panel (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& caption) const
{
    g.setColour (quiet);
    g.setFont (font (13.0f));
    g.drawText (caption, area.removeFromTop (20), juce::Justification::centredLeft);

    // The caption takes 20 px at the top, and 18 px are kept free at the bottom for the axis
    // labels drawn under the plot. The returned area is inset 6 px at the sides and 4 px at top
    // and bottom, so traces stay off the rounded edge.
    auto plot = area.withTrimmedBottom (18).toFloat();
    g.setColour (panelFill);
    g.fillRoundedRectangle (plot, 4.0f);
    return plot.reduced (6.0f, 4.0f);
}

void RecordingPicture::drawEnvelope (juce::Graphics& g, juce::Rectangle<int> area, int channel) const
{
    const auto seconds = samples.getNumSamples() / sampleRate;
    const auto plot = panel (g, area, "Whole recording");
    const auto* data = samples.getReadPointer (channel);
    const auto numSamples = samples.getNumSamples();
    // Maps -1..1 from the bottom to the top of the plot, clamping clipped samples to its edge.
    const auto yFor = [&plot] (float value) { return plot.getCentreY() - juce::jlimit (-1.0f, 1.0f, value) * plot.getHeight() / 2.0f; };

    g.setColour (grid);
    g.drawHorizontalLine ((int) plot.getCentreY(), plot.getX(), plot.getRight());

    // Seconds along the bottom.
    g.setFont (font (12.0f));
    // Ticks every 10 s above 20 s, every 1 s above 4 s, otherwise every 0.5 s; a 3 s recording
    // gets 0, 0.5, up to 3.0. The small epsilon keeps the last tick despite rounding error
    // accumulating in t.
    const auto step = seconds > 20.0 ? 10.0 : (seconds > 4.0 ? 1.0 : 0.5);

    for (double t = 0.0; t <= seconds + 1.0e-9; t += step)
    {
        const auto x = plot.getX() + (float) (t / seconds) * plot.getWidth();
        g.setColour (grid);
        g.drawVerticalLine ((int) x, plot.getY(), plot.getBottom());
        g.setColour (quiet);
        g.drawText (juce::String (t, step < 1.0 ? 1 : 0) + " s", juce::Rectangle<float> (x - 20.0f, plot.getBottom() + 4.0f, 40.0f, 16.0f),
                    juce::Justification::centred);
    }

    g.setColour (colourFor (channel));
    const auto columns = (int) plot.getWidth();

    for (int column = 0; column < columns && numSamples > 0; ++column)
    {
        // Column c covers samples from n·c/cols up to n·(c+1)/cols, computed in 64 bits; for
        // example, 480000 samples over 400 columns gives 1200 per column. With fewer samples than
        // columns, each column still takes at least one sample, clamped at the buffer's end.
        const auto start = (int) ((juce::int64) numSamples * column / columns);
        const auto end = juce::jmax (start + 1, (int) ((juce::int64) numSamples * (column + 1) / columns));
        const auto range = juce::FloatVectorOperations::findMinAndMax (data + start, juce::jmin (end, numSamples) - start);

        // A column whose samples are all exactly zero draws nothing, so silence shows as a gap.
        if (range.getStart() == 0.0f && range.getEnd() == 0.0f)
            continue;   // exact silence stays a gap

        // Runs from the maximum to the minimum (y grows downwards) and is at least one pixel tall,
        // so a flat non-zero run still shows.
        g.drawVerticalLine ((int) plot.getX() + column, yFor (range.getEnd()), juce::jmax (yFor (range.getStart()), yFor (range.getEnd()) + 1.0f));
    }
}

void RecordingPicture::drawWaveform (juce::Graphics& g, juce::Rectangle<int> area, int channel) const
{
    // 20 ms is 960 samples at 48 kHz; a shorter recording is shown whole. The window is centred on
    // the recording's middle.
    const auto length = juce::jmin (samples.getNumSamples(), (int) (sampleRate * 0.02));
    const auto start = (samples.getNumSamples() - length) / 2;
    const auto plot = panel (g, area, "20 ms from the middle");
    const auto* data = samples.getReadPointer (channel, start);

    g.setColour (grid);
    g.drawHorizontalLine ((int) plot.getCentreY(), plot.getX(), plot.getRight());

    // Grid lines at a quarter, half and three quarters of the width; they mark 5, 10 and 15 ms
    // only when the full 20 ms was available.
    for (int ms = 5; ms < 20; ms += 5)
        g.drawVerticalLine ((int) (plot.getX() + plot.getWidth() * ms / 20.0f), plot.getY(), plot.getBottom());

    g.setColour (quiet);
    g.setFont (font (12.0f));
    g.drawText ("full scale", plot.withHeight (14.0f), juce::Justification::topRight);

    // One sample or none cannot form a line, so only the grid and caption show.
    if (length < 2)
        return;

    juce::Path wave;

    for (int i = 0; i < length; ++i)
    {
        // Spreads the samples evenly from the left edge to the right edge.
        const auto x = plot.getX() + plot.getWidth() * (float) i / (float) (length - 1);
        const auto y = plot.getCentreY() - juce::jlimit (-1.0f, 1.0f, data[i]) * plot.getHeight() / 2.0f;

        if (i == 0)
            wave.startNewSubPath (x, y);
        else
            wave.lineTo (x, y);
    }

    g.setColour (colourFor (channel));
    g.strokePath (wave, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved));
}

void RecordingPicture::drawSpectrum (juce::Graphics& g, juce::Rectangle<int> area, int channel) const
{
    const auto plot = panel (g, area, "Spectrum (average, dB)");
    const auto& spectrum = analysis[channel].spectrum();
    const auto power = spectrum.averagePowerDb();
    const auto nyquist = sampleRate / 2.0;
    const auto lowest = 20.0;

    // A logarithmic axis from 20 Hz at the left to Nyquist at the right. At 48 kHz, 1 kHz sits at
    // log(50)/log(1200), about 55 % of the width.
    const auto xFor = [&] (double hz) { return plot.getX() + plot.getWidth() * (float) (std::log (hz / lowest) / std::log (nyquist / lowest)); };
    // Linear in dB, with 0 dB at the top and -140 dB at the bottom, so -70 dB lands at mid-height.
    const auto yFor = [&] (float db) { return plot.getY() + plot.getHeight() * juce::jlimit (0.0f, 1.0f, db / lowestDb); };

    g.setFont (font (12.0f));

    for (const auto hz : { 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0 })
    {
        // Grid lines at or above Nyquist are skipped; at a 32 kHz rate, for example, the 20 kHz
        // line is left out.
        if (hz >= nyquist)
            continue;

        g.setColour (grid);
        g.drawVerticalLine ((int) xFor (hz), plot.getY(), plot.getBottom());
        g.setColour (quiet);
        g.drawText (frequencyText (hz), juce::Rectangle<float> (xFor (hz) - 24.0f, plot.getBottom() + 4.0f, 48.0f, 16.0f),
                    juce::Justification::centred);
    }

    for (const auto db : { -120.0f, -90.0f, -60.0f, -30.0f })
    {
        g.setColour (grid);
        g.drawHorizontalLine ((int) yFor (db), plot.getX(), plot.getRight());
        g.setColour (quiet);
        g.drawText (juce::String ((int) db), juce::Rectangle<float> (plot.getX() + 2.0f, yFor (db) - 14.0f, 40.0f, 14.0f),
                    juce::Justification::centredLeft);
    }

    if (power.size() < 2)
        return;

    // The loudest bin of each pixel column, so that narrow peaks stay visible.
    juce::Path curve;
    const auto columns = (int) plot.getWidth();
    // Converts a frequency to a bin index, clamped to 1..size-1, so bin 0 is never read and
    // indexing stays in range.
    const auto binFor = [&] (double hz) { return (size_t) juce::jlimit (1.0, (double) power.size() - 1.0, hz / spectrum.binWidth()); };
    bool started = false;

    for (int column = 0; column < columns; ++column)
    {
        // Column edges are spaced evenly in log frequency, matching xFor, so each column covers
        // the frequency span under its pixel.
        const auto from = lowest * std::pow (nyquist / lowest, column / (double) columns);
        const auto to = lowest * std::pow (nyquist / lowest, (column + 1) / (double) columns);
        auto loudest = lowestDb;

        // Every bin from the column's low edge to its high edge is scanned, always at least one.
        // Where columns are narrower than a bin, neighbouring columns repeat the same bin.
        for (auto bin = binFor (from); bin <= binFor (to); ++bin)
            loudest = juce::jmax (loudest, power[bin]);

        const auto x = plot.getX() + (float) column, y = yFor (loudest);

        if (! started)
            curve.startNewSubPath (x, y);
        else
            curve.lineTo (x, y);

        started = true;
    }

    g.setColour (colourFor (channel).withAlpha (0.25f));
    // Copies the curve and closes the copy down to the plot's bottom corners, filling the area
    // under it in a translucent shade; the unclosed curve is then stroked on top.
    auto filled = curve;
    filled.lineTo (plot.getRight() - 1.0f, plot.getBottom());
    filled.lineTo (plot.getX(), plot.getBottom());
    filled.closeSubPath();
    g.fillPath (filled);

    g.setColour (colourFor (channel));
    g.strokePath (curve, juce::PathStrokeType (1.4f));

    const auto figures = analysis[channel].figures();

    // The frequency label is drawn only above 20 Hz, the left edge of the axis.
    if (figures.dominantFrequency > lowest)
    {
        const auto x = xFor (figures.dominantFrequency);
        g.setColour (text);
        g.setFont (font (13.0f));
        g.drawText (juce::String (figures.dominantFrequency, 1) + " Hz",
                    juce::Rectangle<float> (x + 6.0f, plot.getY() + 2.0f, 100.0f, 16.0f), juce::Justification::centredLeft);
    }
}
