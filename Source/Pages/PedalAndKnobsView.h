#pragma once

// Velmo::PedalAndKnobsView: the "Pedals/Knobs" tab of the rack sync interface:
// the rack pedal page on the left and the knob page on the right, with a grey
// line between them. It takes no clicks itself.
//
// Thread: main.

#include "KnobView.h"
#include "PedalView.h"
#include "ViewMacCarbon.h"

namespace Velmo {

class PedalAndKnobsView : public View {
public:
    // Each half: 233.5 x 309.
    static constexpr Size kHalfSize{233.5f, 309};

    // Places and sizes both pages, then sets each up for the device.
    // Throws: the image loader's errors for missing artwork.
    void Init(MidiInterfaceProvider* device);

    bool SupportsFeature(ViewFeature feature) override;
    void DoDraw(DrawingContext& dc) override;

    PedalView& Pedals() { return fPedals; }
    KnobView& Knobs() { return fKnobs; }

private:
    PedalView fPedals;
    KnobView fKnobs;
};

} // namespace Velmo
