#include "OSTextEditMac.h"

#include "CarbonKeyboard.h"
#include "Gc.h"
#include "Log.h"
#include "OSTextEditCore.h"
#include "Scrap.h"
#include "ThreadUtilsMac.h"
#include "ViewInput.h"
#include "WindowSurface.h"

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace Velmo {

namespace {

enum EditCommand : uint16_t {
    kEditGroup = 1,
    kCutCommand = 3,
    kCopyCommand = 4,
    kPasteCommand = 5,
    kSelectAllCommand = 7,
};

// The units of the last copy, kept for the run.
std::vector<uint16_t> gScrapUTF16str;

// The scrap's text: Unicode text when there is some, else its plain text, a
// byte per character. Empty when it holds neither.
UString ReadScrapText()
{
    ScrapRef scrap = nullptr;
    if (GetCurrentScrap(&scrap) != noErr)
        return UString();
    int32_t size = 0;
    if (GetScrapFlavorSize(scrap, kScrapFlavorTypeUnicode, &size) == noErr && size >= 2) {
        std::vector<uint16_t> units(static_cast<size_t>(size) / 2);
        int32_t got = static_cast<int32_t>(units.size() * 2);
        if (GetScrapFlavorData(scrap, kScrapFlavorTypeUnicode, &got, units.data()) == noErr && got >= 2)
            return UString(units.data(), static_cast<UString::size_type>(got / 2));
    }
    if (GetScrapFlavorSize(scrap, kScrapFlavorTypeText, &size) == noErr && size > 0) {
        std::vector<unsigned char> bytes(static_cast<size_t>(size));
        int32_t got = size;
        if (GetScrapFlavorData(scrap, kScrapFlavorTypeText, &got, bytes.data()) == noErr && got > 0)
            return UString(bytes.data(), static_cast<UString::size_type>(got), UString::kASCII);
    }
    return UString();
}

class OSTextEditImpl : public OSTextEdit, private Timer, private OSTextEditCore::Listener {
public:
    OSTextEditImpl(OSTextEditViewClient* client, bool answersEditCommands);
    ~OSTextEditImpl() override;

    bool SupportsFeature(ViewFeature feature) override;
    void DoDraw(DrawingContext& dc) override;
    bool DoTextInput(const UString& text, uint32_t modifiers, unsigned char charCode) override;
    void DoClick(const Point& p, uint32_t modifiers, bool doubleClick) override;
    void DoTrack(const Point& p, uint32_t modifiers) override;
    void DoKeyFocusStateChanged(bool hasFocus) override;

    void SetText(UString const& text) override { fCore.SetText(text); }
    UString GetText() override { return fCore.GetText(); }
    void InsertText(UString const& text) override { fCore.InsertText(text); }
    void Activate() override;
    void Deactivate() override;
    void Cut() override;
    void Copy() override;
    void Paste() override;
    void Delete() override { fCore.Delete(); }
    void SetAlignment(TextAlignment alignment) override;
    void SetFont(FontID font, unsigned long size) override { fCore.SetFont(FontNameFromFontID(font), size); }
    void SetBackgroundColor(RGBAColor const& color) override { fBackground = color; }
    void SetDefaultForegroundColor(RGBAColor const& color) override { fForeground = color; }
    bool HasSelection() override { return fCore.HasSelection(); }
    void SelectAll() override { fCore.SelectAll(); }
    void SetSelection(unsigned long a, unsigned long b) override { fCore.SetSelection(a, b); }
    void GetSelection(unsigned long& from, unsigned long& to) override { fCore.GetSelection(from, to); }
    long Width() override;
    long Height() override;
    long LineHeight() override;

    // Thread: main, from the event loop: one phase of the caret's blinking.
    void DoTimerCallback() override;

private:
    // The command chain as it stood before this field made itself its head.
    struct ChainRecord {
        RequestHandler* previousHead;
        RequestHandler* successor;
    };

    void LayoutInvalidated() override { Inval(); }
    void SelectionChanged(bool isCaret) override { EnableCaretBlink(isCaret); }

    bool RecalcLayout() { return fCore.RecalcLayout(GetDimensions().width); }
    void EnableCaretBlink(bool on);
    void UndoChainRecord();
    // The input method's offset-to-position request, on the user-focus target.
    static OSStatus TextInputCallback(EventRef event, void* userData);
    OSStatus AnswerTextOffsetPosition(EventRef event);

    OSTextEditCore fCore;
    RGBAColor fBackground = kRGBWhite;
    RGBAColor fForeground = kRGBBlack;
    Point fLastMouse;
    std::optional<ChainRecord> fChainRecord;
    // Installed only while active.
    EventHandlerRef fTextInputHandler = nullptr;
    // Expires with the field; lets a call that ran the event loop see whether
    // the field survived it.
    std::shared_ptr<int> fLifetime = std::make_shared<int>(0);
    bool fCaretVisible = true;
    bool fActive = false;
};

OSTextEditImpl::OSTextEditImpl(OSTextEditViewClient* client, bool answersEditCommands)
    : OSTextEdit(client, answersEditCommands), fCore(*this)
{
    SetInterval(plat::CaretBlinkSeconds());
}

OSTextEditImpl::~OSTextEditImpl()
{
    Deactivate();
    UndoChainRecord();
}

bool OSTextEditImpl::SupportsFeature(ViewFeature feature)
{
    return feature == kFeatureClicks || feature == kFeatureKeyFocus || feature == kFeatureTransparent;
}

void OSTextEditImpl::SetAlignment(TextAlignment alignment)
{
    fCore.SetFlush(alignment == kTextAlignCenter ? 0.5f : alignment == kTextAlignEnd ? 1.0f : 0.0f);
}

long OSTextEditImpl::Width()
{
    return RecalcLayout() ? static_cast<long>(std::ceil(fCore.TextWidth())) : 0;
}

long OSTextEditImpl::LineHeight()
{
    return RecalcLayout() ? static_cast<long>(std::ceil(fCore.TextAscent() + fCore.TextDescent())) : 0;
}

long OSTextEditImpl::Height()
{
    if (!RecalcLayout())
        return 0;
    float height = 0;
    for (const OSTextEditCore::LineInfo& line : fCore.Lines())
        height += line.ascent + line.descent + line.leading;
    return static_cast<long>(std::ceil(height));
}

void OSTextEditImpl::DoDraw(DrawingContext& dc)
{
    if (!RecalcLayout()) {
        Log("OSTextLayout error drawing string");
        return;
    }
    dc.FillRect(GetLocalRect(), fBackground);
    plat::Gc* gc = dc.GetDrawEventContextInfo();
    if (!gc || fCore.Lines().empty())
        return;
    gc->SaveGState();
    fCore.Draw(*gc, fForeground, fActive, fCaretVisible);
    gc->RestoreGState();
}

void OSTextEditImpl::EnableCaretBlink(bool on)
{
    Stop();
    if (on && fActive) {
        fCaretVisible = true;
        Start();
    }
}

void OSTextEditImpl::DoTimerCallback()
{
    // A tick while the button is down (a click being tracked) does nothing.
    if (!fActive || fCore.HasSelection() || ViewInput::IsTracking())
        return;
    fCaretVisible = !fCaretVisible;
    Inval();
}

void OSTextEditImpl::UndoChainRecord()
{
    if (!fChainRecord)
        return;
    const ChainRecord record = *fChainRecord;
    fChainRecord.reset();
    // Only a live handler is put back, and the head only while this field still
    // holds it: another field may have taken the chain over meanwhile.
    ChainOfCommand& chain = ChainOfCommand::Instance();
    if (chain.GetGopher() == this)
        chain.SetGopher(RequestHandler::IsAlive(record.previousHead) ? record.previousHead : nullptr);
    SetSuccessor(RequestHandler::IsAlive(record.successor) ? record.successor : nullptr);
}

OSStatus OSTextEditImpl::TextInputCallback(EventRef event, void* userData)
{
    try {
        return static_cast<OSTextEditImpl*>(userData)->AnswerTextOffsetPosition(event);
    } catch (...) {
        return eventNotHandledErr;
    }
}

OSStatus OSTextEditImpl::AnswerTextOffsetPosition(EventRef event)
{
    if (!fActive)
        return eventNotHandledErr;
    // Whatever offset is asked for: the input method's windows go below the
    // field, and the field keeps one line. Throws for a field in no window.
    const Point corner = ViewToScreen(Point{0, GetDimensions().height});
    const HIPoint reply{std::round(corner.x), std::round(corner.y)};
    if (SetEventParameter(event, kEventParamTextInputReplyPoint, typeHIPoint, sizeof reply, &reply) != noErr)
        return eventNotHandledErr;
    return noErr;
}

void OSTextEditImpl::Activate()
{
    if (fActive || fTextInputHandler != nullptr)
        return;
    fActive = true;
    // Focus first: a field that was being edited ends its editing and gives
    // the command chain back before this one records it.
    EnableKeyFocus(true);
    if (fAnswersEditCommands) {
        UndoChainRecord();
        ChainOfCommand& chain = ChainOfCommand::Instance();
        fChainRecord = ChainRecord{chain.GetGopher(), GetSuccessor()};
        SetSuccessor(nullptr);
        chain.SetGopher(this);
    }
    static const EventTypeSpec kOffsetToPosition{kEventClassTextInput, kEventTextInputOffsetToPos};
    InstallEventHandler(GetUserFocusEventTarget(), &OSTextEditImpl::TextInputCallback, 1, &kOffsetToPosition, this,
                        &fTextInputHandler);
    fCore.InvalidateLayout();
    EnableCaretBlink(true);
    if (fClient)
        fClient->ActiveStateChanged(this, true);
}

void OSTextEditImpl::Deactivate()
{
    if (!fActive)
        return;
    EnableCaretBlink(false);
    UndoChainRecord();
    fActive = false;
    EnableKeyFocus(false);
    RemoveEventHandler(fTextInputHandler);
    fTextInputHandler = nullptr;
    fCore.InvalidateLayout();
    if (fClient)
        fClient->ActiveStateChanged(this, false);
}

void OSTextEditImpl::DoKeyFocusStateChanged(bool hasFocus)
{
    if (hasFocus)
        Activate();
    else
        Deactivate();
}

void OSTextEditImpl::DoClick(const Point& p, uint32_t, bool doubleClick)
{
    Activate();
    fLastMouse = p;
    if (!doubleClick)
        EnableCaretBlink(true);
    fCore.Click(p, doubleClick);
}

void OSTextEditImpl::DoTrack(const Point& p, uint32_t)
{
    if (!fActive || (p.x == fLastMouse.x && p.y == fLastMouse.y))
        return;
    fLastMouse = p;
    fCore.Track(p);
}

bool OSTextEditImpl::DoTextInput(const UString& text, uint32_t modifiers, unsigned char charCode)
{
    if (!fActive)
        return false;
    if (fClient && !fClient->FilterTextEditDoTextInput(this, text, modifiers, charCode))
        return true;
    if (charCode == kEscapeCharCode || charCode == kReturnCharCode || charCode == kEnterCharCode) {
        Deactivate();
        return true;
    }
    if (fCore.HandleSpecialKey(charCode, modifiers))
        return true;
    if (modifiers & (cmdKey | controlKey))
        return false;
    // Tab and the other control keys (page and function keys among them) go on
    // to the window: a control character never enters the text. Code 0 is a
    // character without a single-byte code, which is typed like any other.
    if (charCode != 0 && charCode < 32)
        return false;
    fCore.KeepCaretInView();
    fCore.InsertText(text);
    return true;
}

void OSTextEditImpl::Cut()
{
    if (!fCore.HasSelection())
        return;
    Copy();
    fCore.KeepCaretInView();
    fCore.InsertText(UString());
    if (fClient)
        fClient->FilterTextEditDoTextInput(this, UString(), 0, 0);
}

void OSTextEditImpl::Copy()
{
    if (!fCore.HasSelection())
        return;
    ClearCurrentScrap();
    const UString selected = fCore.SelectedText();
    gScrapUTF16str.assign(selected.begin(), selected.end());
    ScrapRef scrap = nullptr;
    if (GetCurrentScrap(&scrap) == noErr)
        PutScrapFlavor(scrap, kScrapFlavorTypeUnicode, kScrapFlavorMaskNone,
                       static_cast<int32_t>(gScrapUTF16str.size() * sizeof(uint16_t)), gScrapUTF16str.data());
}

void OSTextEditImpl::Paste()
{
    // Fetching another program's clipboard may run the event loop, and with it
    // whatever destroys this field.
    const std::weak_ptr<int> alive = fLifetime;
    const UString text = ReadScrapText();
    if (alive.expired() || text.empty())
        return;
    if (fClient && !fClient->FilterTextEditDoTextInput(this, text, 0, 0))
        return;
    fCore.KeepCaretInView();
    fCore.InsertText(text);
}

} // namespace

OSTextEdit::OSTextEdit(OSTextEditViewClient* client, bool answersEditCommands)
    : fClient(client), fAnswersEditCommands(answersEditCommands)
{
}

std::unique_ptr<OSTextEdit> OSTextEdit::Create(OSTextEditViewClient* client, bool answersEditCommands)
{
    return std::make_unique<OSTextEditImpl>(client, answersEditCommands);
}

bool OSTextEdit::CanHandle(CommandSpecifier const& spec)
{
    if (!fAnswersEditCommands || spec.group != kEditGroup)
        return false;
    return spec.command == kCutCommand || spec.command == kCopyCommand || spec.command == kPasteCommand ||
           spec.command == kSelectAllCommand;
}

bool OSTextEdit::HandleCommand(CommandSpecifier const& spec)
{
    if (!CanHandle(spec))
        return false;
    switch (spec.command) {
    case kCutCommand:
        Cut();
        break;
    case kCopyCommand:
        Copy();
        break;
    case kPasteCommand:
        Paste();
        break;
    default:
        SelectAll();
        break;
    }
    return true;
}

} // namespace Velmo
