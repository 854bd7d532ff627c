#pragma once

#include "platform/foundation/Forward.h"

#include <string>

namespace platform {

// An object that can be written into a keyed archive. The decoding side is static (see
// DecodableClass in KeyedUnarchiver.h), because the unarchiver creates the object.
class Coding {
public:
    virtual ~Coding() = default;

    // The name written as the object's "$classname".
    virtual std::string classNameForKeyedArchiver() const = 0;
    // Whether the object's class takes part in secure coding; an archiver that requires
    // secure coding refuses objects of classes that do not.
    virtual bool classSupportsSecureCoding() const = 0;
    virtual void encodeWithCoder(KeyedArchiver& coder) const = 0;
};

} // namespace platform
