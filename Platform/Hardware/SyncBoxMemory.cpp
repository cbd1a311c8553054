/*
 * Holds the emulated box's settings as a flat list of properties, built from a factory table and
 * looked up by exact path. Changes by the console pass through per-byte limits, while the box's
 * own updates need only the right length. The whole state is written as lines of hex text and read
 * back by a strict parser that starts from a factory memory and demands every property once.
 * Machine entries are derived from the property list, but their device ids are read from the
 * properties each time they are needed.
 */
#include "SyncBoxMemory.h"

#include "SyncBoxProtocol.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <sstream>

namespace hardware {

using namespace syncbox;

namespace {

// Factory values. The box's documentation gives none, so these are plain
// choices: internal sync at 30 fps with a 4-frame freewheel and 48 kHz word
// clock, LTC out at level 4, an ADAT and a Sony 9-pin recorder behind the box,
// the overlay off with four status cells and one user line shown. The GSID is
// not 0, so that the console's filter on the box byte has work to do.
constexpr uint8_t kFactoryGSID = 0x05;
constexpr uint8_t kFactoryMMCDeviceID = 0x12;
constexpr std::array<uint8_t, 3> kFactoryFirmware = {1, 4, 2};
// Machine n starts at this id plus n, so the two factory machines get 30 and 31.
constexpr uint8_t kFirstMachineID = 0x30;
// Machine types as the box codes them: 0 ADAT, 7 Sony 9-pin, others Tascam.
constexpr uint8_t kMachineTypes[] = {0x00, 0x07};
// The sync status: flags (word clock stable, output phase lock), then the
// measured timebase 3000 (0x0BB8), low byte first, in bytes 5 and 6.
constexpr uint8_t kFactorySyncStatus[kSyncStatusBytes] = {0x00, 0x11, 0x00, 0x00, 0x00, 0xB8, 0x0B};
constexpr uint8_t kVideoCellCountByte = 0x0C;
constexpr uint8_t kFirstUserTextItem = 0x40;
// The highest value of a seven-bit MIDI data byte; used as a limit, it lets every data byte
// through.
constexpr uint8_t kAnyDataByte = 0x7F;

std::vector<uint8_t> Same(size_t count, uint8_t value) { return std::vector<uint8_t>(count, value); }

// Paths must be unique, because lookups return the first match and parse compares the number of
// distinct paths with the size of this list. Where highest is not empty it must be as long as
// data, since WithinLimits indexes both together. Changing the set of paths or a data length makes
// parse reject memory text saved before.
std::vector<SyncBoxProperty> FactoryTree()
{
    std::vector<SyncBoxProperty> tree;
    const auto add = [&](std::vector<uint8_t> path, std::vector<uint8_t> data, std::vector<uint8_t> highest) {
        tree.push_back(SyncBoxProperty{std::move(path), std::move(data), std::move(highest)});
    };
    const std::vector<uint8_t> readOnly;

    add({0x01, 0x32, 0x40}, {0x01}, {29});                                   // sync mode
    add({0x01, 0x11, kPackedTerminal},                                       // sync status
        std::vector<uint8_t>(std::begin(kFactorySyncStatus), std::end(kFactorySyncStatus)), readOnly);
    add({0x01, 0x10, 0x40}, {0x00}, {kAnyDataByte});                         // word clock
    add({0x01, 0x10, 0x00, 0x40}, {0x04}, {6});                              // word clock output: 48 kHz
    add({0x01, 0x00, 0x40}, {0x00}, {kAnyDataByte});                         // time code
    add({0x01, 0x00, 0x20, 0x40}, {0x01}, {6});                              // output format: 30 fps
    add({0x01, 0x00, 0x21, 0x40}, {0x00}, {kAnyDataByte});                   // stripe range
    add({0x01, 0x00, 0x22, 0x40}, {0x00, 0x03}, {1, 6});                     // freewheel: 4 frames
    add({0x01, 0x00, 0x23, 0x40}, {0x00}, {kAnyDataByte});                   // input offset
    add({0x01, 0x00, 0x24, 0x40}, {0x40}, {kAnyDataByte});                   // still frame
    add({0x01, 0x00, 0x25, 0x40}, {0x00}, {0x07});                           // input preferences
    add({0x01, 0x00, 0x26, 0x40}, {0x00}, {kAnyDataByte});                   // output preferences
    // Levels are stored in steps of 18: level 4 is 72, and the top level 7 is 126, which still
    // fits a data byte. Only the upper limit is checked, not that a value is a multiple of 18.
    add({0x01, 0x01, 0x00, 0x40}, {0x01, 4 * 18}, {1, 7 * 18});              // LTC output: on, level 4
    add({0x01, 0x03, 0x00, 0x40}, {0x00}, {kAnyDataByte});                   // VITC input
    add({0x01, 0x03, 0x01, 0x40}, {0x00}, {kAnyDataByte});                   // VITC output
    add({0x01, 0x04, 0x00, 0x40}, {0x00}, {kAnyDataByte});                   // Sony input type
    add({0x01, 0x05, 0x40}, {0x00}, {kAnyDataByte});                         // hour adjust

    add({0x03, 0x02, 0x00, 0x40}, {0x02}, {0x03});                           // ADAT port: always send
    add({0x03, 0x00, 0x40}, {static_cast<uint8_t>(std::size(kMachineTypes))}, readOnly); // machine list
    for (uint8_t n = 0; n < std::size(kMachineTypes); ++n) {
        // The type is fixed, but the settings record after it can be set, and its second byte is
        // the id that machineDeviceID returns.
        add({0x03, 0x00, n, 0x40}, {0x00, kMachineTypes[n]}, readOnly);
        add({0x03, 0x00, n, 0x00, 0x40}, {0x00, static_cast<uint8_t>(kFirstMachineID + n)},
            {kAnyDataByte, kAnyDataByte});
    }

    add({0x02, 0x04, 0x40}, {0x03, 0x00, 0x00}, {0x03, 1, 1});               // video setup: automatic
    add({0x02, 0x00, 0x40}, {0x00, 0x08, 0x08, 0x00}, {1, 31, 31, 3});       // window: off, at 8, 8
    // One count byte, then two bytes per cell: a shown flag and the item. Twelve cells make 25
    // bytes, and cell c sits at 1 + 2c and 2 + 2c, so cell 3 takes bytes 7 and 8.
    std::vector<uint8_t> cells(1 + 2 * SyncBoxMemory::kVideoCells, 0);
    cells[0] = kVideoCellCountByte;
    for (uint8_t c = 0; c < 4; ++c) {
        cells[1 + 2 * c] = 1;
        cells[2 + 2 * c] = c;
    }
    // The fifth cell, bytes 9 and 10, shows the first user text line.
    cells[1 + 2 * 4] = 1;
    cells[2 + 2 * 4] = kFirstUserTextItem;
    add({0x02, 0x01, 0x40}, cells, Same(cells.size(), kAnyDataByte));
    add({0x02, 0x01, 0x31, 0x40}, {static_cast<uint8_t>(SyncBoxMemory::kVideoCells)}, readOnly);
    add({0x02, 0x01, 0x00, 0x40}, {0x00}, {kAnyDataByte});
    add({0x02, 0x02, 0x40}, {0x00}, {kAnyDataByte});
    add({0x02, 0x02, 0x00, 0x40}, {0x20}, {kAnyDataByte});
    for (uint8_t n = 0; n < SyncBoxMemory::kUserTextLines; ++n) {
        // Zero-filled to the fixed length. The longest default, "User text 12", has 12 characters;
        // a default of more than 16 would be copied past the end.
        std::vector<uint8_t> text(SyncBoxMemory::kUserTextLength, 0);
        const std::string line = "User text " + std::to_string(n + 1);
        std::copy(line.begin(), line.end(), text.begin());
        add({0x02, 0x03, n, 0x40}, text, Same(text.size(), kAnyDataByte));
    }
    return tree;
}

// Picks out the settings paths, such as 03 00 01 00 40 for machine 1. The type paths have four
// bytes and do not match, so each machine is listed once. Offsets and record-ready bytes start at
// zero.
std::vector<SyncBoxMachine> MachinesOf(const std::vector<SyncBoxProperty>& tree)
{
    std::vector<SyncBoxMachine> machines;
    for (const SyncBoxProperty& property : tree) {
        if (property.path.size() == 5 && property.path[0] == 0x03 && property.path[1] == 0x00 && property.path[3] == 0)
            machines.push_back(SyncBoxMachine{property.path[2], {}, {}});
    }
    return machines;
}

// One template serves both the const find and the changeable findProperty. The pointer refers into
// the list itself, so do not keep it across a reset or a restore.
template <class Properties>
auto* FindIn(Properties& properties, const std::vector<uint8_t>& path)
{
    const auto found = std::find_if(properties.begin(), properties.end(),
                                    [&](const SyncBoxProperty& property) { return property.path == path; });
    return found == properties.end() ? nullptr : &*found;
}

// For a property without limits only the length is checked. Parsing relies on this to restore
// read-only properties, so set has to turn those away itself. The length test comes first and
// keeps the index below in range.
bool WithinLimits(const SyncBoxProperty& property, const std::vector<uint8_t>& data)
{
    if (data.size() != property.data.size())
        return false;
    if (property.highest.empty())
        return true;
    for (size_t i = 0; i < data.size(); ++i) {
        if (data[i] > property.highest[i])
            return false;
    }
    return true;
}

std::string Hex(const std::vector<uint8_t>& bytes)
{
    std::string text;
    for (uint8_t byte : bytes) {
        // Room for a blank, two digits and the closing null.
        char cell[4];
        std::snprintf(cell, sizeof cell, "%s%02X", text.empty() ? "" : " ", byte);
        text += cell;
    }
    return text;
}

// Hex bytes separated by blanks; nothing when a word is not one byte of hex.
std::optional<std::vector<uint8_t>> ParseHex(std::istream& words)
{
    // No words at all give an empty list, not a failure; callers that need bytes must check the
    // count.
    std::vector<uint8_t> bytes;
    std::string word;
    while (words >> word) {
        if (word.size() != 2 || !std::isxdigit(static_cast<unsigned char>(word[0])) ||
            !std::isxdigit(static_cast<unsigned char>(word[1])))
            return std::nullopt;
        // Both characters are known to be hex digits here, so stoul cannot throw and the value
        // fits one byte.
        bytes.push_back(static_cast<uint8_t>(std::stoul(word, nullptr, 16)));
    }
    return bytes;
}

std::optional<uint8_t> ParseDataByte(std::istream& words)
{
    const std::optional<std::vector<uint8_t>> bytes = ParseHex(words);
    // Exactly one byte up to 7F: "80" and "12 13" both fail.
    if (!bytes || bytes->size() != 1 || (*bytes)[0] > kAnyDataByte)
        return std::nullopt;
    return (*bytes)[0];
}

} // namespace

// fMachines is built from fProperties, which works because fProperties is declared first in the
// class and so is initialised first.
SyncBoxMemory::SyncBoxMemory()
    : fProperties(FactoryTree()), fGSID(kFactoryGSID), fMMCDeviceID(kFactoryMMCDeviceID),
      fFirmware(kFactoryFirmware), fMachines(MachinesOf(fProperties))
{
}

void SyncBoxMemory::resetToFactory()
{
    fProperties = FactoryTree();
    fAttributes.clear();
    fMMCDeviceID = kFactoryMMCDeviceID;
    // Rebuilding the list also clears the machines' requested offsets and record-ready bytes.
    fMachines = MachinesOf(fProperties);
}

const SyncBoxProperty* SyncBoxMemory::find(const std::vector<uint8_t>& path) const { return FindIn(fProperties, path); }

SyncBoxProperty* SyncBoxMemory::findProperty(const std::vector<uint8_t>& path) { return FindIn(fProperties, path); }

SyncBoxMemory::SetResult SyncBoxMemory::set(const std::vector<uint8_t>& path, const std::vector<uint8_t>& data)
{
    SyncBoxProperty* property = findProperty(path);
    if (property == nullptr)
        return SetResult::kUnknown;
    // The test for empty limits is needed because WithinLimits accepts read-only properties. With
    // the freewheel limits 1 and 6, data 01 07 is refused.
    if (property->highest.empty() || !WithinLimits(*property, data))
        return SetResult::kRefused;
    property->data = data;
    return SetResult::kStored;
}

// Skips the limits, so the box can update properties that the console may not set.
bool SyncBoxMemory::setOwn(const std::vector<uint8_t>& path, const std::vector<uint8_t>& data)
{
    SyncBoxProperty* property = findProperty(path);
    if (property == nullptr || property->data.size() != data.size())
        return false;
    property->data = data;
    return true;
}

std::optional<uint8_t> SyncBoxMemory::attribute(const std::vector<uint8_t>& prefix) const
{
    // Matches the whole prefix exactly: a value set for 01 00 is not found when asking for 01 00
    // 20.
    const auto found = fAttributes.find(prefix);
    if (found == fAttributes.end())
        return std::nullopt;
    return found->second;
}

std::optional<uint8_t> SyncBoxMemory::machineDeviceID(uint8_t number) const
{
    // Read from the property on each call, so an id the console has just set applies to the next
    // machine control message.
    const SyncBoxProperty* settings = find({0x03, 0x00, number, 0x00, kPlainTerminal});
    if (settings == nullptr || settings->data.size() < 2)
        return std::nullopt;
    return settings->data[1];
}

// Writes lines such as "property 01 32 40 : 01". The firmware version and the machines' offsets
// and record-ready bytes are left out, so they do not survive a save and restore.
std::string SyncBoxMemory::serialize() const
{
    std::ostringstream text;
    text << "# The memory of an emulated sync box.\n";
    text << "gsid " << Hex({fGSID}) << "\n";
    text << "mmc " << Hex({fMMCDeviceID}) << "\n";
    for (const SyncBoxProperty& property : fProperties)
        text << "property " << Hex(property.path) << " : " << Hex(property.data) << "\n";
    for (const auto& [prefix, value] : fAttributes)
        text << "attribute " << Hex(prefix) << " : " << Hex({value}) << "\n";
    return text.str();
}

std::optional<SyncBoxMemory> SyncBoxMemory::parse(const std::string& text)
{
    // Starts from factory values, so a text without a gsid or mmc line keeps the factory id.
    // Properties get no such leniency: the final count demands all of them.
    SyncBoxMemory memory;
    std::set<std::vector<uint8_t>> seen;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        const size_t colon = line.find(" : ");
        // Without a separator the head is the whole line, which is the form the gsid and mmc lines
        // must have.
        std::istringstream head(line.substr(0, colon));
        std::string keyword;
        head >> keyword;
        if (keyword == "gsid" || keyword == "mmc") {
            const std::optional<uint8_t> value = ParseDataByte(head);
            if (!value || colon != std::string::npos)
                return std::nullopt;
            (keyword == "gsid" ? memory.fGSID : memory.fMMCDeviceID) = *value;
            continue;
        }
        if ((keyword != "property" && keyword != "attribute") || colon == std::string::npos)
            return std::nullopt;
        std::istringstream tail(line.substr(colon + 3));
        const std::optional<std::vector<uint8_t>> path = ParseHex(head);
        if (!path)
            return std::nullopt;
        if (keyword == "attribute") {
            const std::optional<uint8_t> value = ParseDataByte(tail);
            if (!value)
                return std::nullopt;
            memory.fAttributes[*path] = *value;
            continue;
        }
        const std::optional<std::vector<uint8_t>> data = ParseHex(tail);
        SyncBoxProperty* property = memory.findProperty(*path);
        // The order matters: the null test guards the use of the property in WithinLimits, and
        // insert reports a path given twice, which rejects the text.
        if (!data || property == nullptr || !seen.insert(*path).second || !WithinLimits(*property, *data))
            return std::nullopt;
        property->data = *data;
    }
    // seen holds only known, distinct paths, so equal sizes mean that no property was left out.
    if (seen.size() != memory.fProperties.size())
        return std::nullopt;
    return memory;
}

std::vector<uint8_t> SyncBoxMemory::image() const
{
    const std::string text = serialize();
    return std::vector<uint8_t>(text.begin(), text.end());
}

bool SyncBoxMemory::restoreImage(const std::vector<uint8_t>& image)
{
    // Parsed into a separate memory first, so a bad image leaves this one untouched. A good one
    // replaces everything, machine offsets included.
    std::optional<SyncBoxMemory> restored = parse(std::string(image.begin(), image.end()));
    if (!restored)
        return false;
    *this = std::move(*restored);
    return true;
}

} // namespace hardware
