/*
 * Serves PNG bitmaps by name from one cache that lives inside GetPngImage. A miss loads the bundle
 * resource into a PngImageMac, hands ownership to the cache and returns the same pointer, so later
 * requests for that text need no loading. The cache's destructor deletes the images, and each
 * image releases its platform bitmap.
 */
#include "PngImageMacCarbon.h"

#include "CGImage.h"
#include "FileSpecification.h"
#include "FrameworkFailure.h"
#include "ResourceAccess.h"

#include <memory>
#include <string>
#include <string_view>

namespace Velmo {

namespace {

constexpr const char* kSourceUnit = "VelmoLib/Source/UI/PngImageMacCarbon";

} // namespace

PngImage* PngImage::GetPngImage(const char* name)
{
    static PngImageCache cache;
    // A null name fails in the loader below.
    if (name != nullptr) {
        if (PngImage* cached = cache.Find(name))
            return cached;
    }
    // The unique_ptr owns the image only until the cache has taken it: if Insert throws, the image
    // is freed here. Releasing it afterwards keeps it from being deleted twice.
    auto image = std::make_unique<PngImageMac>(name);
    cache.Insert(name, image.get());
    return image.release();
}

PngImageMac::PngImageMac(const char* name) : fImage(nullptr)
{
    if (name == nullptr)
        FailNIL(kSourceUnit, __LINE__);
    // The resource lookup refuses names that would leave the resources folder.
    const FileSpecification file =
        ResourceAccess::Instance().GetFile(UString(name, UString::kUTF8), UString("png", UString::kASCII));
    const std::string path = file.GetPOSIXPath();
    if (!path.empty())
        fImage = CGImageCreateWithPNGFile(path.c_str());
    // Covers both an empty path and a failed decode; there is no bitmap at this point, so throwing
    // leaves nothing to release.
    if (fImage == nullptr)
        FailNIL(kSourceUnit, __LINE__);
    fFrame = Rect{0, 0, static_cast<float>(CGImageGetWidth(fImage)), static_cast<float>(CGImageGetHeight(fImage))};
}

PngImageMac::~PngImageMac() { CGImageRelease(fImage); }

PngImageCache::~PngImageCache()
{
    for (auto& entry : fImages)
        delete entry.second;
    fImages.clear();
}

PngImage* PngImageCache::Find(const char* name) const
{
    const auto found = fImages.find(std::string_view(name));
    return found == fImages.end() ? nullptr : found->second;
}

void PngImageCache::Insert(const char* name, PngImageMac* image) { fImages.emplace(name, image); }

const CGImage* GetCGImage(const PngImage* image)
{
    const auto* mac = dynamic_cast<const PngImageMac*>(image);
    return mac == nullptr ? nullptr : mac->Image();
}

} // namespace Velmo
