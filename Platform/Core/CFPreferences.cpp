#include "CFPreferences.h"
#include "XmlLibrary.h"

#include "CFBundle.h"
#include "CFDictionary.h"
#include "CFNumber.h"
#include "CFStringUnits.h"
#include "ConfigurationFolder.h"
#include "FileManager.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlstring.h>

#include <charconv>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

const CFStringRef kCFPreferencesCurrentApplication = CFSTR("kCFPreferencesCurrentApplication");

namespace {

// Far beyond any real preferences file; a bigger file is treated as corrupt
// rather than read into memory.
constexpr std::streamsize kMaxFileBytes = 16 * 1024 * 1024;

constexpr const char* kRootElement = "preferences";
constexpr const char* kDictionaryElement = "dictionary";
constexpr const char* kNumberElement = "number";
constexpr const char* kStringElement = "string";
constexpr const char* kKeyAttribute = "key";

using Values = std::map<std::u16string, CFHolder<CFTypeRef>>;

struct Application {
    bool loaded = false;
    Values values;
    // Changes not yet written; a null value removes its key.
    Values pending;
};

std::mutex& StoreMutex()
{
    static std::mutex sMutex;
    return sMutex;
}

std::map<std::string, Application>& Applications()
{
    static std::map<std::string, Application> sApplications;
    return sApplications;
}

CFStringRef StringFromUnits(const std::u16string& units)
{
    return CFStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar*>(units.data()),
                                        static_cast<CFIndex>(units.size()));
}

const char* AsChars(const xmlChar* text)
{
    return reinterpret_cast<const char*>(text);
}

const xmlChar* AsXML(const char* text)
{
    return reinterpret_cast<const xmlChar*>(text);
}

std::vector<std::pair<CFStringRef, CFTypeRef>> EntriesOf(CFDictionaryRef dictionary)
{
    const auto count = static_cast<size_t>(CFDictionaryGetCount(dictionary));
    std::vector<const void*> keys(count);
    std::vector<const void*> values(count);
    CFDictionaryGetKeysAndValues(dictionary, keys.data(), values.data());
    std::vector<std::pair<CFStringRef, CFTypeRef>> entries;
    for (size_t i = 0; i < count; ++i)
        entries.emplace_back(static_cast<CFStringRef>(keys[i]), static_cast<CFTypeRef>(values[i]));
    return entries;
}

bool HasName(const xmlNode* node, const char* name)
{
    return node->type == XML_ELEMENT_NODE && xmlStrEqual(node->name, AsXML(name)) != 0;
}

bool IsBlank(const std::string& text)
{
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

// Comments and the blanks that indent entries carry nothing.
bool IsIgnorable(const xmlNode* node)
{
    return node->type == XML_COMMENT_NODE ||
           (node->type == XML_TEXT_NODE && (node->content == nullptr || IsBlank(AsChars(node->content))));
}

// The text of an element that holds nothing but text; false for anything else
// (child elements, entity references).
bool ElementText(const xmlNode* node, std::string& out)
{
    out.clear();
    for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
        if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
            if (child->content != nullptr)
                out += AsChars(child->content);
        } else if (child->type != XML_COMMENT_NODE) {
            return false;
        }
    }
    return true;
}

CFTypeRef ParseNumber(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    const size_t last = text.find_last_not_of(" \t\r\n");
    if (first == std::string::npos)
        return nullptr;
    const char* begin = text.data() + first;
    const char* end = text.data() + last + 1;
    int64_t integer = 0;
    auto [integerEnd, integerError] = std::from_chars(begin, end, integer);
    if (integerError == std::errc() && integerEnd == end) {
        if (integer >= std::numeric_limits<int32_t>::min() && integer <= std::numeric_limits<int32_t>::max()) {
            const auto small = static_cast<int32_t>(integer);
            return CFNumberCreate(nullptr, kCFNumberSInt32Type, &small);
        }
        return CFNumberCreate(nullptr, kCFNumberSInt64Type, &integer);
    }
    double real = 0.0;
    auto [realEnd, realError] = std::from_chars(begin, end, real);
    if (realError == std::errc() && realEnd == end)
        return CFNumberCreate(nullptr, kCFNumberFloat64Type, &real);
    return nullptr;
}

bool ReadKey(const xmlNode* node, std::u16string& key)
{
    xmlChar* text = xmlGetProp(node, AsXML(kKeyAttribute));
    if (text == nullptr)
        return false;
    CFHolder<CFStringRef> string(CFStringCreateWithCString(nullptr, AsChars(text), kCFStringEncodingUTF8));
    xmlFree(text);
    if (!string)
        return false;
    key = CFStringCopyUnits(string);
    return true;
}

CFTypeRef ParseValue(const xmlNode* node);

