#pragma once

// Velmo::VideoDisplayList: the sync box's video overlay as the video page
// shows it, a column of its 12 cells (top to bottom) over the overlay's well.
// Any cell's change makes every cell read the box again, since the box keeps
// an assignment in one cell only.
//
// Thread: main.

#include "DisplayListItem.h"
#include "ProviderHold.h"
#include "ProviderInterfaces.h"
#include "SimpleMessageListener.h"
#include "ViewMacCarbon.h"

#include <array>
#include <cstdint>

namespace Velmo {

class VideoDisplayList : public View, private SimpleMessageListener {
public:
    static constexpr uint8_t kCells = 12;

    VideoDisplayList() = default;

    // Places the cells one under the other from y = 2, takes the well's size
    // and shows itself; the caller places the list.
    // Throws: the image loader's errors for missing artwork.
    void Init(VideoProvider* video);
    // Every cell reads its assignment and text again.
    void Reset();

    DisplayListItem& Cell(uint8_t index) { return fCells.at(index); }

    void DoDraw(DrawingContext& dc) override;

private:
    void ListenToMessage(const void* sender, unsigned long value) override;

    std::array<DisplayListItem, kCells> fCells;
    ProviderHold<VideoProvider> fVideo;
};

} // namespace Velmo
