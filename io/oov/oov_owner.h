#pragma once
// What the OOV client role asks of its owner (the media document's engine)
// when a peer's message calls for it.

#include <cstdint>
#include <string>

namespace OOVOwner {

class IOOVOwner {
 public:
  virtual ~IOOVOwner() = default;
  // A peer asked for a new session on record `nIndex`: delete that record's
  // temporary files ("*.tm*" and "*.yu*" in its two folders). Called on the
  // thread that handles messages; it must report through the log, never a
  // message box. True when the files are gone.
  virtual bool DeleteClientTempFiles(std::int32_t nIndex, const std::string& sFirstFolder,
                                     const std::string& sSecondFolder) = 0;
  // A peer asked the running session to stop.
  virtual void RequestSessionStop() = 0;
};

}  // namespace OOVOwner
