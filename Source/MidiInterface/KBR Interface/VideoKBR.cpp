/*
 * Turns the calls of the video interface into reads and edits of single bytes in the box's stored
 * video properties. Getters look a property up in the mediator's list and decode it; setters go
 * through the mediator too, so a property must be in that list before it can be changed. The value
 * 255 for automatic or empty exists only on the interface side: in the stored bytes it is a flag
 * bit. Listeners are told from UpdateGSProperty, not from the setters.
 */
#include "VideoKBR.h"

#include <cstring>

namespace {

constexpr uint8_t kAutomatic = 255;
constexpr uint8_t kEmptyCell = 255;
constexpr uint8_t kSourceAutomaticBit = 0x01;
constexpr uint8_t kFormatAutomaticBit = 0x02;
constexpr size_t kSetupSource = 1;
constexpr size_t kSetupFormat = 2;
constexpr size_t kWindowFlags = 0;
constexpr size_t kWindowX = 1;
constexpr size_t kWindowY = 2;
constexpr size_t kWindowStyle = 3;
constexpr uint8_t kCellShownBit = 0x01;
constexpr char kBlank = ' ';

bool IsDataByte(uint8_t byte) { return byte < 0x80; }

// The bytes of cell c: its shown flag and its item.
size_t CellFlagIndex(uint8_t cell) { return 2 * static_cast<size_t>(cell) + 1; }
// One byte precedes the pairs, so cell 0 uses bytes 1 and 2, and cell 3 uses bytes 7 and 8.
size_t CellItemIndex(uint8_t cell) { return 2 * static_cast<size_t>(cell) + 2; }

} // namespace

VideoKBR::VideoKBR(MIDIMediatorKBR* mediator) : mediator_(this, mediator) {}

VideoKBR::~VideoKBR() = default;

uint8_t VideoKBR::Read(const GSPath& path, size_t index) const
{
    return GetPropertyDataAt(path, mediator_->propertyList, index);
}

void VideoKBR::Write(const GSPath& path, size_t index, uint8_t value)
{
    if (!IsDataByte(value))
        return;
    mediator_->SetPropertyDataAt(path, mediator_->propertyList, static_cast<uint32_t>(index), value);
}

uint8_t VideoKBR::GetVideoSource()
{
    // The flag bit wins over the value byte, which may still hold an earlier source.
    return (Read(kGSPathVideoSetup, 0) & kSourceAutomaticBit) != 0 ? kAutomatic : Read(kGSPathVideoSetup, kSetupSource);
}

uint8_t VideoKBR::GetVideoFormat()
{
    return (Read(kGSPathVideoSetup, 0) & kFormatAutomaticBit) != 0 ? kAutomatic : Read(kGSPathVideoSetup, kSetupFormat);
}

// Shared by source and format, which differ only in flag bit and value byte. With flags 0x03,
// choosing source 5 leaves 0x02 in byte 0 and puts 5 in byte 1; the format stays automatic.
void VideoKBR::SetSetup(uint8_t automaticBit, size_t valueIndex, uint8_t value)
{
    // 255 may pass although it is no data byte, because it only sets a flag and is not stored
    // itself.
    if (value != kAutomatic && !IsDataByte(value))
        return;
    const auto found = GetPropertyByPath(kGSPathVideoSetup, mediator_->propertyList);
    // valueIndex is 1 or 2, so this check also covers the access to byte 0.
    if (found == mediator_->propertyList.end() || found->data.size() <= valueIndex)
        return;
    std::vector<uint8_t> data = found->data;
    // Only the two automatic bits are kept; the other's stays as it was.
    const uint8_t otherBit = (kSourceAutomaticBit | kFormatAutomaticBit) & ~automaticBit;
    if (value == kAutomatic) {
        data[0] = static_cast<uint8_t>((data[0] & otherBit) | automaticBit);
    } else {
        data[0] = static_cast<uint8_t>(data[0] & otherBit);
        data[valueIndex] = value;
    }
    mediator_->ReplacePropertyData(kGSPathVideoSetup, data);
}

void VideoKBR::SetVideoSource(uint8_t source) { SetSetup(kSourceAutomaticBit, kSetupSource, source); }

void VideoKBR::SetVideoFormat(uint8_t format) { SetSetup(kFormatAutomaticBit, kSetupFormat, format); }

uint8_t VideoKBR::GetVideoWindowFlags() { return Read(kGSPathVideoWindow, kWindowFlags); }

void VideoKBR::SetVideoWindowFlags(uint8_t flags) { Write(kGSPathVideoWindow, kWindowFlags, flags); }

uint8_t VideoKBR::GetVideoWindowXPos() { return Read(kGSPathVideoWindow, kWindowX); }

