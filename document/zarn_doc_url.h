#pragma once
// Addresses as sources: the box an open of a network address shows, and
// drawings pasted into a channel (a vector drawing, SVG, on the clipboard
// rendered into the picture the channel shows).

#include <memory>
#include <string>

class QImage;
class QMimeData;
class QProgressDialog;
class QWidget;

namespace ZarnDoc {

// The longest side, in pixels, a pasted drawing is rendered at.
inline constexpr int kMaxDrawingSide = 5000;

// Renders the clipboard's drawing (`image/svg+xml`) at its own size, scaled
// down (both sides alike) so that neither side passes kMaxDrawingSide, onto
// white. False, with `picture` untouched, when the data holds no drawing,
// the drawing is broken or empty, or its picture cannot be held.
bool RenderClipboardDrawing(const QMimeData& data, QImage& picture);

// The box an open of a network address shows while it waits on the server:
// the address (shortened in the middle) and Cancel; modal.
std::unique_ptr<QProgressDialog> MakeUrlOpenBox(const std::string& url, QWidget* parent);

}  // namespace ZarnDoc
