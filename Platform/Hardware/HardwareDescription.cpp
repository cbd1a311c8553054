/*
 * Builds a HardwareDescription from a text with one item per line, or from built-in defaults.
 * LoadHardwareDescription picks the source from the environment, and ParseHardwareDescription
 * splits the text and passes rack units and sync boxes to helpers. A malformed item adds a message
 * with its line number to errors and parsing goes on, so the good lines still count. Order
 * matters: a sync box names a rack unit by its zero-based index, and that unit must already have
 * been added.
 */
#include "HardwareDescription.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace hardware {

namespace {

// The unit's place in the list gives its identity, so reordering rack lines changes it: the first
// unit gets gsid 1 and the base word, the third gets gsid 3 and the base word plus 2. The mask
// keeps gsid within seven bits. An empty name falls back to the model's.
void AddUnit(HardwareDescription& description, RackUnitType type, std::string name)
{
    const auto index = static_cast<uint32_t>(description.rackUnits.size());
    RackUnitIdentity identity;
    identity.gsid = static_cast<uint8_t>((index + 1) & 0x7F);
    identity.identityWord = kDefaultIdentityWordBase + index;
    if (name.empty())
        name = RackModelName(type);
    description.rackUnits.push_back(RackUnitDescription{type, std::move(name), identity});
}

// A box on a port that the unit has both ways, and that no other box takes.
void AddSyncBox(HardwareDescription& description, const std::string& line, size_t lineNumber)
{
    std::istringstream words(line);
    std::string kind;
    long long rack = -1;
    long long port = -1;
    std::string rest;
    words >> kind >> rack >> port;
    // The numbers are checked before the attempt to read a further word, because on a good line
    // that attempt fails and sets the same state. "syncbox 0 1 x" is rejected for its extra word.
    const bool parsed = !words.fail() && !(words >> rest);
    const std::string where = "line " + std::to_string(lineNumber) + ": ";
    // The test for a negative index comes before the cast, which would turn -1 into a huge
    // unsigned value.
    if (!parsed || rack < 0 || static_cast<size_t>(rack) >= description.rackUnits.size()) {
        description.errors.push_back(where + "a sync box needs the index of a rack unit above and a port");
        return;
    }
    const RackUnitType type = description.rackUnits[static_cast<size_t>(rack)].type;
    // Ports count from 1. The smaller of the two counts is the limit, so a unit with 8 inputs and
    // 6 outputs would allow ports 1 to 6.
    if (port < 1 || port > std::min(RackInputCount(type), RackOutputCount(type))) {
        description.errors.push_back(where + "rack unit " + std::to_string(rack) + " has no port " +
                                     std::to_string(port));
        return;
    }
    for (const SyncBoxDescription& box : description.syncBoxes) {
        if (box.rackIndex == static_cast<size_t>(rack) && box.port == port) {
            description.errors.push_back(where + "port " + std::to_string(port) + " of rack unit " +
                                         std::to_string(rack) + " has a sync box already");
            return;
        }
    }
    description.syncBoxes.push_back(SyncBoxDescription{static_cast<size_t>(rack), static_cast<int32_t>(port)});
}

// Stripping the carriage return lets files with CRLF line ends parse alike: "  rack 3\r" becomes
// "rack 3". Blank text returns early, since substr would throw on a start of npos.
std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

} // namespace

const char* RackModelName(RackUnitType type)
{
    switch (type) {
    case RackUnitType::kSync:
        return "MIDI Brasca RZ";
    case RackUnitType::kMidi8:
        return "MIDI Fennik LQ";
    case RackUnitType::kMidi6:
        return "Pico Fennik USB";
    }
    return "";
}

