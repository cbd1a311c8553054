#pragma once

// Velmo::OffsetFields: the signed time offset of the sync page and of the
// machine strips: a sign button (on = positive) and hours, minutes, seconds
// and frames fields on the "timebaseoffsetwell" image, with their captions
// below. The fields take 0-23, 0-59, 0-59 and 0-30; the frames byte of an
// offset holds the frames in bits 0-4 and the sign in bit 6 (set: negative).
// It is a group of widgets placed in its owner's view, not a view itself: the
// owner draws its well and captions, and hears its reports.
//
// Thread: main.

#include "InterfaceTypes.h"
#include "TextEditBox.h"
#include "ThreeStateButton.h"
#include "ViewMacCarbon.h"

#include <array>
#include <cstddef>

namespace Velmo {

class OffsetFields {
public:
    static constexpr size_t kFields = 4;

    // Places the sign and the fields in parent, the well's top-left corner at
    // well. Throws: the image loader's errors for missing artwork.
    void Init(View* parent, const Point& well);
    // Links owner to the sign and the four fields.
    void LinkTo(Dependent& owner);
    void ShowHide(bool show);

    // Shows offset; never reports.
    void Show(SYNCCOUNT offset);
    // The offset the controls show.
    SYNCCOUNT Get() const;
    // For a report from the sign, flips it. True when sender is the sign or a
    // field: the offset is then to be written.
    bool Handle(const void* sender);

    // The well and the captions.
    void Draw(DrawingContext& dc) const;

    ThreeStateButton& Sign() { return fSign; }
    NumericEditBox& Field(size_t index) { return fFields[index]; }

private:
    Point fWell;
    ThreeStateButton fSign;
    std::array<NumericEditBox, kFields> fFields;
};

} // namespace Velmo
