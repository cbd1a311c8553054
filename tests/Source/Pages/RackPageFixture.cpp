#include "RackPageFixture.h"

#include "MediatorRunLoop.h"

#include <chrono>
#include <thread>

namespace rack_pages {

namespace {

constexpr char kDriverName[] = "rack-page-units";

} // namespace

size_t UnitOfType(uint32_t type) { return type == 3 ? 0 : type == 5 ? 1 : 2; }

void RackPageTest::SetUp()
{
    PageInputTest::SetUp();
    hardware::HardwareDescription description = hardware::DefaultHardwareDescription();
    description.paced = false;
    attachment_ = new hardware::RackAttachment(description);
    ASSERT_EQ(MIDIServerRegisterDriver(kDriverName, attachment_->Reference()), noErr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (attachment_->device(attachment_->unitCount() - 1) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_NE(attachment_->device(attachment_->unitCount() - 1), 0u);

    manager_ = std::make_unique<QuietMgr>();
    bool opened = false;
    RunLaterOnMainLoop([&] {
        manager_->Open();
        opened = true;
    });
    ASSERT_TRUE(RunUntil([&] { return opened; }));
}

void RackPageTest::TearDown()
{
    if (root_ != nullptr) {
        listener_.CancelDepandancy(root_);
        root_->RemoveReference();
        root_ = nullptr;
    }
    manager_.reset();
    main_loop_pump::RunFor(0);
    if (attachment_ != nullptr) {
        MIDIServerUnregisterDriver(kDriverName);
        attachment_->Release();
    }
    PageInputTest::TearDown();
}

MidiInterfaceProvider* RackPageTest::OpenDevice(uint32_t type)
{
    unit_ = UnitOfType(type);
    for (uint32_t i = 0;; ++i) {
        MidiInterfaceProvider* root = manager_->GetInterfaceList()->GetNthMidiInterface(i);
        if (root == nullptr)
            return nullptr;
        if (root->GetDeviceInfo()->type != type)
            continue;
        root_ = root;
        root_->AddReference();
        listener_.DependUpon(root_);
        root_->GetMidiPort()->Open(manager_->GetMidiPortOpenParams());
        return root_;
    }
}

bool RackPageTest::Refresh()
{
    listener_.current = false;
    root_->Init();
    return RunUntil([&] { return listener_.current; });
}

void RackPageTest::WithUnit(const std::function<void(hardware::RackUnit&)>& action)
{
    attachment_->withUnit(unit_, action);
}

} // namespace rack_pages
