/*
 * Converts a set of keyed preference values to XML text and back. Reading parses the bytes into a
 * libxml tree, checks the root, then turns each child element into a Core Foundation object by way
 * of ParseValue, which recurses through ParseDictionary for nested dictionaries. Writing walks the
 * values with WriteValue, which recurses in the same way, and dumps the finished tree. The element
 * names and the key attribute are shared by both directions, so a change to them makes existing
 * files unreadable. Both entry points initialise the XML library before they touch it.
 */
#include "PreferencesFile.h"
#include "XmlLibrary.h"

#include "CFDictionary.h"
#include "CFNumber.h"
#include "CFString.h"
#include "CFStringUnits.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlstring.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>

// The references returned are borrowed from the dictionary and not retained, so it must outlive
// them and stay unchanged meanwhile. Keys are cast without a check: the dictionary must be keyed
// by strings.
std::vector<std::pair<CFStringRef, CFTypeRef>> PreferenceEntries(CFDictionaryRef dictionary)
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

namespace {

constexpr const char* kRootElement = "preferences";
constexpr const char* kDictionaryElement = "dictionary";
constexpr const char* kNumberElement = "number";
constexpr const char* kStringElement = "string";
constexpr const char* kKeyAttribute = "key";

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

bool HasName(const xmlNode* node, const char* name)
{
    return node->type == XML_ELEMENT_NODE && xmlStrEqual(node->name, AsXML(name)) != 0;
}

// Empty text counts as blank, since the search then finds nothing either.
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
        // Pieces split by a comment or a CDATA section are joined, so "a", a comment and "b" read
        // as "ab".
        if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
            if (child->content != nullptr)
                out += AsChars(child->content);
        } else if (child->type != XML_COMMENT_NODE) {
            // The text gathered so far stays in out, so callers must not use it after a false
            // result.
            return false;
        }
    }
    return true;
}

// Tries an integer first and a double second, and each must consume the whole trimmed text. "12"
// becomes a 32-bit number, "3000000000" a 64-bit one, and "2.0" a double because the integer parse
// stops at the point. An integer too large for 64 bits also ends up as a double. "12x" and blank
// text give null.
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
    // xmlGetProp returned a copy that belongs to this function; it is freed before the test so
    // that both outcomes release it.
    xmlFree(text);
    if (!string)
        return false;
    key = CFStringCopyUnits(string);
    return true;
}

// Declared ahead because dictionaries and values parse each other.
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
        // The dictionary retains the key and value through its type callbacks, so both holders may
        // drop their references at the end of the pass. A repeated key replaces the earlier entry.
        CFDictionarySetValue(dictionary, keyString.get(), value.get());
    }
    // Hands the reference to the caller; on the early returns the holder releases the partly
    // filled dictionary instead.
    return dictionary.release();
}

// Returns a reference the caller owns, or null for an unknown element or malformed content.
// Dictionaries are dispatched first because ElementText refuses child elements.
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

std::string NumberText(CFNumberRef number)
{
    // Ample room: the shortest form of a double takes at most 24 characters and a 64-bit integer
    // at most 20.
    char buffer[64];
    std::to_chars_result result{};
    if (CFNumberIsFloatType(number)) {
        double value = 0.0;
        CFNumberGetValue(number, kCFNumberFloat64Type, &value);
        result = std::to_chars(buffer, buffer + sizeof buffer, value);
        // The shortest form of a whole number has no point ("2", "-0"), and the
        // reader would take it for an integer.
        const bool looksIntegral = std::all_of(buffer, result.ptr, [](char c) { return c == '-' || (c >= '0' && c <= '9'); });
        // 2.0 prints as "2" and is written as "2.0", so it returns as a double. "1e+22" already
        // fails the integer parse at the "e" and is left alone.
        if (looksIntegral)
            return std::string(buffer, result.ptr) + ".0";
    } else {
        int64_t value = 0;
        CFNumberGetValue(number, kCFNumberSInt64Type, &value);
        result = std::to_chars(buffer, buffer + sizeof buffer, value);
    }
    return std::string(buffer, result.ptr);
}

