/*
 * Checks which alert an error leads to, by reading the dialog backend's record of shown alerts
 * after each report. Errors with a code take their text from the code, other exceptions take a
 * fixed text from the place that reports them, and a device passed along decides the parent window
 * through a lookup the application installs. The record and the lookup are shared by the process,
 * so tests reset the first around themselves and remove the second after use.
 */
#include "ErrorDisplay.h"

#include "DialogTesting.h"
#include "ViewWindowMacCarbon.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Velmo::ErrorReporter;

class ErrorDisplayTest : public ::testing::Test {
protected:
    // Cleared before and after, so alerts left by other tests are not counted here and none of
    // these are left to them.
    void SetUp() override { plat::ResetDialogsForTesting(); }
    void TearDown() override { plat::ResetDialogsForTesting(); }

    // The one alert shown so far, checked to be the error form.
    static std::string ShownErrorText()
    {
        const auto& alerts = plat::ShownAlerts();
        EXPECT_EQ(alerts.size(), 1u);
        // A failed EXPECT does not leave the function, and front() needs an element. The empty
        // text also makes the caller's comparison fail.
        if (alerts.size() != 1) {
            return {};
        }
        const plat::ShownAlert& alert = alerts.front();
        EXPECT_EQ(alert.headline, "Tempolaris Error");
        EXPECT_EQ(alert.type, kAlertCautionAlert);
        EXPECT_EQ(alert.buttons.size(), 1u);
        return alert.explanation;
    }
};

TEST_F(ErrorDisplayTest, EveryCodeButZeroShowsItsTextUnderTheErrorCaption)
{
    // 1000 and -1 are there for values far from the small codes. The expected text comes from
    // TextForCode, so this test checks the way to the alert, and the next one the wording.
    const int codes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 1000, -1};
    for (int code : codes) {
        SCOPED_TRACE(code);
        // ShownErrorText accepts exactly one alert, so each code needs an empty record.
        plat::ResetDialogsForTesting();
        Velmo::HandleError(TempolarisError(code));
        EXPECT_EQ(ShownErrorText(), TempolarisError::TextForCode(code));
    }
}

TEST_F(ErrorDisplayTest, CodeSixShowsTheDeviceCouldNotBeOpened)
{
    Velmo::HandleError(TempolarisError(6));
    EXPECT_EQ(ShownErrorText(), "The Device could not be opened.");
}

TEST_F(ErrorDisplayTest, CodeZeroShowsNothing)
{
    Velmo::HandleError(TempolarisError(0));
    EXPECT_TRUE(plat::ShownAlerts().empty());
}

TEST_F(ErrorDisplayTest, EachReporterShowsItsFixedTextForOtherExceptions)
{
    struct Case {
        ErrorReporter reporter;
        const char* text;
    };
    const Case cases[] = {
        {ErrorReporter::kRackMediatorReceivedMessage, "A communications error occurred"},
        {ErrorReporter::kSyncBoxMediatorReceivedMessage, "A communications error occurred"},
        {ErrorReporter::kInterfaceListDeviceScan, "The operation specified was unsuccessful."},
        {ErrorReporter::kApplicationLaunch, "The Device could not be opened."},
        {ErrorReporter::kDeviceWindowSetUp, "The Device could not be opened."},
        {ErrorReporter::kDeviceWindowConfigurationFile, "An error occured while performing file I/O."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        plat::ResetDialogsForTesting();
        Velmo::ReportOtherException(c.reporter);
        EXPECT_EQ(ShownErrorText(), c.text);
    }
}

// A window cannot be created without a client; this one ignores its events.
class NoEvents final : public Velmo::Window::WindowEventClient {
public:
    void WindowClosedNotification(Velmo::Window*) override {}
    void DoTextInput(const UString&, uint32_t, unsigned char) override {}
    void WindowActivationChanged(Velmo::Window*, bool) override {}
};

TEST_F(ErrorDisplayTest, AReportAboutADeviceBelongsToTheWindowTheApplicationNamesForIt)
{
    NoEvents client;
    Velmo::Window* window = Velmo::Window::Create(client, UString("Device", UString::kASCII), 300, 200, 0);
    ASSERT_NE(window, nullptr);
    // Only compared: the display never reaches into the port.
    const auto* device = reinterpret_cast<const MidiPort*>(&client);
    Velmo::SetDeviceWindowLookup([&](const MidiPort* asked) { return asked == device ? window : nullptr; });

    Velmo::HandleError(TempolarisError(9), device);
    Velmo::ReportOtherException(ErrorReporter::kRackMediatorReceivedMessage, device);
    Velmo::ShowDeviceMessage(UString("Can not load", UString::kASCII), UString("File Incompatible", UString::kASCII),
                             48, device);
    // The lookup is still installed here but no device is given; two lines on, a device is given
    // but the lookup is gone. The pair covers both ways to end without a parent.
    Velmo::HandleError(TempolarisError(3));
    // Removed before the window is destroyed, because the lambda refers to locals of this test.
    Velmo::SetDeviceWindowLookup(nullptr);
    Velmo::HandleError(TempolarisError(3), device);

    const auto& alerts = plat::ShownAlerts();
    ASSERT_EQ(alerts.size(), 5u);
    // The first three alerts are the three reports that named the device, each made through a
    // different function.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(alerts[i].parent, window->GetPlatformWindow()) << i;
    EXPECT_EQ(alerts[2].headline, "File Incompatible");
    EXPECT_EQ(alerts[3].parent, nullptr) << "no device: the box belongs to no window (none is active)";
    EXPECT_EQ(alerts[4].parent, nullptr) << "without the application's lookup";
    Velmo::Window::DestroyWindow(window);
}

} // namespace
