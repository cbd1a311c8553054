/*
 * Runs one command of the setup tool against the setup file: it loads the file into a SetupModel,
 * edits the model and writes it back whole. Objects are named on the command line by unique ID,
 * and a failure comes back as a CommandResult with status 1. The file is written only at the end
 * of a successful editing command, so a command may stop halfway with the model partly changed. A
 * connection is kept on both of its endpoints, so code that adds or drops one has to keep the two
 * sides in step.
 */
#include "SetupCommands.h"

#include "SetupFile.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace MIDIServices {

namespace {

const char* const kConnectionKey = "connUniqueID";
const char* const kNameKey = "name";

CommandResult Failure(const std::string& message)
{
    return CommandResult{1, std::string(), message};
}

// Strings are quoted, so the string "5" and the integer 5 look different in a listing. Data with
// the bytes 10 and 255 comes out as data 0A FF.
std::string Describe(const PropertyValue& value)
{
    if (const int32_t* integer = std::get_if<int32_t>(&value))
        return std::to_string(*integer);
    if (const std::string* text = std::get_if<std::string>(&value))
        return "\"" + *text + "\"";
    const auto& bytes = std::get<std::vector<uint8_t>>(value);
    std::string text = "data";
    for (uint8_t byte : bytes) {
        char cell[4];
        std::snprintf(cell, sizeof cell, " %02X", byte);
        text += cell;
    }
    return text;
}

void ListObject(const SetupModel& model, MIDIObjectRef ref, int depth, std::string& out)
{
    // Indexed by the numeric value of ObjectKind, so the order must follow that enum, and a new
    // kind needs a name here.
    static const char* const kKindNames[] = {"device", "entity", "source", "destination"};
    const SetupObject& object = *model.find(ref);
    // Two spaces a level: entities start at column 2 and endpoints at column 4, with the
    // properties of each object 4 further in than the object.
    const std::string indent(static_cast<size_t>(depth) * 2, ' ');
    out += indent + (object.external && object.kind == ObjectKind::Device ? "external " : "") +
           kKindNames[static_cast<int>(object.kind)] + " " + std::to_string(object.uniqueID);
    if (object.kind == ObjectKind::Device) {
        out += model.isOnline(object) ? " online" : " offline";
        if (!object.driverOwner.empty())
            out += " (driver " + object.driverOwner + ")";
    }
    out += "\n";
    for (const auto& [key, value] : object.properties)
        out += indent + "    " + key + " = " + Describe(value) + "\n";
    for (const auto* list : {&object.entities, &object.sources, &object.destinations}) {
        for (MIDIObjectRef child : *list)
            ListObject(model, child, depth + 1, out);
    }
}

// The whole text has to be a number: "12x" fails because parsing stops before the end, "-1"
// because the type is unsigned, and "257" on the limit. In that last case value has already been
// overwritten, so use it only when the result is true.
bool ParseCount(const std::string& text, size_t& value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && end == text.data() + text.size() && value <= 256;
}

// IDs are signed, so negative numbers are accepted, while 3000000000 does not fit 32 bits and is
// reported as not a unique ID. A null result comes with error filled in.
const SetupObject* FindObject(const SetupModel& model, const std::string& text, std::string& error)
{
    int32_t id = 0;
    const auto [end, parseError] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (text.empty() || parseError != std::errc() || end != text.data() + text.size()) {
        error = "\"" + text + "\" is not a unique ID";
        return nullptr;
    }
    const SetupObject* object = model.findByUniqueID(id);
    if (object == nullptr)
        error = "no object of the MIDI setup has the unique ID " + text;
    return object;
}

const SetupObject* FindExternalDevice(const SetupModel& model, const std::string& text, std::string& error)
{
    const SetupObject* object = FindObject(model, text, error);
    if (object != nullptr && (object->kind != ObjectKind::Device || !object->external)) {
        error = text + " is not an external device";
        return nullptr;
    }
    return object;
}

// The IDs an endpoint is connected to: an integer, or big-endian 32-bit values in data.
std::vector<int32_t> ConnectionsOf(const SetupObject& endpoint)
{
    std::vector<int32_t> ids;
    auto found = endpoint.properties.find(kConnectionKey);
    if (found == endpoint.properties.end())
        return ids;
    if (const int32_t* single = std::get_if<int32_t>(&found->second)) {
        ids.push_back(*single);
    } else if (const auto* bytes = std::get_if<std::vector<uint8_t>>(&found->second)) {
        // Reads whole groups of four bytes and ignores up to three left over. Each byte is widened
        // to unsigned before the shift, because 0xFF shifted by 24 does not fit a signed 32-bit
        // integer.
        for (size_t i = 0; i + 4 <= bytes->size(); i += 4) {
            const uint32_t value = uint32_t{(*bytes)[i]} << 24 | uint32_t{(*bytes)[i + 1]} << 16 |
                                   uint32_t{(*bytes)[i + 2]} << 8 | uint32_t{(*bytes)[i + 3]};
            ids.push_back(static_cast<int32_t>(value));
        }
    }
    return ids;
}

// Writes the forms ConnectionsOf reads: no property for an empty list, a plain integer for one ID,
// and big-endian data for more. IDs 1 and -2 become the bytes 00 00 00 01 FF FF FF FE.
void SetConnections(SetupModel& model, MIDIObjectRef endpoint, const std::vector<int32_t>& ids)
{
    if (ids.empty()) {
        model.removeProperty(endpoint, kConnectionKey);
    } else if (ids.size() == 1) {
        model.setProperty(endpoint, kConnectionKey, ids.front());
    } else {
        std::vector<uint8_t> bytes;
        for (int32_t id : ids) {
            const auto value = static_cast<uint32_t>(id);
            for (int shift = 24; shift >= 0; shift -= 8)
                bytes.push_back(static_cast<uint8_t>(value >> shift));
        }
        model.setProperty(endpoint, kConnectionKey, std::move(bytes));
    }
}

CommandResult Connect(SetupModel& model, const std::vector<std::string>& words, bool connect)
{
    if (words.size() != 3)
        return Failure("usage: " + words[0] + " ENDPOINT-ID EXTERNAL-ENDPOINT-ID");
    std::string error;
    const SetupObject* endpoint = FindObject(model, words[1], error);
    const SetupObject* external = endpoint != nullptr ? FindObject(model, words[2], error) : nullptr;
    if (external == nullptr)
        return Failure(error);
    const bool isEndpoint = endpoint->kind == ObjectKind::Source || endpoint->kind == ObjectKind::Destination;
    if (!isEndpoint || endpoint->external)
        return Failure(words[1] + " is not a source or destination of an interface");
    // Both must be of the same kind: a source of an interface pairs with an external source, not
    // with an external destination.
    if (external->kind != endpoint->kind || !external->external)
        return Failure(words[2] + " is not an external " +
                       (endpoint->kind == ObjectKind::Source ? "source" : "destination"));
    const std::pair<const SetupObject*, int32_t> sides[] = {{endpoint, external->uniqueID},
                                                            {external, endpoint->uniqueID}};
    // Each side gets the other's ID. If the second side fails the check, the first is already
    // changed, but only in memory: RunSetupCommand sees the non-zero status and skips the write.
    for (const auto& [side, other] : sides) {
        std::vector<int32_t> ids = ConnectionsOf(*side);
        const auto present = std::find(ids.begin(), ids.end(), other);
        if (connect && present == ids.end())
            ids.push_back(other);
        else if (!connect && present != ids.end())
            ids.erase(present);
        else
            return Failure(words[1] + (connect ? " is already connected to " : " is not connected to ") + words[2]);
        SetConnections(model, side->ref, ids);
    }
    return CommandResult{};
}

CommandResult Create(SetupModel& model, const std::vector<std::string>& words)
{
    if (words.size() < 4 || words.size() > 6)
        return Failure("usage: create NAME MANUFACTURER MODEL [SOURCES [DESTINATIONS]]");
    // Defaults for counts left out: "create A B C 2" gives two sources and one destination, and
    // "create A B C 0 0" an entity without endpoints.
    size_t sources = 1;
    size_t destinations = 1;
    if ((words.size() > 4 && !ParseCount(words[4], sources)) ||
        (words.size() > 5 && !ParseCount(words[5], destinations)))
        return Failure("the numbers of sources and destinations must be whole numbers from 0 to 256");
    const MIDIObjectRef device = model.createDevice(true, words[1], words[2], words[3], std::string());
    model.addToSetup(device);
    // The device's single entity takes the device's name as its own; a later rename changes the
    // name on the device only.
    model.addEntity(device, words[1], false, sources, destinations, nullptr);
    return CommandResult{0, std::to_string(model.find(device)->uniqueID) + "\n", std::string()};
}

// Removes the connections that other endpoints hold to the endpoints of a device
// about to be removed, so that no connection names a missing object.
void ForgetConnectionsTo(SetupModel& model, const SetupObject& device)
{
    // Gathers the IDs of the endpoints about to go, then filters the connections of driver and
    // external devices alike. The device itself is scanned too, which does not matter as the
    // caller removes it next.
    std::vector<int32_t> gone;
    for (MIDIObjectRef entity : device.entities) {
        for (const auto* list : {&model.find(entity)->sources, &model.find(entity)->destinations}) {
            for (MIDIObjectRef endpoint : *list)
                gone.push_back(model.find(endpoint)->uniqueID);
        }
    }
    for (const auto* devices : {&model.devices(), &model.externalDevices()}) {
        for (MIDIObjectRef other : *devices) {
            for (MIDIObjectRef entity : model.find(other)->entities) {
                const SetupObject copy = *model.find(entity);
                for (const auto* list : {&copy.sources, &copy.destinations}) {
                    for (MIDIObjectRef endpoint : *list) {
                        std::vector<int32_t> ids = ConnectionsOf(*model.find(endpoint));
                        const size_t before = ids.size();
                        // With 5 and 9 connected and 9 going, only 5 is left and SetConnections
                        // stores it as a plain integer; if nothing is left the property is
                        // removed. Lists that lose nothing are not rewritten.
                        std::erase_if(ids, [&](int32_t id) {
                            return std::find(gone.begin(), gone.end(), id) != gone.end();
                        });
                        if (ids.size() != before)
                            SetConnections(model, endpoint, ids);
                    }
                }
            }
        }
    }
}

} // namespace