// Adds one value under parent, calling itself for dictionary entries. A key or string that XML
// cannot carry, or a value of another type, is left out without a report; inside a dictionary only
// that entry is missing. The checks come before the node is made, so no element is left without
// its key or text.
void WriteValue(xmlNode* parent, const std::string& key, CFTypeRef value)
{
    if (!XmlIsDocumentText(key))
        return;
    xmlNode* node = nullptr;
    const CFTypeID type = CFGetTypeID(value);
    if (type == kCFDictionaryTypeID) {
        node = xmlNewChild(parent, nullptr, AsXML(kDictionaryElement), nullptr);
        for (const auto& [entryKey, entryValue] : PreferenceEntries(reinterpret_cast<CFDictionaryRef>(value)))
            WriteValue(node, CFStringToUTF8(entryKey), entryValue);
    } else if (type == kCFNumberTypeID) {
        const std::string text = NumberText(reinterpret_cast<CFNumberRef>(value));
        node = xmlNewTextChild(parent, nullptr, AsXML(kNumberElement), AsXML(text.c_str()));
    } else if (type == kCFStringTypeID) {
        const std::string text = CFStringToUTF8(reinterpret_cast<CFStringRef>(value));
        if (!XmlIsDocumentText(text))
            return;
        // xmlNewTextChild escapes characters such as "&" and "<", whereas xmlNewChild would read
        // its content as markup with entity references.
        node = xmlNewTextChild(parent, nullptr, AsXML(kStringElement), AsXML(text.c_str()));
    }
    if (node != nullptr)
        xmlNewProp(node, AsXML(kKeyAttribute), AsXML(key.c_str()));
}

} // namespace

// Adds to out without clearing it, and leaves it untouched when the document or its root is
// refused. A bad entry is only skipped: with the second of three malformed, the first and third
// are still stored and the result is kCorrupt.
PreferencesParse ParsePreferences(const std::string& bytes, PreferenceValues& out)
{
    XmlLibraryInitialize();
    xmlDoc* document = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, "UTF-8",
                                     XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (document == nullptr)
        return PreferencesParse::kCorrupt;
    PreferencesParse result = PreferencesParse::kLoaded;
    const xmlNode* root = xmlDocGetRootElement(document);
    // Our files never carry a document type; one that does was not written by us.
    if (root == nullptr || !HasName(root, kRootElement) || document->intSubset != nullptr) {
        xmlFreeDoc(document);
        return PreferencesParse::kCorrupt;
    }
    for (const xmlNode* child = root->children; child != nullptr; child = child->next) {
        if (IsIgnorable(child))
            continue;
        std::u16string key;
        // ReadKey must run before ParseValue, and a failure of either leaves the holder empty.
        CFHolder<CFTypeRef> value(child->type == XML_ELEMENT_NODE && ReadKey(child, key) ? ParseValue(child)
                                                                                            : nullptr);
        if (!value) {
            result = PreferencesParse::kCorrupt;
            continue;
        }
        // When a key occurs twice, the later entry wins.
        out[key] = std::move(value);
    }
    // The stored values were built from copies of the text, so they outlive the tree.
    xmlFreeDoc(document);
    return result;
}

std::string SerializePreferences(const PreferenceValues& values)
{
    XmlLibraryInitialize();
    xmlDoc* document = xmlNewDoc(AsXML("1.0"));
    xmlNode* root = xmlNewNode(nullptr, AsXML(kRootElement));
    // From here the document owns the root and everything below it, so xmlFreeDoc releases the
    // whole tree.
    xmlDocSetRootElement(document, root);
    for (const auto& [key, value] : values) {
        CFHolder<CFStringRef> keyString(StringFromUnits(key));
        WriteValue(root, CFStringToUTF8(keyString), value.get());
    }
    xmlChar* text = nullptr;
    int size = 0;
    // The last argument asks for indentation, which adds blank text nodes between entries;
    // IsIgnorable skips them on reading.
    xmlDocDumpFormatMemoryEnc(document, &text, &size, "UTF-8", 1);
    xmlFreeDoc(document);
    // An empty result means the dump failed, since even a document without entries has a root
    // element.
    if (text == nullptr)
        return std::string();
    std::string bytes(AsChars(text), static_cast<size_t>(size));
    xmlFree(text);
    return bytes;
}

// A high surrogate must be followed directly by a low one. D83D DE00 passes as a pair, while D83D
// at the end, D83D 0041 or DE00 on its own is reported.
bool HasUnpairedSurrogate(const std::u16string& units)
{
    for (size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            return true;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF)
                return true;
            // Steps over the low half, which the first test would otherwise report as unpaired.
            ++i;
        }
    }
    return false;
}
