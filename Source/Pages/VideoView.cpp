/*
 * Passes values both ways between the controls and the box's video provider. Init builds the
 * controls, then takes hold of the provider, fills the controls from it and only then starts
 * listening to them. After that a user's change runs through ListenToMessage to a setter of the
 * provider, while VideoChanged runs through RefreshDlg back to the controls. The two sliders also
 * hold the offsets from which PlaceList positions the display list.
 */
#include "VideoView.h"

#include "PngImageMacCarbon.h"
#include "WidgetSupport.h"
#include "XMLSerializableUtils.h"

#include <initializer_list>

namespace Velmo {

namespace {

using MenuItem = Velmo::MenuItem<unsigned long>;

constexpr char kMonitorImage[] = "monitor";
constexpr Point kMonitorOrigin{10, 25};
// Where Init places the list, before the box's offsets move it.
constexpr Point kInitialListOrigin{25, 50};

constexpr Rect kSourceLabel{275, 34, 80, 10};
constexpr Rect kFormatLabel{275, 64, 80, 10};
constexpr Rect kAttributesLabel{275, 134, 80, 10};
constexpr Point kSourceMenu{355, 30};
constexpr Point kFormatMenu{355, 60};
constexpr Point kAttributesMenu{355, 130};
constexpr float kMenuWidth = 100;
constexpr Point kOverlayBox{275, 100};
constexpr Point kHorizontalSlider{275, 170};
constexpr Point kVerticalSlider{275, 210};
constexpr float kSliderWidth = 180;
constexpr int32_t kHighestOffset = 31;

// Refreshing tests this bit alone, so window flags of 0x01 and 0x03 both tick the check box.
constexpr uint8_t kOverlayOn = 0x01;

// The values are cut to eight bits on their way to the box, so an added item needs one from 0 to
// 255.
constexpr MenuItem kSourceItems[] = {{"Internal", 0}, {"External", 1}, {"Auto", 255}};
constexpr MenuItem kFormatItems[] = {{"NTSC", 0}, {"PAL", 1}, {"Auto", 255}};
constexpr MenuItem kAttributeItems[] = {{"Normal", 0}, {"Outline", 1}, {"Block outline", 2}, {"Full screen", 3}};

} // namespace

void VideoView::Init(MidiInterfaceProvider* device)
{
    // Without a video provider fVideo and fMonitor stay null, which RefreshDlg, ListenToMessage
    // and DoDraw test for.
    VideoProvider* video = device != nullptr ? device->GetVideo() : nullptr;
    if (video == nullptr)
        return;
    fMonitor = WidgetImages::LoadRequired(kMonitorImage, __LINE__);
    fSourceLabel.Init(this, LookupString("Video source"), kSourceLabel, kTextAlignStart);
    fSource.Init(this, kSourceMenu, kMenuWidth);
    fFormatLabel.Init(this, LookupString("Video format"), kFormatLabel, kTextAlignStart);
    fFormat.Init(this, kFormatMenu, kMenuWidth);
    fOverlay.Init(this, kOverlayBox, WidgetImages::kCheckOn, WidgetImages::kCheckOff, WidgetImages::kCheckOn,
                  LookupString("Enable video overlay"));
    fAttributesLabel.Init(this, LookupString("Text attributes"), kAttributesLabel, kTextAlignStart);
    fAttributes.Init(this, kAttributesMenu, kMenuWidth);
    fHorizontal.Init(this, kHorizontalSlider, kSliderWidth, LookupString("Text horizontal offset"), 0,
                     kHighestOffset);
    fVertical.Init(this, kVerticalSlider, kSliderWidth, LookupString("Text vertical offset"), 0, kHighestOffset);
    fList.Init(video);
    fList.PlaceInView(this, kInitialListOrigin);
    fSource.AddItems(kSourceItems);
    fFormat.AddItems(kFormatItems);
    fAttributes.AddItems(kAttributeItems);

    fVideo.Hold(this, video);
    RefreshDlg();
    for (Provider* widget :
         std::initializer_list<Provider*>{&fSource, &fFormat, &fAttributes, &fOverlay, &fVertical, &fHorizontal})
        DependUpon(widget);
}

void VideoView::RefreshDlg()
{
    VideoProvider* video = fVideo.get();
    if (video == nullptr)
        return;
    fOverlay.SetOnOff((video->GetVideoWindowFlags() & kOverlayOn) != 0);
    fHorizontal.Set(video->GetVideoWindowXPos());
    fVertical.Set(video->GetVideoWindowYPos());
    // PlaceList reads the sliders, not the box, so both must be set first.
    PlaceList();
    // A value that is in no table leaves the menu on its former item, since SelectValue then
    // changes nothing.
    fSource.SelectValue(video->GetVideoSource());
    fFormat.SelectValue(video->GetVideoFormat());
    fAttributes.SelectValue(video->GetVideoCharStyle());
    fList.Reset();
}

// The list stands where the overlay's text does in the picture.
void VideoView::PlaceList()
{
    // Offsets of 5 and 10 put the list at (30, 58); the sliders' top value of 31 puts it at (56,
    // 79).
    fList.MoveTo(kListOrigin.x + static_cast<float>(fHorizontal.fValue),
                 kListOrigin.y + static_cast<float>(fVertical.fValue));
}

void VideoView::VideoChanged() { RefreshDlg(); }

void VideoView::ListenToMessage(const void* sender, unsigned long)
{
    VideoProvider* video = fVideo.get();
    if (video == nullptr)
        return;
    if (sender == &fOverlay) {
        // The check box still holds its old state when its message arrives, so the new one is the
        // opposite.
        const bool on = !fOverlay.IsOn();
        fOverlay.SetOnOff(on);
        video->SetVideoWindowFlags(on ? kOverlayOn : 0);
        fList.ShowHide(on);
    } else if (sender == &fSource) {
        // There is no value after a pop-up closed without a choice, and then nothing is written;
        // the other two menus work alike.
        if (const auto value = fSource.GetChosenValue())
            video->SetVideoSource(static_cast<uint8_t>(*value));
    } else if (sender == &fFormat) {
        if (const auto value = fFormat.GetChosenValue())
            video->SetVideoFormat(static_cast<uint8_t>(*value));
    } else if (sender == &fAttributes) {
        if (const auto value = fAttributes.GetChosenValue())
            video->SetVideoCharStyle(static_cast<uint8_t>(*value));
    } else if (sender == &fHorizontal || sender == &fVertical) {
        // The setter takes both offsets at once, so moving one slider sends the other's current
        // value too.
        video->SetVideoWindowPos(static_cast<uint8_t>(fHorizontal.fValue), static_cast<uint8_t>(fVertical.fValue));
        PlaceList();
    }
}

void VideoView::DoDraw(DrawingContext& dc)
{
    if (fMonitor != nullptr)
        dc.DrawImage(fMonitor, kMonitorOrigin);
}

} // namespace Velmo