std::string SetupCommandUsage()
{
    return "usage: zerv-midisetup COMMAND ...\n"
           "  list                                   show devices, entities, endpoints and properties\n"
           "  create NAME MANUFACTURER MODEL [SOURCES [DESTINATIONS]]\n"
           "                                         add an external device; prints its unique ID\n"
           "  rename DEVICE-ID NAME                  rename an external device\n"
           "  remove DEVICE-ID                       remove an external device\n"
           "  connect ENDPOINT-ID EXTERNAL-ENDPOINT-ID\n"
           "  disconnect ENDPOINT-ID EXTERNAL-ENDPOINT-ID\n"
           "                                         cable an interface's endpoint to an external one\n";
}

CommandResult RunSetupCommand(const std::vector<std::string>& words, const std::string& setupPath)
{
    if (words.empty())
        return Failure(SetupCommandUsage());
    SetupModel model;
    std::string text;
    if (ReadWholeFile(setupPath, text)) {
        // A file that does not parse ends the command here, before anything is written, so its
        // content stays as it was.
        const std::string error = ParseSetup(text, model);
        if (!error.empty())
            return Failure("The MIDI setup file " + setupPath + " cannot be read: " + error + ".");
    }
    const std::string& command = words[0];
    CommandResult result;
    if (command == "list") {
        if (words.size() != 1)
            return Failure("usage: list");
        for (const auto* list : {&model.devices(), &model.externalDevices()}) {
            for (MIDIObjectRef device : *list)
                ListObject(model, device, 0, result.output);
        }
        // Returns before the save, so listing does not rewrite the file.
        return result;
    }
    if (command == "create") {
        result = Create(model, words);
    } else if (command == "rename" || command == "remove") {
        if (words.size() != (command == "rename" ? 3u : 2u))
            return Failure(command == "rename" ? "usage: rename DEVICE-ID NAME" : "usage: remove DEVICE-ID");
        std::string error;
        const SetupObject* device = FindExternalDevice(model, words[1], error);
        if (device == nullptr)
            return Failure(error);
        if (command == "rename") {
            model.setProperty(device->ref, kNameKey, words[2]);
        } else {
            // Has to come before the removal, which deletes the device and its endpoints, whose
            // IDs are needed here.
            ForgetConnectionsTo(model, *device);
            model.removeFromSetup(device->ref);
        }
    } else if (command == "connect" || command == "disconnect") {
        result = Connect(model, words, command == "connect");
    } else {
        return Failure("unknown command \"" + command + "\"\n" + SetupCommandUsage());
    }
    if (result.exitStatus != 0)
        return result;
    // An empty string means the save worked. Otherwise the command's own result, such as the ID of
    // a new device, is dropped in favour of the failure.
    const std::string error = WriteFileAtomically(setupPath, SerializeSetup(model));
    if (!error.empty())
        return Failure("The MIDI setup cannot be saved: " + error);
    return result;
}

} // namespace MIDIServices
