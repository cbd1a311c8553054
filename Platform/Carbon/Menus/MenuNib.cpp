// The interface resource: named menu bars read from a small XML file of the
// application's resources, or the built-in standard bar when the file is absent.
// The file is outside input: it is read with a size limit, without network or
// entity expansion, and every attribute is checked before a menu is built.

#include "CFBundle.h"
#include "CFURL.h"
#include "MenuModel.h"
#include "XmlLibrary.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Far above any real menu bar; a larger file is refused unread.
constexpr std::streamsize kMaxInterfaceFileBytes = 1 << 20;

// Plain values without live menus, so a description can be built into a bar more than once. A key
// of 0 means none.
struct NibItem {
    std::string title;
    bool separator = false;
    MenuCommand command = 0;
    UInt16 key = 0;
};

struct NibMenu {
    MenuID id = 0;
    std::string title;
    std::vector<NibItem> items;
};

struct NibBar {
    std::string name;
    std::vector<NibMenu> menus;
};

} // namespace

// Owned by the caller between CreateNibReference and DisposeNibReference. The bars are searched by
// name.
struct OpaqueIBNibRef {
    std::vector<NibBar> bars;
};

namespace {

// Pass 0 as the key for an item without a command key; BuildMenu then sets none.
NibItem Item(const char* title, MenuCommand command, char key)
{
    NibItem item;
    item.title = title;
    item.command = command;
    item.key = static_cast<UInt16>(key);
    return item;
}

NibItem Separator()
{
    NibItem item;
    item.separator = true;
    return item;
}

// The standard bar: the application menu with Quit, then Edit as menu 128, so
// that menus the application inserts before 128 land between the two.
NibBar StandardMenuBar()
{
    NibMenu app;
    // IDs must differ within a bar, since menus are found and deleted by ID.
    app.id = 1;
    app.title = "Tempolaris";
    app.items = {Item("Quit", kHICommandQuit, 'Q')};
    NibMenu edit;
    edit.id = 128;
    edit.title = "Edit";
    edit.items = {Item("Undo", kHICommandUndo, 'Z'),        Item("Redo", kHICommandRedo, 0),
                  Separator(),                              Item("Cut", kHICommandCut, 'X'),
                  Item("Copy", kHICommandCopy, 'C'),        Item("Paste", kHICommandPaste, 'V'),
                  Item("Clear", kHICommandClear, 0),        Item("Select All", kHICommandSelectAll, 'A')};
    NibBar bar;
    bar.name = "MenuBar";
    bar.menus = {std::move(app), std::move(edit)};
    return bar;
}

// Lets unique_ptr free the document on each return path of ParseInterface.
struct XmlDocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

// Strings handed out by libxml2 have to go back through xmlFree, not delete.
struct XmlFree {
    void operator()(xmlChar* text) const { xmlFree(text); }
};

// A missing attribute gives nullopt, while an empty one gives an empty string; the callers treat
// the two differently.
std::optional<std::string> Attribute(xmlNode* node, const char* name)
{
    const std::unique_ptr<xmlChar, XmlFree> value(xmlGetProp(node, reinterpret_cast<const xmlChar*>(name)));
    if (!value) {
        return std::nullopt;
    }
    return std::string(reinterpret_cast<const char*>(value.get()));
}

bool IsElement(xmlNode* node, const char* name)
{
    // The type is tested first, as only an element's name is of interest here.
    return node->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// Text and comments between elements are allowed; anything else is not.
bool IsIgnorable(xmlNode* node)
{
    return node->type == XML_TEXT_NODE || node->type == XML_COMMENT_NODE;
}

// Packs four printable ASCII characters, first one highest: "quit" becomes 0x71756974. Any other
// length or byte is refused and outCommand is left alone.
bool ParseCommand(const std::string& text, MenuCommand* outCommand)
{
    if (text.size() != 4) {
        return false;
    }
    MenuCommand command = 0;
    for (const char character : text) {
        // Through unsigned char, so bytes from 0x80 up stay positive and fail the upper limit
        // instead of looking like negative numbers.
        const auto byte = static_cast<unsigned char>(character);
        if (byte < 0x20 || byte > 0x7E) {
            return false;
        }
        command = (command << 8) | byte;
    }
    *outCommand = command;
    return true;
}

bool ParseItem(xmlNode* node, NibItem* outItem)
{
    if (IsElement(node, "separator")) {
        *outItem = Separator();
        return true;
    }
    // An item must be empty: even white space between its tags is a child node and gets it
    // refused.
    if (!IsElement(node, "item") || node->children != nullptr) {
        return false;
    }
    const std::optional<std::string> title = Attribute(node, "title");
    if (!title) {
        return false;
    }
    NibItem item;
    item.title = *title;
    if (const std::optional<std::string> command = Attribute(node, "command")) {
        if (!ParseCommand(*command, &item.command)) {
            return false;
        }
    }
    if (const std::optional<std::string> key = Attribute(node, "key")) {
        // A key that is not exactly one byte becomes 0 and is refused below. Unlike in a command,
        // a space is no valid key; "Q" gives 0x51.
        const auto byte = key->size() == 1 ? static_cast<unsigned char>(key->front()) : 0;
        if (byte <= 0x20 || byte > 0x7E) {
            return false;
        }
        item.key = byte;
    }
    *outItem = std::move(item);
    return true;
}

bool ParseMenuID(const std::string& text, MenuID* outID)
{
    // At most five digits means at most 99999, so stol can neither throw nor overflow. Signs and
    // spaces are refused here; leading zeros pass, so "00128" is 128.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    const long value = std::stol(text);
    // 0 is kept out because InsertMenu reads it as "at the end" and GetMenuID answers it for a
    // dead menu.
    if (value < 1 || value > 32767) {
        return false;
    }
    *outID = static_cast<MenuID>(value);
    return true;
}

// May leave outMenu half filled when it fails, so the caller has to throw it away then.
bool ParseMenu(xmlNode* node, NibMenu* outMenu)
{
    const std::optional<std::string> id = Attribute(node, "id");
    const std::optional<std::string> title = Attribute(node, "title");
    // The attributes may be read before this check, since xmlGetProp answers null for a node that
    // is no element.
    if (!IsElement(node, "menu") || !id || !title || !ParseMenuID(*id, &outMenu->id)) {
        return false;
    }
    outMenu->title = *title;
    for (xmlNode* child = node->children; child != nullptr; child = child->next) {
        if (IsIgnorable(child)) {
            continue;
        }
        NibItem item;
        // The same limit as in AppendMenuItemTextWithCFString, so no item that parses is dropped
        // later when the menu is built.
        if (!ParseItem(child, &item) || outMenu->items.size() >= 0xFFFF) {
            return false;
        }
        outMenu->items.push_back(std::move(item));
    }
    return true;
}

bool ParseBar(xmlNode* node, NibBar* outBar)
{
    const std::optional<std::string> name = Attribute(node, "name");
    if (!IsElement(node, "menubar") || !name) {
        return false;
    }
    outBar->name = *name;
    for (xmlNode* child = node->children; child != nullptr; child = child->next) {
        if (IsIgnorable(child)) {
            continue;
        }
        NibMenu menu;
        if (!ParseMenu(child, &menu)) {
            return false;
        }
        // Lookups by ID stop at the first match, so a second menu with the same ID could not be
        // reached. Separate bars may reuse IDs, as only one is installed at a time.
        for (const NibMenu& earlier : outBar->menus) {
            if (earlier.id == menu.id) {
                return false;
            }
        }
        outBar->menus.push_back(std::move(menu));
    }
    return true;
}

// One wrong element refuses the whole file, so no partly read bar gets through. An interface
// element without bars is accepted and gives an empty list.
std::optional<std::vector<NibBar>> ParseInterface(const std::string& bytes)
{
    XmlLibraryInitialize();
    // The cast to int fits because ReadLimited caps the size. The options forbid network access
    // and silence the parser's own messages; a malformed document shows up as a null doc.
    const std::unique_ptr<xmlDoc, XmlDocFree> doc(
        xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    if (root == nullptr || !IsElement(root, "interface")) {
        return std::nullopt;
    }
    std::vector<NibBar> bars;
    for (xmlNode* child = root->children; child != nullptr; child = child->next) {
        if (IsIgnorable(child)) {
            continue;
        }
        NibBar bar;
        if (!ParseBar(child, &bar)) {
            return std::nullopt;
        }
        bars.push_back(std::move(bar));
    }
    return bars;
}

// The file's bytes, or nullopt when it cannot be read or is too large.
std::optional<std::string> ReadLimited(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::string bytes;
    // Room for one byte over the limit, which tells a file of exactly the limit from a larger one:
    // 1048576 bytes pass, 1048577 do not.
    bytes.resize(static_cast<size_t>(kMaxInterfaceFileBytes) + 1);
    file.read(bytes.data(), kMaxInterfaceFileBytes + 1);
    const std::streamsize read = file.gcount();
    // A shorter file ends the read with the end-of-file and fail bits set, which is normal here;
    // only bad() reports a real read error.
    if (read > kMaxInterfaceFileBytes || file.bad()) {
        return std::nullopt;
    }
    bytes.resize(static_cast<size_t>(read));
    return bytes;
}

// The holder is null when the bytes are not valid UTF-8, so callers need a fallback.
CFHolder<CFStringRef> UTF8String(const std::string& text)
{
    return CFHolder<CFStringRef>(CFStringCreateWithCString(kCFAllocatorDefault, text.c_str(), kCFStringEncodingUTF8));
}

// Places the menu at the end of the bar, so calling it in file order keeps that order.
OSStatus BuildMenu(const NibMenu& description)
{
    MenuRef menu = nullptr;
    CreateNewMenu(description.id, 0, &menu);
    const CFHolder<CFStringRef> title = UTF8String(description.title);
    if (title) {
        SetMenuTitleWithCFString(menu, title);
    }
    for (const NibItem& item : description.items) {
        MenuItemIndex index = 0;
        const CFHolder<CFStringRef> text = UTF8String(item.title);
        const MenuItemAttributes attributes = item.separator ? kMenuItemAttrSeparator : 0;
        // The index comes from the append itself and is used only if that succeeded. A title that
        // could not be converted becomes an empty text, so the item keeps its position and
        // command.
        if (AppendMenuItemTextWithCFString(menu, text ? text.get() : CFSTR(""), attributes, item.command, &index) ==
                noErr &&
            item.key != 0) {
            SetMenuItemCommandKey(menu, index, false, item.key);
        }
    }
    InsertMenu(menu, 0);
    // Gives up the creator's retain; from here the bar alone keeps the menu alive.
    return ReleaseMenu(menu);
}

} // namespace

// On success the caller owns the reference; on an error outNibRef is not written and the
// unique_ptr frees the unfinished object.
OSStatus CreateNibReference(CFStringRef nibName, IBNibRef* outNibRef)
{
    if (nibName == nullptr || outNibRef == nullptr) {
        return paramErr;
    }
    const CFHolder<CFURLRef> url(
        CFBundleCopyResourceURL(CFBundleGetMainBundle(), nibName, CFSTR("interface.xml"), nullptr));
    auto nib = std::make_unique<OpaqueIBNibRef>();
    if (!url) {
        const std::string name = CFStringToUTF8(nibName);
        // A refused name (a path, "..") is an error; an absent file the built-in bar.
        if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos) {
            return kIBCarbonRuntimeCantFindNibFile;
        }
        nib->bars.push_back(StandardMenuBar());
        *outNibRef = nib.release();
        return noErr;
    }
    const CFHolder<CFStringRef> path(CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle));
    const std::optional<std::string> bytes = ReadLimited(CFStringToUTF8(path));
    std::optional<std::vector<NibBar>> bars = bytes ? ParseInterface(*bytes) : std::nullopt;
    if (!bars) {
        // A file that exists but cannot be read or parsed is an error; the built-in bar does not
        // stand in for it.
        return kIBCarbonRuntimeCantFindNibFile;
    }
    nib->bars = std::move(*bars);
    *outNibRef = nib.release();
    return noErr;
}

// The present bar is replaced only once the name has been found, so an unknown name leaves it as
// it was. If several bars share the name, the first is used.
OSStatus SetMenuBarFromNib(IBNibRef nibRef, CFStringRef name)
{
    if (nibRef == nullptr || name == nullptr) {
        return paramErr;
    }
    const std::string wanted = CFStringToUTF8(name);
    for (const NibBar& bar : nibRef->bars) {
        if (bar.name != wanted) {
            continue;
        }
        // The front menu is the first match for its own ID, so each pass removes exactly that one
        // and the loop ends. Hierarchical menus stay.
        while (!plat::menus::BarMenus().empty()) {
            DeleteMenu(GetMenuID(plat::menus::BarMenus().front()));
        }
        for (const NibMenu& menu : bar.menus) {
            BuildMenu(menu);
        }
        plat::menus::WantApplicationWindow();
        return noErr;
    }
    return kIBCarbonRuntimeCantFindObject;
}

// The menus built from it hold their own copies of the texts, so the reference can be disposed of
// while the bar is in use. Null is allowed.
void DisposeNibReference(IBNibRef nibRef)
{
    delete nibRef;
}