// Every entry of a dictionary must be well-formed, or the whole dictionary is dropped.
CFTypeRef ParseDictionary(const xmlNode* node)
{
    CFHolder<CFMutableDictionaryRef> dictionary(CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                                          &kCFTypeDictionaryValueCallBacks));
    for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
        if (IsIgnorable(child))
            continue;
        std::u16string key;
        if (child->type != XML_ELEMENT_NODE || !ReadKey(child, key))
            return nullptr;
        CFHolder<CFTypeRef> value(ParseValue(child));
        if (!value)
            return nullptr;
        CFHolder<CFStringRef> keyString(StringFromUnits(key));
        CFDictionarySetValue(dictionary, keyString.get(), value.get());
    }
    return dictionary.release();
}

CFTypeRef ParseValue(const xmlNode* node)
{
    if (HasName(node, kDictionaryElement))
        return ParseDictionary(node);
    std::string text;
    if (!ElementText(node, text))
        return nullptr;
    if (HasName(node, kNumberElement))
        return ParseNumber(text);
    if (HasName(node, kStringElement))
        return CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
    return nullptr;
}

enum class LoadResult { kMissing, kLoaded, kCorrupt };

// Reads the values of a document into out; kCorrupt when anything had to be dropped.
LoadResult ParseDocument(const std::string& bytes, Values& out)
{
    XmlLibraryInitialize();
    xmlDoc* document = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, "UTF-8",
                                     XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (document == nullptr)
        return LoadResult::kCorrupt;
    LoadResult result = LoadResult::kLoaded;
    const xmlNode* root = xmlDocGetRootElement(document);
    // Our files never carry a document type; one that does was not written by us.
    if (root == nullptr || !HasName(root, kRootElement) || document->intSubset != nullptr) {
        xmlFreeDoc(document);
        return LoadResult::kCorrupt;
    }
    for (const xmlNode* child = root->children; child != nullptr; child = child->next) {
        if (IsIgnorable(child))
            continue;
        std::u16string key;
        CFHolder<CFTypeRef> value(child->type == XML_ELEMENT_NODE && ReadKey(child, key) ? ParseValue(child)
                                                                                            : nullptr);
        if (!value) {
            result = LoadResult::kCorrupt;
            continue;
        }
        out[key] = std::move(value);
    }
    xmlFreeDoc(document);
    return result;
}

LoadResult LoadFile(const std::string& path, Values& out)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return LoadResult::kMissing;
    std::string bytes;
    char buffer[64 * 1024];
    while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
        bytes.append(buffer, static_cast<size_t>(file.gcount()));
        if (static_cast<std::streamsize>(bytes.size()) > kMaxFileBytes)
            return LoadResult::kCorrupt;
    }
    if (file.bad())
        return LoadResult::kMissing;
    return ParseDocument(bytes, out);
}

// Loads the file; a file from which anything had to be dropped is first kept aside
// under another name, so that the next write cannot destroy what it held.
// keptInPlace tells that such a file could not be moved and must not be written over.
Values ReadValues(const std::string& path, bool& keptInPlace)
{
    Values values;
    std::string asidePath;
    keptInPlace = LoadFile(path, values) == LoadResult::kCorrupt && FSKeepFileAside(path, asidePath) != 0;
    return values;
}

std::string NumberText(CFNumberRef number)
{
    char buffer[64];
    std::to_chars_result result{};
    if (CFNumberIsFloatType(number)) {
        double value = 0.0;
        CFNumberGetValue(number, kCFNumberFloat64Type, &value);
        result = std::to_chars(buffer, buffer + sizeof buffer, value);
    } else {
        int64_t value = 0;
        CFNumberGetValue(number, kCFNumberSInt64Type, &value);
        result = std::to_chars(buffer, buffer + sizeof buffer, value);
    }
    return std::string(buffer, result.ptr);
}

void WriteValue(xmlNode* parent, const std::string& key, CFTypeRef value)
{
    if (!XmlIsDocumentText(key))
        return;
    xmlNode* node = nullptr;
    const CFTypeID type = CFGetTypeID(value);
    if (type == kCFDictionaryTypeID) {
        node = xmlNewChild(parent, nullptr, AsXML(kDictionaryElement), nullptr);
        for (const auto& [entryKey, entryValue] : EntriesOf(reinterpret_cast<CFDictionaryRef>(value)))
            WriteValue(node, CFStringToUTF8(entryKey), entryValue);
    } else if (type == kCFNumberTypeID) {
        const std::string text = NumberText(reinterpret_cast<CFNumberRef>(value));
        node = xmlNewTextChild(parent, nullptr, AsXML(kNumberElement), AsXML(text.c_str()));
    } else if (type == kCFStringTypeID) {
        const std::string text = CFStringToUTF8(reinterpret_cast<CFStringRef>(value));
        if (!XmlIsDocumentText(text))
            return;
        node = xmlNewTextChild(parent, nullptr, AsXML(kStringElement), AsXML(text.c_str()));
    }
    if (node != nullptr)
        xmlNewProp(node, AsXML(kKeyAttribute), AsXML(key.c_str()));
}

