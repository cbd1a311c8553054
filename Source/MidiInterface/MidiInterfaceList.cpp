/*
 * Keeps one counted reference per device root in a plain vector, so each root taken in by ResetAll
 * has to leave through ClearList, which the destructor also calls.
 */
#include "MidiInterfaceList.h"

#include "ErrorDisplay.h"
#include "Log.h"
#include "MidiPortSearcher.h"

#include <utility>

MidiInterfaceList::MidiInterfaceList(DeviceRootFactory factory) : factory_(std::move(factory))
{
    Log("MidiInterfaceList\n");
}

MidiInterfaceList::~MidiInterfaceList()
{
    Log("~MidiInterfaceList\n");
    ClearList();
}

MidiInterfaceProvider* MidiInterfaceList::GetNthMidiInterface(uint32_t index)
{
    return index < interfaces_.size() ? interfaces_[index] : nullptr;
}

uint32_t MidiInterfaceList::GetNumInterfaces() { return static_cast<uint32_t>(interfaces_.size()); }

void MidiInterfaceList::ClearList()
{
    while (!interfaces_.empty()) {
        // The root leaves the vector before its reference goes, so code run by its destruction
        // does not find it in the list.
        MidiInterfaceProvider* root = interfaces_.back();
        interfaces_.pop_back();
        root->RemoveReference();
    }
}

void MidiInterfaceList::ResetAll()
{
    ClearList();
    try {
        MidiPortSearcher searcher;
        OS_NewMidiParms parms;
        while (searcher.GetNextMidiBox(parms)) {
            // A device for which the factory returns null is skipped, so indexes count roots, not
            // devices found.
            if (MidiInterfaceProvider* root = factory_.MakeRoot(parms))
                interfaces_.push_back(root);
        }
        BroadcastMessage(this, &Listener::InterfaceListChanged);
    } catch (const TempolarisError& error) {
        Velmo::HandleError(error);
    } catch (...) {
        Velmo::ReportOtherException(Velmo::ErrorReporter::kInterfaceListDeviceScan);
    }
}