uint8_t VideoKBR::GetVideoWindowYPos() { return Read(kGSPathVideoWindow, kWindowY); }

// Both coordinates change in one copy and go out in one call, so no position with only x moved is
// sent.
void VideoKBR::SetVideoWindowPos(uint8_t x, uint8_t y)
{
    const auto found = GetPropertyByPath(kGSPathVideoWindow, mediator_->propertyList);
    if (found == mediator_->propertyList.end() || found->data.size() <= kWindowY)
        return;
    std::vector<uint8_t> data = found->data;
    data[kWindowX] = x;
    data[kWindowY] = y;
    mediator_->ReplacePropertyData(kGSPathVideoWindow, data);
}

uint8_t VideoKBR::GetVideoCharStyle() { return Read(kGSPathVideoWindow, kWindowStyle); }

void VideoKBR::SetVideoCharStyle(uint8_t style) { Write(kGSPathVideoWindow, kWindowStyle, style); }

uint8_t VideoKBR::GetVideoCellAssignment(uint8_t cell)
{
    const auto found = GetPropertyByPath(kGSPathVideoCells, mediator_->propertyList);
    if (found == mediator_->propertyList.end() || CellItemIndex(cell) >= found->data.size() ||
        (found->data[CellFlagIndex(cell)] & kCellShownBit) == 0)
        return kEmptyCell;
    return found->data[CellItemIndex(cell)];
}

void VideoKBR::SetVideoCellAssignment(uint8_t cell, uint8_t item)
{
    if (item != kEmptyCell && !IsDataByte(item))
        return;
    const auto found = GetPropertyByPath(kGSPathVideoCells, mediator_->propertyList);
    if (found == mediator_->propertyList.end() || CellItemIndex(cell) >= found->data.size())
        return;
    std::vector<uint8_t> data = found->data;
    // The loop visits the item bytes (2, 4, 6 ...) and clears the flag before each match, the
    // target's own included; the target's flag must therefore be set after it. Moving item 5 from
    // cell 0 to cell 2 clears byte 1, then writes 5 to byte 6 and 1 to byte 5.
    if (item != kEmptyCell) {
        for (size_t k = 2; k < data.size(); k += 2) {
            if (data[k] == item)
                data[k - 1] = 0;
        }
        data[CellItemIndex(cell)] = item;
    }
    // Emptying a cell clears only its flag; the old item byte stays, and the getter hides it
    // behind the flag.
    data[CellFlagIndex(cell)] = item != kEmptyCell ? kCellShownBit : 0;
    mediator_->ReplacePropertyData(kGSPathVideoCells, data);
}

void VideoKBR::GetVideoUserText(uint8_t line, char* buffer, uint8_t length)
{
    if (buffer == nullptr || length == 0)
        return;
    // Terminated before the lookup, so the caller gets an empty string when the line is not
    // stored.
    buffer[0] = 0;
    const auto found = GetPropertyByPath(VideoUserTextPath(line), mediator_->propertyList);
    if (found == mediator_->propertyList.end() || length <= 1)
        return;
    // One byte is reserved for the terminator: a buffer of 9 takes at most 8 characters.
    const size_t count = std::min(found->data.size(), static_cast<size_t>(length - 1));
    std::memcpy(buffer, found->data.data(), count);
    buffer[count] = 0;
}

void VideoKBR::SetVideoUserText(uint8_t line, char* text)
{
    const GSPath path = VideoUserTextPath(line);
    const auto found = GetPropertyByPath(path, mediator_->propertyList);
    if (found == mediator_->propertyList.end() || text == nullptr)
        return;
    const size_t textLength = std::strlen(text);
    // The new text keeps the stored size: "AB" in a line of 4 bytes becomes 41 42 00 00. A text
    // that fills the line is stored without a terminator, which GetVideoUserText adds itself.
    std::vector<uint8_t> data(found->data.size(), 0);
    for (size_t i = 0; i < data.size() && i < textLength; ++i) {
        const auto character = static_cast<uint8_t>(text[i]);
        data[i] = IsDataByte(character) ? character : static_cast<uint8_t>(kBlank);
    }
    mediator_->ReplacePropertyData(path, data);
}

void VideoKBR::UpdateGSProperty(GSProperty* stored)
{
    const GSPath& path = stored->path;
    if (path == kGSPathVideoSetup || path == kGSPathVideoWindow || path == kGSPathVideoCells ||
        path == kGSPathVideoCellsLimit || path == kGSPathVideoCellsLayout || path == kGSPathVideoStreamers ||
        path == kGSPathVideoStreamersMaxText || IsVideoUserTextPath(path))
        BroadcastMessage(this, &VideoProvider::Listener::VideoChanged);
}
