/*
 * In-memory providers whose setters update public fields and, for most writes, append a line to a
 * text log that tests compare. Pedals and knobs do not broadcast themselves: they call Changed on
 * the list they were built with, and the list notifies its listeners. Because that happens inside
 * the setter, new state has to be stored before the announcement, or a listener reading back would
 * see the old value. Transport and video setters stay silent; their notices come from SetMachines
 * and the Announce methods, which a test calls itself.
 */
#include "AccessoryFakes.h"

#include <algorithm>
#include <cstdio>

namespace page_fakes {

namespace {

// Uppercase, with no prefix or padding: 10 gives "A" and 0 gives "0".
std::string Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

} // namespace

// -- Transport ---------------------------------------------------------------

void FakeTransport::SetRecordMode(RecordMode mode)
{
    calls.push_back("record mode " + std::to_string(mode));
    recordMode = mode;
}

void FakeTransport::SetVTRRecordMode(VTRRecordMode mode)
{
    calls.push_back("vtr mode " + std::to_string(mode));
    vtrMode = mode;
}

uint8_t FakeTransport::GetMDMDeviceType(uint8_t mdm) { return mdm < machines.size() ? machines[mdm].kind : 0; }

uint8_t FakeTransport::GetMMCDeviceID(uint8_t mdm) { return mdm < machines.size() ? machines[mdm].id : 255; }

SYNCCOUNT FakeTransport::GetRequestedOffset(uint8_t mdm) { return mdm < machines.size() ? machines[mdm].offset : 0; }

void FakeTransport::SetRequestedOffset(uint8_t mdm, SYNCCOUNT offset)
{
    // Logged before the range check, so a write to a machine that does not exist still shows up in
    // the calls.
    calls.push_back("offset " + std::to_string(mdm) + " " + Hex(offset));
    if (mdm < machines.size())
        machines[mdm].offset = offset;
}

void FakeTransport::TrackEnable(uint8_t mdm, uint8_t track, bool on)
{
    calls.push_back("track " + std::to_string(mdm) + " " + std::to_string(track) + (on ? " on" : " off"));
}

bool FakeTransport::IsEnabledGlobalFlag(uint8_t mdm, uint8_t mask)
{
    // One shared bit is enough: flags 0x02 with mask 0x03 answers true.
    return mdm < machines.size() && (machines[mdm].flags & mask) != 0;
}

// Changes just the bits in the mask: flags 0x05 with mask 0x01 switched off become 0x04. The cast
// is needed because the bit operators work on int.
void FakeTransport::EnableGlobalFlag(uint8_t mdm, uint8_t mask, bool on)
{
    calls.push_back("flag " + std::to_string(mdm) + " " + Hex(mask) + (on ? " on" : " off"));
    if (mdm < machines.size())
        machines[mdm].flags = static_cast<uint8_t>(on ? machines[mdm].flags | mask : machines[mdm].flags & ~mask);
}

void FakeTransport::SetMachines(std::vector<FakeMachine> list)
{
    // Stored first, so a listener that asks for the machines during the broadcast gets the new
    // list.
    machines = std::move(list);
    BroadcastMessage(this, &TransportProvider::Listener::MDMListChanged);
}

void FakeTransport::AnnounceVersion(uint32_t version)
{
    BroadcastMessage(this, &TransportProvider::Listener::RomVersion, version, uint32_t{0});
}

// Sends the offset without storing it, so GetRequestedOffset still answers the old value unless
// the test changes the machine too.
void FakeTransport::AnnounceOffset(uint8_t mdm, SYNCCOUNT offset)
{
    BroadcastMessage(this, &TransportProvider::Listener::RequestedOffsetChanged, mdm, offset);
}

void FakeTransport::AnnounceRecordEnable(uint8_t mdm, uint8_t track, bool on)
{
    BroadcastMessage(this, &TransportProvider::Listener::RecordEnableChanged, mdm, track, on);
}

std::vector<std::string> FakeTransport::TakeCalls()
{
    std::vector<std::string> taken;
    // Swapping leaves the log empty, so the next TakeCalls returns just what was recorded in
    // between.
    taken.swap(calls);
    return taken;
}

// -- Pedal list --------------------------------------------------------------

PedalProvider* FakePedalList::GetNthPedal(uint32_t index) { return index < pedals.size() ? pedals[index] : nullptr; }

void FakePedalList::Found(PedalProvider* pedal)
{
    // Added before the broadcast, so a listener can already reach the pedal through GetNthPedal.
    // The same pointer added twice is listed twice.
    pedals.push_back(pedal);
    BroadcastMessage(this, &PedalListProvider::Listener::PedalFound, pedal);
}

void FakePedalList::Changed(PedalProvider* pedal)
{
    BroadcastMessage(this, &PedalListProvider::Listener::PedalChanged, pedal);
}

void FakePedalList::CurveChanged(PedalProvider* pedal)
{
    BroadcastMessage(this, &PedalListProvider::Listener::PedalCurveChanged, pedal);
}

// -- Type-2 pedal ------------------------------------------------------------

void FakeType2Pedal::SetPolarity(uint8_t value)
{
    polarity = value;
    fList.Changed(this);
}

// Does not announce the change, unlike the rack pedal's SetType.
void FakeType2Pedal::SetType(PEDAL_TYPE value)
{
    calls.push_back("type " + std::to_string(value));
    type = value;
}

void FakeType2Pedal::SetClickMsg(PEDAL_CLICK_MSG& message)
{
    click = message;
    // Cleared in the stored copy whatever the caller passed; the caller's message keeps its value.
    click.mergeCable = 0;
    fList.Changed(this);
}

void FakeType2Pedal::WritePedalToBox()
{
    calls.push_back("write");
    // Copies both lists, down before up, so later edits do not alter what was recorded as sent.
    sent.emplace_back(downList, upList);
}

bool FakeType2Pedal::AddMsg(bool list, uint8_t* message, uint8_t length)
{
    // A refused message changes nothing and announces nothing. With 45 of the 47 bytes used, a
    // 2-byte message still fits and a 3-byte one is refused.
    if (message == nullptr || length == 0 || length > GetRemainingMem(list))
        return false;
    List(list).emplace_back(message, message + length);
    fList.Changed(this);
    return true;
}

// Returns the number of bytes copied, or 0 for a null buffer or an index past the end. No buffer
// size is passed, so the caller must provide room for kType2PedalListCapacity bytes.
uint32_t FakeType2Pedal::GetMsg(bool list, uint32_t index, uint8_t* out)
{
    if (out == nullptr || index >= List(list).size())
        return 0;
    const std::vector<uint8_t>& message = List(list)[index];
    // AddMsg cannot store a longer message, but a test can by filling the public lists directly.
    const size_t length = std::min<size_t>(message.size(), kType2PedalListCapacity);
    std::copy_n(message.begin(), length, out);
    return static_cast<uint32_t>(length);
}

void FakeType2Pedal::ClearMsgs()
{
    downList.clear();
    upList.clear();
    fList.Changed(this);
}

uint32_t FakeType2Pedal::GetRemainingMem(bool list)
{
    size_t used = 0;
    for (const auto& message : List(list))
        used += message.size();
    // Lists filled directly may exceed the capacity; the comparison keeps the unsigned subtraction
    // from wrapping.
    return used >= kType2PedalListCapacity ? 0 : static_cast<uint32_t>(kType2PedalListCapacity - used);
}

// -- Rack pedal --------------------------------------------------------------

void FakeRackPedal::SetPolarity(uint8_t value) { polarity = value; }

void FakeRackPedal::SetType(PEDAL_TYPE value)
{
    calls.push_back("type " + std::to_string(value));
    type = value;
    fList.Changed(this);
}

void FakeRackPedal::SetClickMsg(PEDAL_CLICK_MSG& message)
{
    click = message;
    fList.Changed(this);
}

void FakeRackPedal::WritePedalToBox()
{
    ++writes;
    calls.push_back("write");
}

void FakeRackPedal::SetPedalNonClickCommon(PEDAL_NON_CLICK_COMMON& value)
{
    // Copied field by field to leave dataType alone: the form changes through the two message
    // setters, not here.
    common.value0 = value.value0;
    common.value1 = value.value1;
    common.option = value.option;
    common.reserved = 0;
    fList.Changed(this);
}

// Reading has a side effect: if the pedal is in another form, it is switched to the channel form
// with a default message, and the change is announced from inside this getter. SetChannelMidiMsg
// sets dataType before announcing, so a listener that reads again does not start a second switch.
KNOB_PEDAL_CHANNEL_MIDI_MSG FakeRackPedal::GetChannelMidiMsg()
{
    if (common.dataType != 0) {
        KNOB_PEDAL_CHANNEL_MIDI_MSG fallback{0, 0x80, 0x40};
        SetChannelMidiMsg(fallback);
    }
    return channel;
}

void FakeRackPedal::SetChannelMidiMsg(KNOB_PEDAL_CHANNEL_MIDI_MSG& message)
{
    channel = message;
    common.dataType = 0;
    fList.Changed(this);
}

// Mirrors GetChannelMidiMsg: reading from another form switches to system-exclusive with an empty
// message and announces it.
KNOB_PEDAL_SYS_EX_MSG FakeRackPedal::GetSysExMidiMsg()
{
    if (common.dataType != 1) {
        KNOB_PEDAL_SYS_EX_MSG empty{};
        SetSysExMidiMsg(empty);
    }
    return sysEx;
}

void FakeRackPedal::SetSysExMidiMsg(KNOB_PEDAL_SYS_EX_MSG& message)
{
    // Checked before anything is stored, so a message that is too long leaves both the old body
    // and the current form in place.
    if (message.length > kMaxSysExBodyLength)
        return;
    sysEx = message;
    common.dataType = 1;
    fList.Changed(this);
}

// -- Knobs -------------------------------------------------------------------

void FakeKnob::Changed(const std::string& call)
{
    // Logged before the broadcast, so writes a listener makes in response follow the call that
    // caused them.
    calls.push_back(call);
    fList.Changed(this);
}

void FakeKnob::SetKnobTopLimit(uint8_t value)
{
    top = value;
    Changed("top " + std::to_string(value));
}

void FakeKnob::SetKnobBottomLimit(uint8_t value)
{
    bottom = value;
    Changed("bottom " + std::to_string(value));
}

void FakeKnob::SetKnobStepPerClick(uint8_t value)
{
    step = value;
    Changed("step " + std::to_string(value));
}

void FakeKnob::SetKnobStartValue(uint8_t value)
{
    start = value;
    Changed("start " + std::to_string(value));
}

void FakeKnob::SetKnobMidiDataType(uint8_t value)
{
    dataType = value;
    Changed("data type " + std::to_string(value));
}

// Leaves dataType as it is, unlike the rack pedal; a page has to call SetKnobMidiDataType to
// change the form. Cable 0, status 0xB0 and data1 0x10 are logged as "channel 0 B0 10".
void FakeKnob::SetKnobChannelMidiMsg(KNOB_PEDAL_CHANNEL_MIDI_MSG& message)
{
    channel = message;
    Changed("channel " + std::to_string(message.cable) + " " + Hex(message.status) + " " + Hex(message.data1));
}

void FakeKnob::SetKnobSysExMidiMsg(KNOB_PEDAL_SYS_EX_MSG& message)
{
    // Also bounds the loop below, which reads length bytes of the body.
    if (message.length > kMaxSysExBodyLength)
        return;
    sysEx = message;
    std::string body;
    for (size_t i = 0; i < message.length; ++i)
        body += " " + Hex(message.body[i]);
    // Cable 1 with body bytes 0x0A and 0x7F is logged as "sysex 1 A 7F".
    Changed("sysex " + std::to_string(message.cable) + body);
}

void FakeKnob::WriteKnobToBox()
{
    ++writes;
    calls.push_back("write");
}

KnobProvider* FakeKnobList::GetNthKnob(uint32_t index) { return index < knobs.size() ? knobs[index] : nullptr; }

void FakeKnobList::Found(KnobProvider* knob)
{
    knobs.push_back(knob);
    BroadcastMessage(this, &KnobListProvider::Listener::KnobFound, knob);
}

void FakeKnobList::Changed(KnobProvider* knob)
{
    BroadcastMessage(this, &KnobListProvider::Listener::KnobChanged, knob);
}

// -- Video overlay -------------------------------------------------------------

FakeVideo::FakeVideo() { cells.fill(0xFF); }

void FakeVideo::SetVideoSource(uint8_t value)
{
    calls.push_back("source " + std::to_string(value));
    source = value;
}

void FakeVideo::SetVideoFormat(uint8_t value)
{
    calls.push_back("format " + std::to_string(value));
    format = value;
}

void FakeVideo::SetVideoWindowFlags(uint8_t value)
{
    calls.push_back("flags " + std::to_string(value));
    flags = value;
}

void FakeVideo::SetVideoWindowPos(uint8_t newX, uint8_t newY)
{
    calls.push_back("position " + std::to_string(newX) + " " + std::to_string(newY));
    x = newX;
    y = newY;
}

void FakeVideo::SetVideoCharStyle(uint8_t value)
{
    calls.push_back("style " + std::to_string(value));
    style = value;
}

uint8_t FakeVideo::GetVideoCellAssignment(uint8_t cell)
{
    // Recorded even for a cell out of range, which then reads as 0xFF.
    cellReads.push_back(cell);
    return cell < cells.size() ? cells[cell] : 0xFF;
}

void FakeVideo::SetVideoCellAssignment(uint8_t cell, uint8_t item)
{
    calls.push_back("cell " + std::to_string(cell) + " " + Hex(item));
    if (cell >= cells.size())
        return;
    // Takes the item out of the cell that showed it, and must run before the assignment or it
    // would wipe the new cell as well. If cell 2 holds item 5 and 5 is set in cell 7, cell 2
    // becomes 0xFF.
    if (item != 0xFF)
        std::replace(cells.begin(), cells.end(), item, uint8_t{0xFF});
    cells[cell] = item;
}

void FakeVideo::GetVideoUserText(uint8_t line, char* buffer, uint8_t length)
{
    // Without this return, length - 1U would wrap to a huge count and the terminator would be
    // written into a buffer with no room.
    if (length == 0)
        return;
    const std::string text = line < lines.size() ? lines[line] : std::string();
    // The length includes the terminator: 5 copies at most four characters. A line out of range
    // reads as empty text.
    const size_t count = std::min<size_t>(text.size(), length - 1U);
    std::copy_n(text.begin(), count, buffer);
    buffer[count] = 0;
}

void FakeVideo::SetVideoUserText(uint8_t line, char* text)
{
    // The log keeps the full text as passed, while the stored line is cut to kLineLength.
    calls.push_back("text " + std::to_string(line) + " \"" + text + "\"");
    if (line < lines.size())
        lines[line] = std::string(text).substr(0, kLineLength);
}

void FakeVideo::Announce()
{
    BroadcastMessage(this, &VideoProvider::Listener::VideoChanged);
}

std::vector<std::string> FakeVideo::TakeCalls()
{
    // The cell reads are dropped, not returned, so a test must look at cellReads before calling
    // this.
    cellReads.clear();
    std::vector<std::string> taken;
    taken.swap(calls);
    return taken;
}

} // namespace page_fakes
