#pragma once

// A scratch folder whose items are reached through file specifications.

#include "FileManager.h"
#include "FileSpecification.h"
#include "ScratchFolder.h"
#include "UString.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace testing_helpers {

class FileSpecificationFolder : public ScratchFolder {
protected:
    // The file specification of an existing item.
    static Velmo::FileSpecification SpecOf(const std::string& path)
    {
        FSRef ref;
        EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const uint8_t*>(path.c_str()), &ref, nullptr), 0) << path;
        return Velmo::FileSpecification(ref);
    }

    Velmo::FileSpecification Folder() const { return SpecOf(fFolder.string()); }

    // The file specification of a name in the folder, existing or not.
    Velmo::FileSpecification SpecInFolder(const std::string& name) const
    {
        return Velmo::FileSpecification(Folder(), UString(name, UString::kUTF8));
    }
};

} // namespace testing_helpers
