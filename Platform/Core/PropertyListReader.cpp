/*
 * Parses an XML file with libxml2 and turns the first value under its plist root into a tree of
 * platform objects. ReadValue picks a reader by element name, and the dict and array readers call
 * it back for their contents, one level deeper. A refused element leaves its reason in the shared
 * error string and a null result, which each caller passes up, so no partial tree comes out. The
 * XML tree is freed only after this walk.
 */
#include "PropertyListReader.h"

#include "CFArray.h"
#include "CFBoolean.h"
#include "CFDictionary.h"
#include "CFNumber.h"
#include "CFString.h"
#include "XmlLibrary.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <charconv>
#include <cstdlib>
#include <vector>

namespace {

// Far beyond any information file.
constexpr int kMaxDepth = 32;

bool HasName(const xmlNode* node, const char* name)
{
    return xmlStrEqual(node->name, reinterpret_cast<const xmlChar*>(name)) != 0;
}

// The search starts at the node itself, so a caller moves on by passing the next sibling; passing
// the element again would return the same one. Null gives null.
const xmlNode* NextElement(const xmlNode* node)
{
    while (node != nullptr && node->type != XML_ELEMENT_NODE)
        node = node->next;
    return node;
}

// Joins the direct text and CDATA children and skips comments, so 12, a comment, then 34 reads as
// 1234. A child of another kind, such as an element, makes it fail. No children at all gives an
// empty string and success.
bool TextOf(const xmlNode* node, std::string& out)
{
    out.clear();
    for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
        if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
            if (child->content != nullptr)
                out += reinterpret_cast<const char*>(child->content);
        } else if (child->type != XML_COMMENT_NODE) {
            return false;
        }
    }
    return true;
}

CFTypeRef ReadValue(const xmlNode* node, int depth, std::string& error);

CFTypeRef ReadDictionary(const xmlNode* node, int depth, std::string& error)
{
    CFHolder<CFMutableDictionaryRef> dictionary(
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    // Each turn consumes two elements, a key and its value. Of two keys in a row the second is
    // taken as the value, and ReadValue refuses it as unsupported. A repeated key keeps the later
    // value.
    for (const xmlNode* key = NextElement(node->children); key != nullptr;) {
        std::string name;
        if (!HasName(key, "key") || !TextOf(key, name)) {
            error = "a dict entry does not begin with a key";
            return nullptr;
        }
        const xmlNode* value = NextElement(key->next);
        if (value == nullptr) {
            error = "the key \"" + name + "\" has no value";
            return nullptr;
        }
        CFHolder<CFTypeRef> item(ReadValue(value, depth + 1, error));
        if (!item)
            return nullptr;
        CFHolder<CFStringRef> keyString(CFStringCreateWithCString(nullptr, name.c_str(), kCFStringEncodingUTF8));
        CFDictionarySetValue(dictionary.get(), keyString.get(), item.get());
        key = NextElement(value->next);
    }
    return dictionary.release();
}

CFTypeRef ReadArray(const xmlNode* node, int depth, std::string& error)
{
    // The holders keep the items alive until the array has taken its own references.
    std::vector<CFHolder<CFTypeRef>> items;
    for (const xmlNode* child = NextElement(node->children); child != nullptr; child = NextElement(child->next)) {
        items.emplace_back(ReadValue(child, depth + 1, error));
        if (!items.back())
            return nullptr;
    }
    std::vector<const void*> values;
    for (const auto& item : items)
        values.push_back(item.get());
    return CFArrayCreate(nullptr, values.data(), static_cast<CFIndex>(values.size()), &kCFTypeArrayCallBacks);
}

CFTypeRef ReadValue(const xmlNode* node, int depth, std::string& error)
{
    // The top value has depth 0, so a value inside 32 containers is still read and one inside 33
    // is refused. This bounds the recursion.
    if (depth > kMaxDepth) {
        error = "nesting too deep";
        return nullptr;
    }
    if (HasName(node, "dict"))
        return ReadDictionary(node, depth, error);
    if (HasName(node, "array"))
        return ReadArray(node, depth, error);
    if (HasName(node, "true"))
        return kCFBooleanTrue;
    if (HasName(node, "false"))
        return kCFBooleanFalse;
    std::string text;
    if (!TextOf(node, text)) {
        error = "the element <" + std::string(reinterpret_cast<const char*>(node->name)) + "> holds markup";
        return nullptr;
    }
    if (HasName(node, "string")) {
        CFStringRef string = CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
        if (string == nullptr)
            error = "a string is not UTF-8";
        return string;
    }
    if (HasName(node, "integer")) {
        int64_t value = 0;
        const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The number must fill the whole text: "12x" stops at the x and is refused, as are a
        // leading space, a plus sign and a value beyond 64 bits.
        if (status != std::errc() || end != text.data() + text.size() || text.empty()) {
            error = "the integer \"" + text + "\" is malformed";
            return nullptr;
        }
        return CFNumberCreate(nullptr, kCFNumberSInt64Type, &value);
    }
    if (HasName(node, "real")) {
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        if (text.empty() || end != text.c_str() + text.size()) {
            error = "the real \"" + text + "\" is malformed";
            return nullptr;
        }
        return CFNumberCreate(nullptr, kCFNumberDoubleType, &value);
    }
    error = "the element <" + std::string(reinterpret_cast<const char*>(node->name)) + "> is not supported";
    return nullptr;
}

} // namespace

CFPropertyListRef ReadPropertyListFile(const std::string& path, std::string& error)
{
    XmlLibraryInitialize();
    xmlDocPtr document = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (document == nullptr) {
        error = "not a well-formed XML file";
        return nullptr;
    }
    CFTypeRef result = nullptr;
    const xmlNode* root = xmlDocGetRootElement(document);
    // Only the first element under the root counts; an empty root gives null here.
    const xmlNode* top = root != nullptr && HasName(root, "plist") ? NextElement(root->children) : nullptr;
    if (top == nullptr)
        error = "no <plist> element with a value";
    else
        result = ReadValue(top, 0, error);
    xmlFreeDoc(document);
    return result;
}
