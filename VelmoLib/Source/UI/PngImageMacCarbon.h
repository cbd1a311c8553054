#pragma once

// Velmo::PngImage: a PNG image from the application's bundle resources, loaded
// once per name and kept until program exit. Every bitmap of the console's
// widgets and pages is one.
//
// Thread: main; the cache is unguarded.

#include "Geometry.h"
#include "Noncopyable.h"

#include <functional>
#include <map>
#include <string>

struct CGImage;

namespace Velmo {

class PngImage : private Noncopyable<void> {
public:
    // The image of the bundle resource "<name>.png". Never null: a missing
    // bundle, or a resource that is missing or cannot be decoded, logs
    // "FailNIL, file:%s line:%d\n" and throws the int -50, caching nothing, so a
    // later request tries again. The image stays valid until program exit and
    // is never deleted by the caller.
    //
    // Images are cached by the text of name, so a name composed at run time
    // (in a buffer that is reused for other names) finds its own image.
    static PngImage* GetPngImage(const char* name);

    virtual ~PngImage() = default;
    // (0, 0, width, height) in pixels.
    virtual Rect GetFrameRect() const = 0;
    virtual float GetWidth() const = 0;
    virtual float GetHeight() const = 0;
};

// The one implementation: a decoded platform image.
class PngImageMac : public PngImage {
public:
    // Loads the resource; throws the int -50 as GetPngImage says.
    explicit PngImageMac(const char* name);
    ~PngImageMac() override;

    Rect GetFrameRect() const override { return fFrame; }
    float GetWidth() const override { return fFrame.width; }
    float GetHeight() const override { return fFrame.height; }

    const CGImage* Image() const { return fImage; }

private:
    Rect fFrame;
    const CGImage* fImage;
};

// Owns every loaded image, keyed by the text of its name; its destructor (at
// program exit) deletes them.
class PngImageCache {
public:
    PngImageCache() = default;
    virtual ~PngImageCache();
    PngImageCache(const PngImageCache&) = delete;
    PngImageCache& operator=(const PngImageCache&) = delete;

    // Null when no image of that name is cached.
    PngImage* Find(const char* name) const;
    // Takes ownership.
    void Insert(const char* name, PngImageMac* image);

private:
    std::map<std::string, PngImageMac*, std::less<>> fImages;
};

// The platform image of an image, for the drawing context; null for null.
const CGImage* GetCGImage(const PngImage* image);

} // namespace Velmo
