/*
 * Runs the process's single MIDI server: it starts and stops the instance, keeps the clients,
 * ports and drivers, and carries setup changes to the clients and the setup file. Edits go through
 * change() or setupFileChanged(), which alter the model under setupMutex_, take the recorded
 * changes, refresh the live sources and pass the changes to notify(). That asks for a save and
 * posts to the main loop. Connections are counted per source over all ports, and the driver hears
 * of the first and the last. Methods ending in Locked expect setupMutex_ to be held; those that
 * take it must not be called under it, as it is not recursive.
 */
#include "MIDIServer.h"

#include "FileManager.h"
#include "SetupFile.h"
#include "SetupMerge.h"
#include "SetupWatcher.h"

#include <glib.h>

#include <cstdlib>

namespace MIDIServices {

namespace {

// Holds well over ten seconds of input from every cable of a rack interface at the
// MIDI wire rate (16 cables x 3125 bytes/s), so a client that stalls loses nothing.
constexpr size_t kReceiveQueueBytes = 1024 * 1024;

// Guards sInstance and sAtExitRegistered.
std::mutex sInstanceMutex;
MIDIServer* sInstance = nullptr;
bool sAtExitRegistered = false;

void ShutdownAtExit()
{
    MIDIServer::Shutdown();
}

} // namespace

// sInstance is set before startModules runs, so a driver that calls the API while it starts gets
// this instance through the early return instead of building a second one. Another thread can
// likewise get the server while modules are still loading.
MIDIServer& MIDIServer::Instance()
{
    MIDIServer* server = nullptr;
    {
        std::lock_guard<std::mutex> lock(sInstanceMutex);
        if (sInstance != nullptr)
            return *sInstance;
        sInstance = new MIDIServer;
        server = sInstance;
    }
    // Outside the lock: a driver's Start, on its own thread, calls back into the API.
    server->startModules();
    std::lock_guard<std::mutex> lock(sInstanceMutex);
    if (!sAtExitRegistered) {
        // Registered after the modules are loaded, so it runs before their static
        // destructors and the drivers are stopped while their code is still whole.
        std::atexit(ShutdownAtExit);
        sAtExitRegistered = true;
    }
    return *server;
}

void MIDIServer::Shutdown()
{
    MIDIServer* server = nullptr;
    {
        std::lock_guard<std::mutex> lock(sInstanceMutex);
        server = sInstance;
    }
    if (server == nullptr)
        return;
    // Drivers may still call the API while they stop, so the instance stays reachable
    // until they have.
    server->stopAll();
    {
        std::lock_guard<std::mutex> lock(sInstanceMutex);
        sInstance = nullptr;
    }
    delete server;
}

// The order matters: the setup is loaded before any server thread exists, so loadSetup can touch
// the members without the lock. Driver modules are not loaded here, because their calls need
// Instance() to find the server already.
MIDIServer::MIDIServer() : mainLoop_(nullptr), receiveQueue_(kReceiveQueueBytes)
{
    loadSetup();
    output_ = std::make_unique<OutputScheduler>([this](OutputItem& item, bool abandoned) {
        deliverOutput(item, abandoned);
    });
    watcher_ = std::make_unique<SetupWatcher>(
        SetupFilePath(), [this] { saveIfDirty(); }, [this] { setupFileChanged(); });
    deliveryThread_ = std::thread([this] { deliveryLoop(); });
}

// Defined here because the header only declares SetupWatcher, and the unique_ptr needs the
// complete type to delete it. stopAll must have run first: destroying deliveryThread_ while it is
// still joinable would terminate the process.
MIDIServer::~MIDIServer() = default;

// Parses into a separate model, so a failure halfway leaves model_ untouched. A file that cannot
// be read at all gives an empty setup without an error; one that is read but does not parse is set
// aside and reported through lastLoadError_.
void MIDIServer::loadSetup()
{
    const std::string path = SetupFilePath();
    std::string text;
    if (ReadWholeFile(path, text)) {
        SetupModel loaded;
        const std::string error = ParseSetup(text, loaded);
        if (error.empty()) {
            model_ = std::move(loaded);
            lastWrittenSetup_ = text;
        } else {
            std::string aside;
            FSKeepFileAside(path, aside);
            // A file that could not be moved away must not be written over.
            saveBlocked_ = aside.empty();
            lastLoadError_ = "The MIDI setup file " + path + " cannot be read: " + error + ". " +
                             (aside.empty() ? "It is left in place and will not be written over"
                                            : "It was kept as " + aside) +
                             "; a new MIDI setup was started.";
            g_warning("%s", lastLoadError_.c_str());
        }
    }
    // No driver runs yet: each driver's device is offline until its driver claims it.
    for (MIDIObjectRef device : model_.devices())
        model_.setProperty(device, "offline", int32_t{1});
    // The watcher does not exist yet, so only the flag is set and startModules asks for the save.
    // The recorded changes are dropped, as no client exists to be told.
    dirty_ = model_.hasChanges();
    model_.takeChanges();
}

void MIDIServer::startModules()
{
    if (dirty_)
        watcher_->requestSave();
    std::vector<std::string> warnings;
    const std::vector<LoadedModule> modules = LoadDriverModules(DriverPluginFolder(), warnings);
    for (const std::string& warning : warnings)
        g_warning("%s", warning.c_str());
    for (const LoadedModule& module : modules) {
        const MIDIDriverRef driver = QueryDriverInterface(module.unknown);
        // The factory's reference; the driver now lives on the one QueryInterface added.
        auto* unknownTable = *static_cast<MIDIDriverInterface**>(module.unknown);
        unknownTable->Release(module.unknown);
        if (driver == nullptr) {
            g_warning("MIDI driver %s offers no version-2 driver interface", module.name.c_str());
            continue;
        }
        // registerDriver takes over the reference only when it succeeds. After a refusal, such as
        // a second module with the same identity, it is given back here.
        if (registerDriver(module.name, driver) != noErr)
            (*driver)->Release(driver);
    }
}

// Drivers go first, while the output path still exists. Stopping the receive queue then ends the
// loop in deliveryLoop, so the join can return. The watcher goes before the last save, which
// writes the offline marks that unregistering the drivers has just set. The identities are copied
// because unregisterDriver locks setupMutex_ and erases from drivers_.
void MIDIServer::stopAll()
{
    std::vector<std::string> identities;
    {
        std::lock_guard<std::mutex> lock(setupMutex_);
        for (const auto& [identity, record] : drivers_)
            identities.push_back(identity);
    }
    for (const std::string& identity : identities)
        unregisterDriver(identity);
    output_.reset();
    receiveQueue_.stop();
    deliveryThread_.join();
    watcher_.reset();
    saveIfDirty();
    std::lock_guard<std::mutex> lock(setupMutex_);
    for (auto& [ref, client] : clients_)
        client->alive = false;
}

// ---------------------------------------------------------------------------
// Clients and ports

OSStatus MIDIServer::createClient(MIDINotifyProc notifyProc, void* refCon, MIDIClientRef* outClient)
{
    if (outClient == nullptr)
        return kMIDIInvalidClient;
    auto client = std::make_shared<ClientRecord>();
    client->notifyProc = notifyProc;
    client->refCon = refCon;
    std::lock_guard<std::mutex> lock(setupMutex_);
    client->ref = newServerRef();
    clients_.emplace(client->ref, client);
    *outClient = client->ref;
    return noErr;
}

// createPort checks clients_ under the same lock, so no port can join this client once it is
// erased and its ports are collected. They are disposed without the lock, because disposePort
// takes it and may wait for a read proc.
OSStatus MIDIServer::disposeClient(MIDIClientRef clientRef)
{
    std::vector<MIDIPortRef> ports;
    {
        std::lock_guard<std::mutex> lock(setupMutex_);
        auto found = clients_.find(clientRef);
        if (found == clients_.end())
            return kMIDIInvalidClient;
        found->second->alive = false;
        clients_.erase(found);
        for (const auto& [ref, port] : ports_) {
            if (port->client == clientRef)
                ports.push_back(ref);
        }
    }
    for (MIDIPortRef port : ports)
        disposePort(port);
    return noErr;
}

OSStatus MIDIServer::createPort(MIDIClientRef clientRef, MIDIReadProc readProc, void* refCon, bool input,
                                MIDIPortRef* outPort)
{
    if (outPort == nullptr || (input && readProc == nullptr))
        return kMIDIInvalidPort;
    std::lock_guard<std::mutex> lock(setupMutex_);
    if (clients_.count(clientRef) == 0)
        return kMIDIInvalidClient;
    auto port = std::make_shared<PortRecord>();
    port->ref = newServerRef();
    port->client = clientRef;
    port->input = input;
    port->readProc = readProc;
    port->refCon = refCon;
    ports_.emplace(port->ref, port);
    *outPort = port->ref;
    return noErr;
}

// Erases the port first and then waits for a read proc call in progress, so after the return the
// caller may free what the refCons point to. On the delivery thread it returns without waiting.
OSStatus MIDIServer::disposePort(MIDIPortRef portRef)
{
    {
        std::lock_guard<std::mutex> lock(setupMutex_);
        auto found = ports_.find(portRef);
        if (found == ports_.end())
            return kMIDIInvalidPort;
        for (const auto& [source, refCon] : found->second->connections) {
            // With two ports on one source the count goes from 2 to 1 and the source stays
            // enabled; from 1 to 0 it is disabled. Zero entries are erased, so a source found in
            // the map has at least one connection.
            if (--sourceConnections_[source] == 0) {
                sourceConnections_.erase(source);
                setSourceEnabledLocked(source, false);
            }
        }
        ports_.erase(found);
    }
    waitForDeliveryToLeave(portRef);
    return noErr;
}

void MIDIServer::waitForDeliveryToLeave(MIDIPortRef port)
{
    // A read proc may dispose its own port; it must not wait for itself.
    if (std::this_thread::get_id() == deliveryThread_.get_id())
        return;
    std::unique_lock<std::mutex> lock(setupMutex_);
    deliveryLeft_.wait(lock, [&] { return deliveringPort_ != port; });
}

OSStatus MIDIServer::connectSource(MIDIPortRef portRef, MIDIEndpointRef source, void* connRefCon)
{
    std::lock_guard<std::mutex> lock(setupMutex_);
    auto port = ports_.find(portRef);
    if (port == ports_.end() || !port->second->input)
        return kMIDIInvalidPort;
    // An offline source passes this check. Its connection is counted even though no driver may be
    // running to hear of it, and enableConnectedSources repeats the enable later.
    if (const OSStatus status = checkEndpointLocked(source, ObjectKind::Source); status != noErr)
        return status;
    // A repeated connection is refused and the first connRefCon stays. The count is raised only
    // past this point, so it matches the connections the ports hold.
    if (!port->second->connections.emplace(source, connRefCon).second)
        return kMIDIIDNotUnique;
    if (++sourceConnections_[source] == 1)
        setSourceEnabledLocked(source, true);
    return noErr;
}

OSStatus MIDIServer::disconnectSource(MIDIPortRef portRef, MIDIEndpointRef source)
{
    std::lock_guard<std::mutex> lock(setupMutex_);
    auto port = ports_.find(portRef);
    if (port == ports_.end() || !port->second->input)
        return kMIDIInvalidPort;
    // Tested before the count is lowered: without a connection, the lookup below could create an
    // entry and take it to -1.
    if (port->second->connections.erase(source) == 0)
        return kMIDINoConnection;
    if (--sourceConnections_[source] == 0) {
        sourceConnections_.erase(source);
        setSourceEnabledLocked(source, false);
    }
    return noErr;
}

void MIDIServer::setSourceEnabledLocked(MIDIEndpointRef source, bool enabled)
{
    // Posted while the lock is held, so the driver sees the enables and disables in
    // the order the connection counts changed.
    std::shared_ptr<DriverRecord> driver = driverOfEndpointLocked(source);
    if (driver != nullptr) {
        PostToDriver(driver, [source, enabled](MIDIDriverRef ref) {
            (*ref)->EnableSource(ref, source, enabled ? 1 : 0);
        });
    }
}

// registerDriver hands this to RunDriver, to enable the sources that were connected while their
// driver was absent.
void MIDIServer::enableConnectedSources(const std::string& identity)
{
    std::lock_guard<std::mutex> lock(setupMutex_);
    for (const auto& [source, count] : sourceConnections_) {
        const SetupObject* endpoint = model_.find(source);
        const SetupObject* device = endpoint != nullptr ? model_.deviceOf(*endpoint) : nullptr;
        if (device != nullptr && device->driverOwner == identity)
            setSourceEnabledLocked(source, true);
    }
}

// A halting driver counts as absent, so its endpoints stop being live as soon as the flag is set,
// before the driver itself has stopped.
std::shared_ptr<DriverRecord> MIDIServer::driverOfEndpointLocked(MIDIEndpointRef endpointRef) const
{
    const SetupObject* endpoint = model_.find(endpointRef);
    const SetupObject* device = endpoint != nullptr ? model_.deviceOf(*endpoint) : nullptr;
    if (device == nullptr || device->external)
        return nullptr;
    auto found = drivers_.find(device->driverOwner);
    if (found == drivers_.end() || found->second->halting)
        return nullptr;
    return found->second;
}

// ---------------------------------------------------------------------------
// The setup

OSStatus MIDIServer::change(const std::function<OSStatus(SetupModel&)>& changer)
{
    OSStatus status = noErr;
    std::vector<SetupChange> changes;
    {
        std::lock_guard<std::mutex> lock(setupMutex_);
        // Runs with setupMutex_ held, so the changer must not call a server method that locks it.
        // Changes recorded before it returns an error are still announced and saved.
        status = changer(model_);
        changes = model_.takeChanges();
        refreshLiveSourcesLocked();
    }
    notify(std::move(changes));
    return status;
}

// Must be called without setupMutex_, which it takes itself. One default SetupChange is added
// after the others, so three changes and two clients with a notify proc give eight posts.
void MIDIServer::notify(std::vector<SetupChange> changes)
{
    if (changes.empty())
        return;
    persistLater();
    std::vector<std::shared_ptr<ClientRecord>> clients;
    {
        std::lock_guard<std::mutex> lock(setupMutex_);
        for (const auto& [ref, client] : clients_) {
            if (client->notifyProc != nullptr)
                clients.push_back(client);
        }
    }
    changes.push_back(SetupChange{});
    for (const auto& client : clients) {
        for (const SetupChange& change : changes) {
            // Thread: the main loop, posted from whichever thread changed the setup.
            mainLoop_.post([client, change] {
                // The captured shared_ptr keeps the record valid after disposeClient has erased
                // it, and the flag is read when the post runs.
                if (!client->alive)
                    return;
                if (change.messageID == kMIDIMsgPropertyChanged) {
                    CFHolder<CFStringRef> name(
                        CFStringCreateWithCString(kCFAllocatorDefault, change.propertyName.c_str(),
                                                  kCFStringEncodingUTF8));
                    const MIDIObjectPropertyChangeNotification message{
                        change.messageID, sizeof(MIDIObjectPropertyChangeNotification), change.object,
                        change.objectType, name.get()};
                    client->notifyProc(reinterpret_cast<const MIDINotification*>(&message), client->refCon);
                } else if (change.messageID == kMIDIMsgSetupChanged) {
                    const MIDINotification message{change.messageID, sizeof(MIDINotification)};
                    client->notifyProc(&message, client->refCon);
                } else {
                    const MIDIObjectAddRemoveNotification message{
                        change.messageID, sizeof(MIDIObjectAddRemoveNotification), change.parent,
                        change.parentType, change.object, change.objectType};
                    client->notifyProc(reinterpret_cast<const MIDINotification*>(&message), client->refCon);
                }
            });
        }
    }
}

void MIDIServer::persistLater()
{
    {
        std::lock_guard<std::mutex> lock(setupMutex_);
        dirty_ = true;
    }
    // In stopAll the watcher is already gone when the last save merges file changes. The flag
    // alone is enough then, as saveIfDirty reads it next.
    if (watcher_ != nullptr)
        watcher_->requestSave();
}

void MIDIServer::saveIfDirty()
{
    // The setup tool may have rewritten the file since the last look: take its
    // changes in first, so that this write does not undo them.
    setupFileChanged();
    std::string text;
    {
        std::lock_guard<std::mutex> lock(setupMutex_);
        if (!dirty_ || saveBlocked_)
            return;
        // Cleared before the write, which runs without the lock: a change made meanwhile sets it
        // again and is not lost.
        dirty_ = false;
        text = SerializeSetup(model_);
        // Merging a changed file also sets dirty_. If the merged model serializes to the very text
        // just read, nothing needs writing.
        if (text == lastWrittenSetup_)
            return;
    }
    const std::string error = WriteFileAtomically(SetupFilePath(), text);
    std::lock_guard<std::mutex> lock(setupMutex_);
    if (error.empty()) {
        lastWrittenSetup_ = text;
    } else {
        dirty_ = true;
        g_warning("The MIDI setup cannot be saved: %s", error.c_str());
    }
}

void MIDIServer::saveNowForTesting()
{
    saveIfDirty();
}

std::string MIDIServer::lastLoadError() const
{
    std::lock_guard<std::mutex> lock(setupMutex_);
    return lastLoadError_;
}

std::string MIDIServer::takeLoadProblem()
{
    std::lock_guard<std::mutex> lock(setupMutex_);
    if (loadProblemTaken_)
        return std::string();
    loadProblemTaken_ = true;
    return lastLoadError_;
}

// Merges a file that someone else has written into the running setup. Comparing with
// lastWrittenSetup_ keeps the server's own saves from being merged back. A file that is missing or
// does not parse leaves the model as it is.
void MIDIServer::setupFileChanged()
{
    std::string text;
    if (!ReadWholeFile(SetupFilePath(), text))
        return;
    {
        std::lock_guard<std::mutex> lock(setupMutex_);
        if (text == lastWrittenSetup_)
            return;
    }
    SetupModel file;
    const std::string error = ParseSetup(text, file);
    if (!error.empty()) {
        g_warning("The changed MIDI setup file is ignored: %s", error.c_str());
        return;
    }
    std::vector<SetupChange> changes;
    {
        std::lock_guard<std::mutex> lock(setupMutex_);
        lastWrittenSetup_ = text;
        MergeToolSetup(model_, file);
        changes = model_.takeChanges();
        refreshLiveSourcesLocked();
    }
    notify(std::move(changes));
}

// ---------------------------------------------------------------------------
// Drivers

OSStatus MIDIServer::registerDriver(const std::string& identity, MIDIDriverRef driver)
{
    if (identity.empty() || driver == nullptr)
        return kMIDINotPermitted;
    std::shared_ptr<DriverRecord> record = PrepareDriver(identity, driver);
    {
        // The record is entered before RunDriver, because createDeviceList finds the driver's
        // identity through drivers_. RunDriver is then called without the lock, which both
        // callbacks take.
        std::lock_guard<std::mutex> lock(setupMutex_);
        if (!drivers_.emplace(identity, record).second)
            return kMIDIIDNotUnique;
        refreshLiveSourcesLocked();
    }
    RunDriver(
        *record, [this, driver] { return createDeviceList(driver); },
        [this, identity] { enableConnectedSources(identity); });
    return noErr;
}

// First sets halting under the lock, so a second call gets kMIDIObjectNotFound and the driver's
// sources are refused. The driver is then halted without the lock, as it may still call the API.
// Its record stays in drivers_ until the end, so identityOf still answers and the identity cannot
// be registered again meanwhile.
OSStatus MIDIServer::unregisterDriver(const std::string& identity)
{
    std::shared_ptr<DriverRecord> record;
    {
        std::lock_guard<std::mutex> lock(setupMutex_);
        auto found = drivers_.find(identity);
        if (found == drivers_.end() || found->second->halting)
            return kMIDIObjectNotFound;
        record = found->second;
        record->halting = true;
        refreshLiveSourcesLocked();
    }
    HaltDriver(*record);
    return change([&](SetupModel& model) {
        drivers_.erase(identity);
        for (MIDIObjectRef device : model.devices()) {
            if (model.find(device)->driverOwner == identity)
                model.setProperty(device, "offline", int32_t{1});
        }
        return noErr;
    });
}

std::string MIDIServer::identityOf(MIDIDriverRef driver) const
{
    std::lock_guard<std::mutex> lock(setupMutex_);
    for (const auto& [identity, record] : drivers_) {
        if (record->driver == driver && driver != nullptr)
            return identity;
    }
    return std::string();
}

// Stores a snapshot of the devices the driver owns, kept until disposeDeviceList. An unknown
// driver still gets a valid, empty list. identityOf locks setupMutex_ itself, so it has to finish
// before the lock is taken here.
MIDIDeviceListRef MIDIServer::createDeviceList(MIDIDriverRef driver)
{
    const std::string identity = identityOf(driver);
    std::lock_guard<std::mutex> lock(setupMutex_);
    std::vector<MIDIDeviceRef> devices;
    if (!identity.empty()) {
        for (MIDIObjectRef device : model_.devices()) {
            if (model_.find(device)->driverOwner == identity)
                devices.push_back(device);
        }
    }
    const MIDIDeviceListRef list = newServerRef();
    deviceLists_.emplace(list, std::move(devices));
    return list;
}

std::vector<MIDIDeviceRef> MIDIServer::deviceList(MIDIDeviceListRef list) const
{
    std::lock_guard<std::mutex> lock(setupMutex_);
    auto found = deviceLists_.find(list);
    return found != deviceLists_.end() ? found->second : std::vector<MIDIDeviceRef>();
}

OSStatus MIDIServer::disposeDeviceList(MIDIDeviceListRef list)
{
    std::lock_guard<std::mutex> lock(setupMutex_);
    return deviceLists_.erase(list) != 0 ? noErr : kMIDIObjectNotFound;
}

} // namespace MIDIServices
