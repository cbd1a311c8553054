#pragma once

// The framework's XML reader: a pull parser that walks a document element by
// element, and the small name and attribute types it hands out.
//
// Failures: every XML failure (a document that is not well formed, any message
// of the XML library, warnings included) is logged and thrown as the int -50.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "UString.h"

struct _xmlTextReader;

namespace Velmo {

// Stands in the file for a text of exactly one blank, which the reader would
// otherwise drop as whitespace.
inline constexpr char kSpaceEncodeText[] = "XML_SPACE_ENCODE";

// The diagnostic kind text of the XML units.
char const* ErrType();

// A qualified XML name: namespace URI (empty when none) and local name, both in UTF-8.
class Name {
public:
    Name(UString const& local, UString const& ns);
    // A null namespace gives an empty one.
    Name(char const* local, char const* ns);
    explicit Name(char const* local);

    std::string const& NamespaceURI() const { return fNamespace; }
    std::string const& LocalName() const { return fLocal; }

    // True when the local name is a valid XML name; the constructors do not check it.
    bool Valid() const;

private:
    std::string fNamespace;
    std::string fLocal;
};

struct AttributePair {
    UString name;
    UString value;
};

// Copies the value of the first pair named `name` (compared unit by unit) into
// `value` and answers true; answers false and leaves `value` alone without one.
bool FindAttributeInList(std::vector<AttributePair> const& list, UString const& name, UString& value);

// Walks one document once, front to back. Calling pattern: while DownToChild()
// answers true, examine the element (CurrentElement, ReadAllAttributes, maybe
// ReadText or a nested walk), then UpToParent().
//
// The reader never touches the network and never loads or expands anything from
// outside the document: no external DTD, no external entity. Validation, when
// asked for, checks against the document's internal subset only.
//
// Thread: one thread at a time per parser.
class Parser {
public:
    enum Validate : int32_t { kDontValidate = 0, kValidate = 1 };

    // Node types of the text reader that the walk tells apart.
    enum NodeType : int {
        kElementStart = 1,
        kText = 3,
        kCData = 4,
        kProcessingInstruction = 7,
        kElementEnd = 15,
    };

    // Error kinds recorded by the error handler; kNoError until a message comes.
    enum ErrorKind : int32_t {
        kNoError = -1,
        kError = 2,
        kWarning = 3,
        kValidityWarning = 4,
        kValidityError = 5,
    };

    struct ErrorRecord {
        int32_t kind;
        int32_t line;
    };

    // Reads the document from `in` in blocks. The stream must outlive the parser.
    // Throws -50 when the reader cannot be created.
    Parser(std::istream& in, Validate validate);
    ~Parser();

    Parser(Parser const&) = delete;
    Parser& operator=(Parser const&) = delete;

    Name CurrentElement() const;

    // Enters the next child element of the current element; false when there is
    // none. Text before the first child ends the walk of that element.
    bool DownToChild();

    // Leaves the current element, skipping whatever of it is still unread.
    void UpToParent();

    // The text content of the current element up to its first child element,
    // comment or processing instruction. "XML_SPACE_ENCODE" stands for one blank.
    UString ReadText();

    // Resizes `out` to the current element's attribute count and fills it;
    // true when at least one attribute was read.
    bool ReadAllAttributes(std::vector<AttributePair>& out);

    // The next node, passing over processing instructions unless asked to stop
    // at them; false at the end of the document.
    bool Advance(int& nodeType, bool stopAtInstructions);

    // Throws -50 when the XML library has reported a message or `result` is -1;
    // otherwise answers `result`.
    int DoThrow(int result);

    ErrorRecord const& LastError() const { return fError; }

private:
    enum ContentState : int32_t {
        kAtDocumentLevel = 0,
        kJustEntered = 1,
        kInContent = 2,
        kContentFinished = 3,
    };

    void Init(char const* url, Validate validate);

    static int ReadCallback(void* context, char* buffer, int len);

    std::istream& fInput;
    _xmlTextReader* fReader = nullptr;
    int32_t fContentState = kAtDocumentLevel;
    int32_t fDepth = 0;
    bool fCurrentIsEmpty = false;
    bool fNodePushedBack = false;
    ErrorRecord fError{kNoError, 0};
};

} // namespace Velmo
