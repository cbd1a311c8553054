/*
 * Walks an XML document as a stream by driving a libxml2 text reader, whose bytes come from the
 * caller's stream through ReadCallback. DownToChild, ReadText and UpToParent all fetch nodes
 * through Advance and agree on their position through the content state, the depth, the
 * empty-element flag and a push-back of one node. Messages of the library land in fError, and
 * DoThrow turns them into the exception -50 once the library call has returned. Making a parser
 * also installs a process-wide entity loader, which refuses external loads while a guarded reader
 * call runs on the same thread.
 */
#include "XMLParser.h"
#include "XmlLibrary.h"

#include <atomic>
#include <istream>
#include <mutex>

#include <libxml/parser.h>
#include <libxml/xmlreader.h>

#include "XMLFailure.h"

namespace Velmo {

namespace {

constexpr char const* kSourceUnit = "VelmoLib/Source/XML/XMLParser";

// Calls of our readers in progress on this thread. While one runs, every
// external entity or DTD the document names is refused, so a document can never
// make us read a local file or fetch a URL. Other libxml2 users of the process
// keep the loader they had.
thread_local int sReaderCallsInProgress = 0;
// Atomic because GuardedEntityLoader reads it without taking the mutex that InstallGuardedLoader
// holds while writing.
std::atomic<xmlExternalEntityLoader> sPreviousLoader{nullptr};

// Counts instead of setting a flag: when calls nest, for instance because the input stream itself
// parses XML while ReadCallback reads it, the end of the inner call leaves the outer one guarded.
class ReaderCallScope {
public:
    ReaderCallScope() { ++sReaderCallsInProgress; }
    ~ReaderCallScope() { --sReaderCallsInProgress; }
    ReaderCallScope(ReaderCallScope const&) = delete;
    ReaderCallScope& operator=(ReaderCallScope const&) = delete;
};

xmlParserInputPtr GuardedEntityLoader(char const* url, char const* id, xmlParserCtxtPtr context)
{
    xmlExternalEntityLoader const previous = sPreviousLoader.load();
    if (sReaderCallsInProgress > 0 || previous == nullptr) {
        return nullptr;
    }
    return previous(url, id, context);
}

// Puts our loader in front of whatever loader is current, also when someone
// has replaced ours since the last parser was made.
void InstallGuardedLoader()
{
    static std::once_flag sInitOnce;
    std::call_once(sInitOnce, [] { xmlInitParser(); });
    static std::mutex sLoaderMutex;
    std::lock_guard<std::mutex> const lock(sLoaderMutex);
    xmlExternalEntityLoader const current = xmlGetExternalEntityLoader();
    // Saving our own function as the previous loader would make it call itself without end.
    if (current != GuardedEntityLoader) {
        // Saved before ours goes in, so a foreign request arriving right after the switch already
        // finds a loader to go to.
        sPreviousLoader.store(current);
        xmlSetExternalEntityLoader(GuardedEntityLoader);
    }
}

// Only records, since an exception must not travel through the C frames of libxml2; DoThrow raises
// it later. A further message before that overwrites the earlier one.
void ErrorHandler(void* arg, char const*, xmlParserSeverities severity, xmlTextReaderLocatorPtr locator)
{
    auto* record = static_cast<Parser::ErrorRecord*>(arg);
    switch (severity) {
    case XML_PARSER_SEVERITY_VALIDITY_WARNING:
        record->kind = Parser::kValidityWarning;
        break;
    case XML_PARSER_SEVERITY_VALIDITY_ERROR:
        record->kind = Parser::kValidityError;
        break;
    case XML_PARSER_SEVERITY_WARNING:
        record->kind = Parser::kWarning;
        break;
    case XML_PARSER_SEVERITY_ERROR:
        record->kind = Parser::kError;
        break;
    }
    if (record->kind != Parser::kNoError) {
        record->line = locator != nullptr ? xmlTextReaderLocatorLineNumber(locator) : 0;
    }
}

UString FromUtf8(xmlChar const* text)
{
    return text != nullptr ? UString(AsChars(text), UString::kUTF8) : UString();
}

} // namespace

char const* ErrType()
{
    return "Velmo";
}

Name::Name(UString const& local, UString const& ns) : fNamespace(ns.utf8_str()), fLocal(local.utf8_str()) {}

Name::Name(char const* local, char const* ns)
    : fNamespace(ns != nullptr ? ns : ""), fLocal(local != nullptr ? local : "")
{
}

Name::Name(char const* local) : Name(local, nullptr) {}

bool Name::Valid() const
{
    return xmlValidateNameValue(AsXmlChars(fLocal.c_str())) != 0;
}

bool FindAttributeInList(std::vector<AttributePair> const& list, UString const& name, UString& value)
{
    for (AttributePair const& pair : list) {
        if (pair.name == name) {
            value = pair.value;
            return true;
        }
    }
    return false;
}

Parser::Parser(std::istream& in, Validate validate) : fInput(in)
{
    Init(nullptr, validate);
}

Parser::~Parser()
{
    xmlFreeTextReader(fReader);
}

void Parser::Init(char const* url, Validate validate)
{
    InstallGuardedLoader();
    // Entities are left unexpanded and nothing is fetched from the network:
    // the documents we read need neither, and both would let a document pull in
    // outside content.
    int options = XML_PARSE_NONET;
    if (validate != kDontValidate) {
        options |= XML_PARSE_DTDVALID;
    }
    {
        ReaderCallScope scope;
        XmlLibraryInitialize();
        // The reader keeps this pointer as the context of ReadCallback, so the parser must stay at
        // its address while the reader lives. The null close callback leaves the stream to the
        // caller.
        fReader = xmlReaderForIO(ReadCallback, nullptr, this, url, nullptr, options);
    }
    // The destructor does not run when the constructor throws, but here there is no reader to
    // free.
    if (fReader == nullptr) {
        FailString(kSourceUnit, __LINE__);
    }
    fContentState = kAtDocumentLevel;
    fDepth = 0;
    fCurrentIsEmpty = false;
    fNodePushedBack = false;
    fError = ErrorRecord{kNoError, 0};
    xmlTextReaderSetErrorHandler(fReader, ErrorHandler, &fError);
}

int Parser::ReadCallback(void* context, char* buffer, int len)
{
    auto* parser = static_cast<Parser*>(context);
    try {
        parser->fInput.read(buffer, len);
        // Only bad() counts as a failure: a short last block sets the fail and end bits too,
        // though its bytes are good. With requests of 4000 bytes, a stream of 5000 answers 4000,
        // then 1000, then 0, which means end of input to libxml2.
        if (parser->fInput.bad()) {
            return -1;
        }
        return static_cast<int>(parser->fInput.gcount());
    } catch (...) {
        return -1;
    }
}

// Looks at the recorded message even when the result is good, as the reader can report a warning
// and still deliver a node. Nothing resets fError after Init, so once a message has come, later
// calls throw too.
int Parser::DoThrow(int result)
{
    if (fError.kind != kNoError || result == -1) {
        FailString(kSourceUnit, __LINE__);
    }
    return result;
}

Name Parser::CurrentElement() const
{
    return Name(AsChars(xmlTextReaderConstLocalName(fReader)), AsChars(xmlTextReaderConstNamespaceUri(fReader)));
}

bool Parser::Advance(int& nodeType, bool stopAtInstructions)
{
    for (;;) {
        // A pushed-back node is still the reader's current one, so it is delivered again by asking
        // for its type without reading on.
        if (!fNodePushedBack) {
            int result = 0;
            {
                ReaderCallScope scope;
                result = xmlTextReaderRead(fReader);
            }
            if (DoThrow(result) == 0) {
                return false;
            }
        }
        fNodePushedBack = false;
        nodeType = DoThrow(xmlTextReaderNodeType(fReader));
        if (nodeType != kProcessingInstruction || stopAtInstructions) {
            return true;
        }
    }
}

bool Parser::DownToChild()
{
    // An element written as a single empty tag has no end node. Reading on from it, or from an
    // element whose end was already read, would take a following sibling for a child.
    if (fCurrentIsEmpty || fContentState == kContentFinished) {
        fContentState = kContentFinished;
        return false;
    }
    int nodeType = 0;
    while (Advance(nodeType, false)) {
        switch (nodeType) {
        case kText:
        case kCData:
            fContentState = kInContent;
            // Keeps the text for ReadText, or for UpToParent to skip.
            fNodePushedBack = true;
            return false;
        case kElementStart:
            fContentState = kJustEntered;
            fCurrentIsEmpty = DoThrow(xmlTextReaderIsEmptyElement(fReader)) != 0;
            ++fDepth;
            return true;
        case kElementEnd:
            // The end tag just read is the current element's own. This state stops UpToParent from
            // looking for it again and consuming the parent's end instead.
            fContentState = kContentFinished;
            return false;
        default:
            break;
        }
    }
    return false;
}

void Parser::UpToParent()
{
    if (!fCurrentIsEmpty && fContentState != kContentFinished) {
        // Counts the elements still open, the current one included. If a holds an empty b and then
        // c with text, the count stays 1 at b, is 2 at c, 1 at the end of c and 0 at the end of a.
        // A child start pushed back by ReadText is delivered again and counted, so its end is not
        // mistaken for the current element's.
        int count = 1;
        int nodeType = 0;
        while (count >= 1) {
            if (!Advance(nodeType, false)) {
                return;
            }
            if (nodeType == kElementStart) {
                if (DoThrow(xmlTextReaderIsEmptyElement(fReader)) == 0) {
                    ++count;
                }
            } else if (nodeType == kElementEnd) {
                --count;
            }
        }
    }
    fCurrentIsEmpty = false;
    --fDepth;
    fContentState = fDepth < 1 ? kAtDocumentLevel : kInContent;
}

UString Parser::ReadText()
{
    UString text;
    if (fCurrentIsEmpty) {
        fContentState = kContentFinished;
        return text;
    }
    if (fContentState == kContentFinished) {
        return text;
    }
    int nodeType = 0;
    while (Advance(nodeType, true)) {
        switch (nodeType) {
        case kText:
        case kCData:
            fContentState = kInContent;
            text.append(FromUtf8(xmlTextReaderConstValue(fReader)));
            break;
        case kElementStart:
            fContentState = kInContent;
            // Leaves the child's start for the next DownToChild to enter.
            fNodePushedBack = true;
            return text;
        case kElementEnd:
            fContentState = kContentFinished;
            // Compared once the end tag is reached and only against all the text gathered by this
            // call; the token with other characters around it stays as it is.
            if (text == UString(kSpaceEncodeText, UString::kASCII)) {
                text = UString(" ", UString::kASCII);
            }
            return text;
        default:
            // A comment or instruction ahead of the text is passed over, one behind it ends the
            // call. For ab, a comment and then cd, the first call returns ab and a second one cd.
            if (!text.empty()) {
                return text;
            }
            break;
        }
    }
    return text;
}

bool Parser::ReadAllAttributes(std::vector<AttributePair>& out)
{
    int const count = DoThrow(xmlTextReaderAttributeCount(fReader));
    out.resize(count > 0 ? static_cast<size_t>(count) : 0);
    if (count <= 0) {
        DoThrow(xmlTextReaderMoveToElement(fReader));
        return false;
    }
    bool readOne = false;
    for (int i = 0; i < count; ++i) {
        DoThrow(xmlTextReaderMoveToAttributeNo(fReader, i));
        xmlChar const* name = xmlTextReaderConstName(fReader);
        xmlChar const* value = xmlTextReaderConstValue(fReader);
        if (name != nullptr && value != nullptr) {
            out[static_cast<size_t>(i)] = AttributePair{FromUtf8(name), FromUtf8(value)};
            readOne = true;
        }
    }
    // Back to the element, because CurrentElement and the node type would otherwise describe the
    // last attribute.
    DoThrow(xmlTextReaderMoveToElement(fReader));
    return readOne;
}

} // namespace Velmo