HardwareDescription ParseHardwareDescription(const std::string& text)
{
    HardwareDescription description;
    std::istringstream lines(text);
    std::string line;
    size_t lineNumber = 0;
    while (std::getline(lines, line)) {
        ++lineNumber;
        const std::string trimmed = Trimmed(line);
        // A # starts a comment only as the first character of the trimmed line; further on it is
        // ordinary text, for instance in a name.
        if (trimmed.empty() || trimmed[0] == '#')
            continue;
        std::istringstream words(trimmed);
        std::string kind;
        std::string typeWord;
        words >> kind;
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        if (kind == "syncbox") {
            AddSyncBox(description, trimmed, lineNumber);
            continue;
        }
        if (kind == "firewire") {
            std::string model;
            // Takes the rest of the line, so a model name may contain spaces.
            std::getline(words, model);
            model = Trimmed(model);
            description.firewireEngines.push_back(model.empty() ? "Orba" : model);
            continue;
        }
        if (kind == "skiffway") {
            ++description.skiffwayUnits;
            continue;
        }
        if (kind == "hsd") {
            int inputs = 0;
            int outputs = 0;
            // The range check also guarantees that the later casts to uint8_t lose nothing.
            if (!(words >> inputs >> outputs) || inputs < 1 || inputs > 8 || outputs < 1 || outputs > 8) {
                description.errors.push_back(where + "an hsd unit needs 1 to 8 inputs and outputs");
                continue;
            }
            std::string rest;
            std::getline(words, rest);
            rest = Trimmed(rest);
            bool numeric = true;
            // The optional naming word has to stand alone: "hsd 4 4 letters Desk" gives letters
            // and the name "Desk", while "hsd 4 4 lettersDesk" keeps numbers and the name
            // "lettersDesk".
            for (const char* naming : {"numbers", "letters"}) {
                const std::string word(naming);
                if (rest.compare(0, word.size(), word) == 0 &&
                    (rest.size() == word.size() || rest[word.size()] == ' ' || rest[word.size()] == '\t')) {
                    numeric = word == "numbers";
                    rest = Trimmed(rest.substr(word.size()));
                }
            }
            // "hsd 2 4" is named "Hsd 2x4".
            if (rest.empty())
                rest = "Hsd " + std::to_string(inputs) + "x" + std::to_string(outputs);
            description.hsdUnits.push_back(HsdUnitDescription{static_cast<uint8_t>(inputs),
                                                              static_cast<uint8_t>(outputs), numeric, rest});
            continue;
        }
        // An unknown kind is skipped without an error, unlike an unknown rack type below.
        if (kind != "rack")
            continue;
        words >> typeWord;
        std::string name;
        std::getline(words, name);
        // The type is compared as text, so "03" is unknown. A line with just "rack" leaves the
        // word empty and is reported too.
        if (typeWord == "3")
            AddUnit(description, RackUnitType::kSync, Trimmed(name));
        else if (typeWord == "5")
            AddUnit(description, RackUnitType::kMidi8, Trimmed(name));
        else if (typeWord == "6")
            AddUnit(description, RackUnitType::kMidi6, Trimmed(name));
        else
            description.errors.push_back(where + "unknown rack type \"" + typeWord + "\"");
    }
    return description;
}

HardwareDescription DefaultHardwareDescription()
{
    HardwareDescription description;
    AddUnit(description, RackUnitType::kSync, {});
    AddUnit(description, RackUnitType::kMidi8, {});
    AddUnit(description, RackUnitType::kMidi6, {});
    // Refers to the kSync unit at index 0, so that unit has to be added first.
    description.syncBoxes.push_back(SyncBoxDescription{0, 1});
    description.hsdUnits.push_back(HsdUnitDescription{5, 5, true, "Hsd 5x5"});
    description.skiffwayUnits = 1;
    description.firewireEngines.push_back("Orba");
    return description;
}

// An unset or empty path selects the defaults. A file that cannot be opened does not: the
// description then holds just the error and no units.
HardwareDescription LoadHardwareDescription()
{
    HardwareDescription description;
    const char* path = std::getenv("ZERV_HARDWARE");
    if (path == nullptr || *path == '\0') {
        description = DefaultHardwareDescription();
    } else {
        std::ifstream file(path);
        if (file) {
            std::ostringstream text;
            text << file.rdbuf();
            description = ParseHardwareDescription(text.str());
        } else {
            description.errors.push_back(std::string("cannot read the hardware description ") + path);
        }
    }
    const char* fast = std::getenv("ZERV_HARDWARE_FAST");
    // Pacing is turned off by exactly "1"; other values leave it on. It is set last because the
    // assignments above replace the whole description.
    description.paced = !(fast != nullptr && std::string(fast) == "1");
    return description;
}

} // namespace hardware
