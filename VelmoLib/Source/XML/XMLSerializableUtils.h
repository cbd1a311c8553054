#pragma once

// Reading the item tree from its XML file format, and the localised-strings
// table built on it.
//
// The format: every element with a `name` attribute whose tag is a type code is
// an item; elements without a name (or with an unknown tag) are wrappers whose
// children count as children of the enclosing container. `lang` selects the
// language (default 'enus'); `platform` other than 'MacX' skips the element
// with all its content.
//
// Failures: a document that is not well formed, or any message of the XML
// library, throws the int -50; the partly built tree is discarded.

#include <cstdint>
#include <iosfwd>

#include <boost/shared_ptr.hpp>

#include "UString.h"
#include "XMLParser.h"
#include "XMLSerializable.h"

namespace Velmo {

class FileSpecification;

inline constexpr uint32_t kDefaultLanguage = FourCharCode("enus");
inline constexpr uint32_t kThisPlatform = FourCharCode("MacX");

// A data item larger than this is refused as malformed: its size comes from the
// file and would otherwise be allocated unchecked.
inline constexpr uint32_t kMaxRawDataSize = 1024 * 1024;

// Reads the children of the parser's current element into the container. An
// item in `language` (not 'enus') replaces the default item of the same name and
// type directly before it; items of other languages are dropped.
void ParseSerialized(Parser& parser, boost::shared_ptr<ContainerItem> const& container, uint32_t language);

// The first item of the document as a container; empty for a null stream, an
// empty tree or a first item that is no container.
boost::shared_ptr<ContainerItem> ReadContainerFromFile(std::istream* in, uint32_t language);

// Empty when the file does not exist; otherwise the file read for 'enus'.
boost::shared_ptr<ContainerItem> ReadSerializedFile(FileSpecification const& file);

// The bundle resource `name`.`type`, read with ReadSerializedFile.
boost::shared_ptr<ContainerItem> ReadSerializedResourceFile(UString const& name, UString const& type);

// The text of the key in the "LocalizableStrings" resource, or the key itself
// when the resource is missing, holds no container or has no text item of that
// exact name. The resource is read on the first call and kept for the run; when
// that read throws (-50 for a malformed resource) the exception reaches the
// caller and the next call reads again.
// Thread: main.
UString LookupString(UString const& key);
// The key is widened with kASCII.
UString LookupString(char const* key);

} // namespace Velmo
