/*
 * Turns a setup model into XML text and back, and moves that text to and from disk. Writing walks
 * the driver devices and then the external ones, nesting entities, endpoints and properties as
 * elements. Reading follows the same nesting, builds a separate model and hands it over only when
 * the whole text was accepted. Errors travel up as sentences, with an empty string for success.
 * The element names, attribute names and type words used by the writing and reading halves have to
 * stay in step.
 */
#include "SetupFile.h"
#include "XmlLibrary.h"

#include "ConfigurationFolder.h"
#include "FileManager.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace MIDIServices {

namespace {

const char* const kRootElement = "MIDISetup";
const char* const kFormatVersion = "1";

// Frees the whole node tree with the document, on the early error returns too.
struct DocumentDeleter {
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
using Document = std::unique_ptr<xmlDoc, DocumentDeleter>;

// Strings that libxml2 allocates have to go back through xmlFree, not delete or free.
struct XmlStringDeleter {
    void operator()(xmlChar* text) const { xmlFree(text); }
};
using XmlString = std::unique_ptr<xmlChar, XmlStringDeleter>;

const xmlChar* X(const char* text)
{
    return reinterpret_cast<const xmlChar*>(text);
}

const char* C(const xmlChar* text)
{
    return reinterpret_cast<const char*>(text);
}

// A text that XML 1.0 cannot carry as it is (ill-formed UTF-8, NUL and most
// other control characters, U+FFFE, U+FFFF) is written as hex instead, so that
// the file stays well formed and reads back the same bytes.
bool NeedsHex(const std::string& text)
{
    return !XmlIsDocumentText(text);
}

// Two lower-case digits per byte, high half first: 0x4F becomes "4f". FromHex reverses it.
std::string ToHex(const uint8_t* bytes, size_t count)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

// Writes the attribute name="text", or name-hex="<hex of text>" when the text
// cannot stand in an attribute as it is: attribute values also lose their line
// breaks and tabs to the reader's normalisation, so any control character goes
// as hex. ReadTextAttribute reads either form.
void WriteTextAttribute(xmlNode* node, const std::string& name, const std::string& text)
{
    // Where char is signed, the bytes of multi-byte UTF-8 characters are negative; the test for c
    // >= 0 keeps them from being taken for control characters.
    const bool hex = NeedsHex(text) || std::any_of(text.begin(), text.end(), [](char c) { return c >= 0 && c < 0x20; });
    if (hex)
        xmlNewProp(node, X((name + "-hex").c_str()),
                   X(ToHex(reinterpret_cast<const uint8_t*>(text.data()), text.size()).c_str()));
    else
        xmlNewProp(node, X(name.c_str()), X(text.c_str()));
}

// An empty text is valid and gives no bytes. On failure the output may already hold the pairs
// decoded so far, so callers must not use it.
bool FromHex(const std::string& text, std::vector<uint8_t>& bytes)
{
    if (text.size() % 2 != 0)
        return false;
    bytes.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        const auto [end, error] = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
        // The end check catches a pair that is only half a number: "1g" parses as 1 but stops
        // after one character.
        if (error != std::errc() || end != text.data() + i + 2)
            return false;
        bytes.push_back(static_cast<uint8_t>(value));
    }
    return true;
}

// Accepts decimal digits with an optional minus sign and nothing else: "-5" passes, while "+5", "
// 5", "5x" and the out-of-range "2147483648" fail.
bool ParseInt32(const std::string& text, int32_t& value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// Each property becomes a child element whose type attribute tells ReadProperty how to decode the
// text. The key goes through WriteTextAttribute, so it may end up as hex independently of the
// value.
void WriteProperties(xmlNode* node, const SetupObject& object)
{
    for (const auto& [key, value] : object.properties) {
        std::string type;
        std::string text;
        if (const int32_t* integer = std::get_if<int32_t>(&value)) {
            type = "integer";
            text = std::to_string(*integer);
        } else if (const std::string* string = std::get_if<std::string>(&value)) {
            const bool hex = NeedsHex(*string);
            type = hex ? "string-hex" : "string";
            text = hex ? ToHex(reinterpret_cast<const uint8_t*>(string->data()), string->size()) : *string;
        } else {
            const auto& data = std::get<std::vector<uint8_t>>(value);
            type = "data";
            text = ToHex(data.data(), data.size());
        }
        // xmlNewTextChild escapes characters such as & and <; xmlNewChild would treat the content
        // as markup with entity references and spoil such values.
        xmlNode* property = xmlNewTextChild(node, nullptr, X("property"), X(text.c_str()));
        WriteTextAttribute(property, "key", key);
        xmlNewProp(property, X("type"), X(type.c_str()));
    }
}

// Writes the object and then, by recursion, its children. Every child reference has to resolve in
// the model, because the result of find is dereferenced directly.
void WriteObject(xmlNode* parent, const SetupModel& model, const SetupObject& object)
{
    // Indexed by the numeric value of ObjectKind, so the order here must follow the enum, and the
    // names must match those ReadObject and ParseSetup compare against.
    static const char* const kElementNames[] = {"device", "entity", "source", "destination"};
    xmlNode* node = xmlNewChild(parent, nullptr, X(kElementNames[static_cast<int>(object.kind)]), nullptr);
    xmlNewProp(node, X("uniqueID"), X(std::to_string(object.uniqueID).c_str()));
    // Written for devices only; entities and endpoints get their external flag from the enclosing
    // device when read back.
    if (object.kind == ObjectKind::Device) {
        xmlNewProp(node, X("external"), X(object.external ? "1" : "0"));
        WriteTextAttribute(node, "driver", object.driverOwner);
    }
    WriteProperties(node, object);
    for (const auto* list : {&object.entities, &object.sources, &object.destinations}) {
        for (MIDIObjectRef child : *list)
            WriteObject(node, model, *model.find(child));
    }
}

// Absent and empty attributes both return ""; a caller that has to tell them apart passes present.
std::string AttributeOf(xmlNode* node, const char* name, bool* present = nullptr)
{
    XmlString value(xmlGetProp(node, X(name)));
    if (present != nullptr)
        *present = value != nullptr;
    return value != nullptr ? std::string(C(value.get())) : std::string();
}

// The attribute in either form WriteTextAttribute writes ("" when it is absent);
// false when it is given both ways or its hex is not valid.
bool ReadTextAttribute(xmlNode* node, const std::string& name, std::string& text, bool* present = nullptr)
{
    bool plain = false;
    bool hex = false;
    text = AttributeOf(node, name.c_str(), &plain);
    const std::string digits = AttributeOf(node, (name + "-hex").c_str(), &hex);
    if (present != nullptr)
        *present = plain || hex;
    if (plain && hex)
        return false;
    // The digits "4f4b" come back as the text "OK".
    if (hex) {
        std::vector<uint8_t> bytes;
        if (!FromHex(digits, bytes))
            return false;
        text.assign(bytes.begin(), bytes.end());
    }
    return true;
}

std::string TextOf(xmlNode* node)
{
    XmlString value(xmlNodeGetContent(node));
    return value != nullptr ? std::string(C(value.get())) : std::string();
}

// The indentation SerializeSetup asks for comes back as text nodes between the elements; the
// readers use this to pass over them, and over comments.
bool IsElement(xmlNode* node)
{
    return node->type == XML_ELEMENT_NODE;
}

// Adds one property to the object and returns "" or the reason for refusing it. The first bad
// property makes the whole load fail, since ReadObject passes the message on.
std::string ReadProperty(xmlNode* node, SetupObject& object)
{
    std::string key;
    bool hasKey = false;
    // The unique ID is carried by the object's own attribute, so a property of that name is
    // refused rather than allowed to compete with it.
    if (!ReadTextAttribute(node, "key", key, &hasKey) || !hasKey || key.empty() || key == "uniqueID")
        return "a property has no usable key";
    const std::string type = AttributeOf(node, "type");
    const std::string text = TextOf(node);
    PropertyValue value;
    if (type == "integer") {
        int32_t integer = 0;
        if (!ParseInt32(text, integer))
            return "property \"" + key + "\" is not a 32-bit integer";
        value = integer;
    } else if (type == "string") {
        value = text;
    } else if (type == "string-hex" || type == "data") {
        std::vector<uint8_t> bytes;
        if (!FromHex(text, bytes))
            return "property \"" + key + "\" is not valid hexadecimal";
        // Both types share the hex form but not the stored type: data stays a byte vector,
        // string-hex becomes a string again, so the value reads back as the kind it was written
        // from.
        if (type == "data")
            value = std::move(bytes);
        else
            value = std::string(bytes.begin(), bytes.end());
    } else {
        return "property \"" + key + "\" has an unknown type";
    }
    // emplace leaves an existing entry alone and reports it, so a repeated key is an error instead
    // of a silent overwrite.
    if (!object.properties.emplace(key, std::move(value)).second)
        return "property \"" + key + "\" appears twice";
    return std::string();
}

// Creates one object under its parent and reads its child elements into it. The kind decides which
// children are allowed, so the recursion goes no deeper than device, entity, endpoint. On an error
// the objects created so far stay in the model, which is why ParseSetup works on a separate one.
std::string ReadObject(xmlNode* node, ObjectKind kind, bool external, MIDIObjectRef parent, SetupModel& model)
{
    int32_t uniqueID = 0;
    if (!ParseInt32(AttributeOf(node, "uniqueID"), uniqueID) || uniqueID == kMIDIInvalidUniqueID)
        return std::string("an object has no valid unique ID");
    // Replaces the caller's value for a device; the nested calls pass it down to entities and
    // endpoints. Anything but "1", a missing attribute included, means not external.
    if (kind == ObjectKind::Device)
        external = AttributeOf(node, "external") == "1";
    const MIDIObjectRef ref = model.createWithUniqueID(kind, external, parent, uniqueID);
    if (ref == 0)
        return "unique ID " + std::to_string(uniqueID) + " is used twice";
    if (kind == ObjectKind::Device) {
        std::string driver;
        // An external device's driver attribute is not read, so its owner stays empty. For other
        // devices a missing attribute also gives an empty owner; only a malformed one is an error.
        if (!external && !ReadTextAttribute(node, "driver", driver))
            return "device " + std::to_string(uniqueID) + " has no usable driver";
        model.find(ref)->driverOwner = driver;
        model.addToSetup(ref);
    }
    for (xmlNode* child = node->children; child != nullptr; child = child->next) {
        if (!IsElement(child))
            continue;
        const std::string name = C(child->name);
        std::string error;
        // The object is looked up again by reference for each property, not held as a pointer
        // across nested calls that add objects to the model.
        if (name == "property")
            error = ReadProperty(child, *model.find(ref));
        else if (name == "entity" && kind == ObjectKind::Device)
            error = ReadObject(child, ObjectKind::Entity, external, ref, model);
        else if (name == "source" && kind == ObjectKind::Entity)
            error = ReadObject(child, ObjectKind::Source, external, ref, model);
        else if (name == "destination" && kind == ObjectKind::Entity)
            error = ReadObject(child, ObjectKind::Destination, external, ref, model);
        else
            error = "unexpected element <" + name + ">";
        if (!error.empty())
            return error;
    }
    return std::string();
}

// Owns one descriptor and closes it on every way out of ReadWholeFile. Copying is disabled because
// two owners would close the same number twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

std::string SetupFilePath()
{
    const std::string folder = CopyConfigurationFolderPath();
    // Without a folder the result stays empty; joining anyway would give a path in the root
    // directory.
    return folder.empty() ? std::string() : folder + "/" + kSetupFileName;
}

std::string SerializeSetup(const SetupModel& model)
{
    XmlLibraryInitialize();
    Document document(xmlNewDoc(X("1.0")));
    xmlNode* root = xmlNewNode(nullptr, X(kRootElement));
    // From here the document owns the root and all nodes added below it, so freeing the document
    // is enough.
    xmlDocSetRootElement(document.get(), root);
    xmlNewProp(root, X("version"), X(kFormatVersion));
    for (const auto* list : {&model.devices(), &model.externalDevices()}) {
        for (MIDIObjectRef device : *list)
            WriteObject(root, model, *model.find(device));
    }
    xmlChar* buffer = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(document.get(), &buffer, &size, "UTF-8", 1);
    XmlString owned(buffer);
    // The length comes from libxml2's size, and a dump that yields no buffer gives an empty
    // string.
    return owned != nullptr ? std::string(C(owned.get()), static_cast<size_t>(size)) : std::string();
}

std::string ParseSetup(const std::string& text, SetupModel& model)
{
    // Comes before the parse, so the later narrowing of the size to int cannot overflow.
    if (text.size() > kMaxSetupFileBytes)
        return "it is larger than " + std::to_string(kMaxSetupFileBytes / (1024 * 1024)) + " MiB";
    // No network access and no entity expansion: the file is outside input.
    XmlLibraryInitialize();
    Document document(xmlReadMemory(text.data(), static_cast<int>(text.size()), kSetupFileName, nullptr,
                                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (document == nullptr)
        return "it is not well-formed XML";
    xmlNode* root = xmlDocGetRootElement(document.get());
    if (root == nullptr || std::strcmp(C(root->name), kRootElement) != 0)
        return std::string("its root element is not <") + kRootElement + ">";
    // A missing version reads as "" and is refused like an unknown one.
    if (AttributeOf(root, "version") != kFormatVersion)
        return "its format version is not supported";
    SetupModel loaded;
    for (xmlNode* child = root->children; child != nullptr; child = child->next) {
        if (!IsElement(child))
            continue;
        if (std::strcmp(C(child->name), "device") != 0)
            return std::string("unexpected element <") + C(child->name) + ">";
        std::string error = ReadObject(child, ObjectKind::Device, false, 0, loaded);
        if (!error.empty())
            return error;
    }
    loaded.takeChanges();
    // The caller's model is touched only here; every error return above leaves it as it was.
    model = std::move(loaded);
    return std::string();
}

// Success means the file was read to its end or past the size limit. After a read error the
// contents may be partial.
bool ReadWholeFile(const std::string& path, std::string& contents)
{
    FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return false;
    contents.clear();
    char buffer[16384];
    for (;;) {
        const ssize_t count = read(fd.get(), buffer, sizeof buffer);
        // A read interrupted by a signal is no failure and is simply repeated.
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return false;
        if (count == 0)
            return true;
        contents.append(buffer, static_cast<size_t>(count));
        // Stops soon after the limit is crossed and still returns true, so that ParseSetup can
        // report the size as the reason.
        if (contents.size() > kMaxSetupFileBytes)
            return true;
    }
}

std::string WriteFileAtomically(const std::string& path, const std::string& contents)
{
    const OSStatus status = FSWriteFileAtomically(path, contents);
    return status == 0 ? std::string() : "cannot write \"" + path + "\": " + FSStatusDescription(status);
}

} // namespace MIDIServices
