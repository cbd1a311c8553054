#pragma once

// Velmo::VideoView: the "Video" tab of the sync box. It edits the box's video
// settings and its overlay: the video source and format, whether the overlay
// is shown, the text attributes, the text's position in the picture and, in
// the display list, what each of the 12 overlay cells shows. Every change goes
// to the box at once; the page shows the box's values again whenever the box
// announces VideoChanged, never right after its own writes.
//
// Thread: main.

#include "ComboMenu.h"
#include "Label.h"
#include "ProviderHold.h"
#include "ProviderInterfaces.h"
#include "SimpleMessageListener.h"
#include "Slider.h"
#include "ThreeStateButton.h"
#include "VideoDisplayList.h"
#include "ViewMacCarbon.h"

namespace Velmo {

class PngImage;

class VideoView : public View, public VideoProvider::Listener, private SimpleMessageListener {
public:
    // Where the display list stands while both text offsets are 0.
    static constexpr Point kListOrigin{25, 48};

    VideoView() = default;

    // Lays the page out for the device's video provider and shows the box's
    // values; a device without one leaves the page empty.
    // Throws: the image loader's errors for missing artwork.
    void Init(MidiInterfaceProvider* device);
    // Shows the box's values; writes nothing and tells nobody. Whether the
    // display list is shown stays as it is.
    void RefreshDlg();

    void VideoChanged() override;
    void DoDraw(DrawingContext& dc) override;

    // For tests: the controls.
    ComboMenu<unsigned long>& SourceMenu() { return fSource; }
    ComboMenu<unsigned long>& FormatMenu() { return fFormat; }
    ComboMenu<unsigned long>& AttributesMenu() { return fAttributes; }
    CheckBox& OverlayBox() { return fOverlay; }
    VideoDisplayList& DisplayList() { return fList; }
    Slider& HorizontalSlider() { return fHorizontal; }
    Slider& VerticalSlider() { return fVertical; }

private:
    void ListenToMessage(const void* sender, unsigned long value) override;
    void PlaceList();

    Label fSourceLabel;
    Label fFormatLabel;
    Label fAttributesLabel;
    ComboMenu<unsigned long> fSource;
    ComboMenu<unsigned long> fFormat;
    ComboMenu<unsigned long> fAttributes;
    CheckBox fOverlay;
    VideoDisplayList fList;
    Slider fVertical;
    Slider fHorizontal;
    ProviderHold<VideoProvider> fVideo;
    const PngImage* fMonitor = nullptr;
};

} // namespace Velmo
