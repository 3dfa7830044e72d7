#pragma once

// Reaching a hardware buffer's bytes for a read or a change in place without disturbing
// anybody else who holds the buffer locked. Engine-only.

#include <Brannick/GHardwareBuffer.h>

namespace kbe {

/// Undoes what AccessBuffer locked, once.
inline void ReleaseBuffer(CHardwareBuffer& buffer, bool& locked)
{
    if (locked)
        buffer.Unlock();
    locked = false;
}

/// The buffer's bytes, or null. Memory the caller owns is reached directly (it has no lock of
/// its own; index buffers over it refuse locking); other buffers are locked with the options,
/// and locked is set. A buffer somebody else holds locked gives null (with the buffer's own
/// log entry) and stays as it is.
inline unsigned char* AccessBuffer(CHardwareBuffer& buffer, EnLockOptions options, bool& locked)
{
    locked = false;
    if (buffer.GetType() == BT_REFERENCED_MEMORY)
        return static_cast<unsigned char*>(buffer.GetDataPtr());
    const bool heldElsewhere = buffer.IsLocked();
    auto* data = static_cast<unsigned char*>(buffer.Lock(options, true));
    if (!heldElsewhere && buffer.IsLocked()) {
        locked = true;
        if (!data)
            ReleaseBuffer(buffer, locked);
    }
    return data;
}

} // namespace kbe
