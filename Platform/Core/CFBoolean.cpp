/*
 * Builds one object for true and one for false during static initialization; reading a boolean
 * means following its pointer to the stored flag.
 */
#include "CFBoolean.h"

struct __CFBoolean : __CFType {
    explicit __CFBoolean(bool value) : __CFType(kCFBooleanTypeID), fValue(value) { fIsConstant = true; }
    const bool fValue;
};

const CFBooleanRef kCFBooleanTrue = new __CFBoolean(true);
const CFBooleanRef kCFBooleanFalse = new __CFBoolean(false);

Boolean CFBooleanGetValue(CFBooleanRef boolean)
{
    return boolean != nullptr && boolean->fValue;
}

CFTypeID CFBooleanGetTypeID()
{
    return kCFBooleanTypeID;
}
