#pragma once
// Keeping windows on the screen. Every top-level window and dialog of the
// program lies inside the available area of its screen (the screen less its
// panels and docks), at every scale factor: a window larger than the area is
// cut to it (as far as its minimum size allows; a window that cannot shrink
// enough sits at the area's top left, so that its title and its first rows
// stay reachable), and one lying partly outside is moved in. The frame the
// window manager adds counts as part of the window once it is known.

#include <QRect>

class QWidget;

namespace platform::qt {

// `r` moved into `area`, the horizontal axis and then the vertical one: a
// side before the area's start moves to it, taking the far side along but
// never past the area's end; then a far side past the end moves back to it,
// taking the near side along but never before the start. So an axis longer
// than the area ends exactly the area's length.
QRect FitRect(const QRect& r, const QRect& area);

// The available area of the screen a top-level window is on: the screen that
// holds the middle of its frame, else the screen Qt gives the window, else
// the primary screen. Empty without a screen.
QRect AvailableArea(const QWidget* window);

// Whether the window's frame lies inside the available area of its screen.
bool FitsScreen(const QWidget* window);

// Moves and shrinks a top-level window into the available area of its
// screen. Maximised and full-screen windows are left to the window manager.
// True when the window's place or size changed.
bool FitToScreen(QWidget* window);

// From now on every top-level window and dialog of the application is
// fitted when it is shown and again after its own showing is done (a dialog
// that sizes itself when it shows), and whenever it grows while shown.
// Menus, tooltips and other popups place themselves and are left alone.
// Needs the application object; the first call installs, later ones do
// nothing.
void InstallWindowFitting();

}  // namespace platform::qt
