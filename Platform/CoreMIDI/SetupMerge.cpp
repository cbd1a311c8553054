/*
 * Brings a setup edited by a tool into the model in use. External devices follow the file
 * completely: matching ones are updated in place, others are removed or imported. For the drivers'
 * devices only the connection property of their endpoints is taken over. Matching goes by unique
 * ID, since object references belong to one model each.
 */
#include "SetupMerge.h"

#include <map>
#include <set>

namespace MIDIServices {

namespace {

// Compares IDs, kinds and child lists in order, but not properties. The same entities in another
// order count as a different shape, because SyncTree pairs children by index.
bool SameShape(const SetupModel& a, MIDIObjectRef aRef, const SetupModel& b, MIDIObjectRef bRef)
{
    const SetupObject* x = a.find(aRef);
    const SetupObject* y = b.find(bRef);
    if (x == nullptr || y == nullptr || x->uniqueID != y->uniqueID || x->kind != y->kind)
        return false;
    const std::vector<MIDIObjectRef> SetupObject::*lists[] = {&SetupObject::entities, &SetupObject::sources,
                                                              &SetupObject::destinations};
    for (auto list : lists) {
        const auto& xs = x->*list;
        const auto& ys = y->*list;
        if (xs.size() != ys.size())
            return false;
        for (size_t i = 0; i < xs.size(); ++i) {
            if (!SameShape(a, xs[i], b, ys[i]))
                return false;
        }
    }
    return true;
}

void SyncProperties(SetupModel& model, MIDIObjectRef ref, const std::map<std::string, PropertyValue>& wanted)
{
    // Collected first, because removing entries while walking the same map would invalidate the
    // iteration.
    std::vector<std::string> stale;
    for (const auto& [key, value] : model.find(ref)->properties) {
        if (wanted.count(key) == 0)
            stale.push_back(key);
    }
    for (const std::string& key : stale)
        model.removeProperty(ref, key);
    for (const auto& [key, value] : wanted)
        model.setProperty(ref, key, value);
}

// Requires that SameShape held for the two objects; otherwise the indexes into the file's lists
// could run past their ends.
void SyncTree(SetupModel& model, MIDIObjectRef ref, const SetupModel& file, MIDIObjectRef fileRef)
{
    const SetupObject& wanted = *file.find(fileRef);
    SyncProperties(model, ref, wanted.properties);
    // A copy, so the child lists stay fixed while the recursive calls change the model.
    const SetupObject object = *model.find(ref);
    for (size_t i = 0; i < object.entities.size(); ++i)
        SyncTree(model, object.entities[i], file, wanted.entities[i]);
    for (size_t i = 0; i < object.sources.size(); ++i)
        SyncTree(model, object.sources[i], file, wanted.sources[i]);
    for (size_t i = 0; i < object.destinations.size(); ++i)
        SyncTree(model, object.destinations[i], file, wanted.destinations[i]);
}

} // namespace

void MergeToolSetup(SetupModel& model, const SetupModel& file)
{
    // External devices are the setup tool's: the file's are taken whole.
    std::map<MIDIUniqueID, MIDIObjectRef> fileExternal;
    for (MIDIObjectRef ref : file.externalDevices())
        fileExternal.emplace(file.find(ref)->uniqueID, ref);
    std::set<MIDIUniqueID> kept;
    // A copy as well: removeFromSetup below changes the setup during the loop.
    const std::vector<MIDIObjectRef> current = model.externalDevices();
    for (MIDIObjectRef ref : current) {
        const MIDIUniqueID id = model.find(ref)->uniqueID;
        auto inFile = fileExternal.find(id);
        // With devices 10 and 20 in the model and 20 and 30 in the file, 10 is removed, 20 is
        // updated in place if its shape matches, and 30 is imported below. If the shape of 20
        // differs, it is removed here and imported afresh, as its ID never enters kept.
        if (inFile != fileExternal.end() && SameShape(model, ref, file, inFile->second)) {
            SyncTree(model, ref, file, inFile->second);
            kept.insert(id);
        } else {
            model.removeFromSetup(ref);
        }
    }
    for (MIDIObjectRef ref : file.externalDevices()) {
        if (kept.count(file.find(ref)->uniqueID) == 0)
            model.importDevice(file, ref, nullptr);
    }
    // Of the drivers' devices only the connections are the tool's.
    const std::string connectionKey = KeyOf(kMIDIPropertyConnectionUniqueID);
    for (MIDIObjectRef deviceRef : model.devices()) {
        for (MIDIObjectRef entityRef : model.find(deviceRef)->entities) {
            const SetupObject entity = *model.find(entityRef);
            std::vector<MIDIObjectRef> endpoints = entity.sources;
            endpoints.insert(endpoints.end(), entity.destinations.begin(), entity.destinations.end());
            for (MIDIObjectRef endpointRef : endpoints) {
                const SetupObject* inFile = file.findByUniqueID(model.find(endpointRef)->uniqueID);
                // An endpoint the file does not know, or knows only as external, keeps its present
                // connection.
                if (inFile == nullptr || inFile->external)
                    continue;
                // A known endpoint without the property in the file means the connection was taken
                // away, so it is removed from the model too.
                auto wanted = inFile->properties.find(connectionKey);
                if (wanted != inFile->properties.end())
                    model.setProperty(endpointRef, connectionKey, wanted->second);
                else if (model.find(endpointRef)->properties.count(connectionKey) != 0)
                    model.removeProperty(endpointRef, connectionKey);
            }
        }
    }
}

} // namespace MIDIServices