bool WriteValues(const std::string& path, const Values& values)
{
    XmlLibraryInitialize();
    xmlDoc* document = xmlNewDoc(AsXML("1.0"));
    xmlNode* root = xmlNewNode(nullptr, AsXML(kRootElement));
    xmlDocSetRootElement(document, root);
    for (const auto& [key, value] : values) {
        CFHolder<CFStringRef> keyString(StringFromUnits(key));
        WriteValue(root, CFStringToUTF8(keyString), value.get());
    }
    xmlChar* text = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(document, &text, &size, "UTF-8", 1);
    xmlFreeDoc(document);
    if (text == nullptr)
        return false;
    const std::string bytes(AsChars(text), static_cast<size_t>(size));
    xmlFree(text);
    return FSWriteFileAtomically(path, bytes) == 0;
}

CFTypeRef DeepCopy(CFTypeRef value)
{
    const CFTypeID type = CFGetTypeID(value);
    if (type == kCFNumberTypeID || type == kCFStringTypeID)
        return CFRetain(value);
    if (type != kCFDictionaryTypeID)
        return nullptr;
    CFMutableDictionaryRef copy =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    for (const auto& [key, element] : EntriesOf(reinterpret_cast<CFDictionaryRef>(value))) {
        CFHolder<CFTypeRef> elementCopy(DeepCopy(element));
        if (elementCopy)
            CFDictionarySetValue(copy, key, elementCopy.get());
    }
    return reinterpret_cast<CFTypeRef>(copy);
}

// The file of the application, or empty when the identifier cannot name a file
// or there is no configuration folder.
std::string FilePath(CFStringRef applicationID)
{
    if (applicationID == nullptr)
        return std::string();
    CFStringRef identifier = CFStringEqual(applicationID, kCFPreferencesCurrentApplication)
                                 ? CFBundleGetIdentifier(CFBundleGetMainBundle())
                                 : applicationID;
    std::string name;
    if (!FSNameToUTF8(identifier, name))
        return std::string();
    const std::string folder = CopyConfigurationFolderPath();
    return folder.empty() ? std::string() : folder + "/" + name + ".xml";
}

// Called with the store's lock held.
Application* ApplicationFor(const std::string& path)
{
    if (path.empty())
        return nullptr;
    Application& application = Applications()[path];
    if (!application.loaded) {
        bool keptInPlace = false;
        application.values = ReadValues(path, keptInPlace);
        application.loaded = true;
    }
    return &application;
}

} // namespace

CFPropertyListRef CFPreferencesCopyAppValue(CFStringRef key, CFStringRef applicationID)
{
    if (key == nullptr)
        return nullptr;
    const std::string path = FilePath(applicationID);
    std::lock_guard<std::mutex> lock(StoreMutex());
    Application* application = ApplicationFor(path);
    if (application == nullptr)
        return nullptr;
    const std::u16string units = CFStringCopyUnits(key);
    const auto pending = application->pending.find(units);
    if (pending != application->pending.end())
        return CFRetain(pending->second.get());
    const auto found = application->values.find(units);
    return found != application->values.end() ? CFRetain(found->second.get()) : nullptr;
}

void CFPreferencesSetAppValue(CFStringRef key, CFPropertyListRef value, CFStringRef applicationID)
{
    if (key == nullptr)
        return;
    CFHolder<CFTypeRef> copy(DeepCopy(value));
    if (value != nullptr && !copy)
        return;
    const std::string path = FilePath(applicationID);
    std::lock_guard<std::mutex> lock(StoreMutex());
    Application* application = ApplicationFor(path);
    if (application != nullptr)
        application->pending[CFStringCopyUnits(key)] = std::move(copy);
}

Boolean CFPreferencesAppSynchronize(CFStringRef applicationID)
{
    const std::string path = FilePath(applicationID);
    std::lock_guard<std::mutex> lock(StoreMutex());
    Application* application = ApplicationFor(path);
    if (application == nullptr)
        return false;
    bool keptInPlace = false;
    Values merged = ReadValues(path, keptInPlace);
    for (const auto& [key, value] : application->pending) {
        if (value)
            merged[key] = CFHolder<CFTypeRef>(CFRetain(value.get()));
        else
            merged.erase(key);
    }
    // On failure the changes stay pending, and reads keep answering them.
    if (!application->pending.empty() && (keptInPlace || !WriteValues(path, merged)))
        return false;
    application->pending.clear();
    application->values = std::move(merged);
    return true;
}
