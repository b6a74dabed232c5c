#pragma once
// Drawings pasted into a channel: a vector drawing (SVG) on the clipboard
// rendered into the picture the channel shows.

class QImage;
class QMimeData;

namespace ZarnDoc {

// The longest side, in pixels, a pasted drawing is rendered at.
inline constexpr int kMaxDrawingSide = 5000;

// Renders the clipboard's drawing (`image/svg+xml`) at its own size, scaled
// down (both sides alike) so that neither side passes kMaxDrawingSide, onto
// white. False, with `picture` untouched, when the data holds no drawing,
// the drawing is broken or empty, or its picture cannot be held.
bool RenderClipboardDrawing(const QMimeData& data, QImage& picture);

}  // namespace ZarnDoc
