#pragma once
// Handing an address (a web page, a local file) to the program the desktop
// opens it with.

#include <QUrl>

namespace platform::qt {

// Opens `url` with the desktop's opener; true only when it was opened. On
// a desktop with xdg-open the answer is xdg-open's own: it ends at once with
// a failure when nothing on the system opens the address ("no method
// available"), while a handler that stays in front (a browser it started and
// waits for) counts as opened once it is still running after a short while.
// Without xdg-open the answer is Qt's. A local file that is not there, an
// empty or invalid address fail without anything being started.
bool OpenOnDesktop(const QUrl& url);

}  // namespace platform::qt
