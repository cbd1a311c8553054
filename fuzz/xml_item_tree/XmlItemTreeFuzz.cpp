// The XML reader and the item tree on arbitrary documents. The first byte picks
// the language the tree is read for; the rest is the document. A tree that was
// read writes a document that reads back as the same tree: writing it again gives
// the same bytes. For another language than the default that holds from the
// second round on: the first round's items of that language keep their language
// and replace, when read again, the default item before them (a document with two
// default items of one name loses one of them once).

#include "FuzzSupport.h"
#include "XMLSerializableUtils.h"
#include "XMLWriter.h"

#include <sstream>
#include <string>

namespace {

const uint32_t kLanguages[] = {Velmo::kDefaultLanguage, Velmo::FourCharCode("frfr"), Velmo::FourCharCode("dede"),
                               Velmo::FourCharCode("jajp")};

std::string Written(boost::shared_ptr<Velmo::ContainerItem> const& tree)
{
    std::ostringstream out;
    Velmo::Writer writer(out);
    writer.StartElement(Velmo::Name(Velmo::kRootNameUString, UString()));
    tree->Write(writer);
    writer.EndElement(Velmo::Name(Velmo::kRootNameUString, UString()));
    writer.EndDocument();
    return out.str();
}

boost::shared_ptr<Velmo::ContainerItem> Read(const std::string& text, uint32_t language)
{
    std::istringstream in(text);
    return Velmo::ReadContainerFromFile(&in, language);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint32_t language = kLanguages[data[0] % (sizeof kLanguages / sizeof kLanguages[0])];
    const std::string document(reinterpret_cast<const char*>(data + 1), size - 1);
    boost::shared_ptr<Velmo::ContainerItem> tree;
    try {
        tree = Read(document, language);
    } catch (int error) {
        // The reader's one failure for a document it refuses.
        FUZZ_CHECK(error == -50);
        return 0;
    }
    if (!tree)
        return 0;
    std::string first;
    try {
        first = Written(tree);
    } catch (int) {
        // Whatever the reader accepted, the writer can write.
        FUZZ_CHECK(false);
    }
    std::string second;
    try {
        boost::shared_ptr<Velmo::ContainerItem> const again = Read(first, language);
        FUZZ_CHECK(again != nullptr);
        second = Written(again);
        boost::shared_ptr<Velmo::ContainerItem> const third = Read(second, language);
        FUZZ_CHECK(third != nullptr);
        FUZZ_CHECK(Written(third) == second);
    } catch (int) {
        FUZZ_CHECK(false);
    }
    if (language == Velmo::kDefaultLanguage)
        FUZZ_CHECK(second == first);
    return 0;
}
