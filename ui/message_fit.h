#pragma once
// A message fitted to a box of a few lines: the status toast's load errors
// can name a path thousands of characters long, and the box must stay in
// the window with the message's start and the file's own name readable.
#include <string>
#include <string_view>

#include "imgui.h"
#include "ui/text_wrap.h"

namespace UI {

// `text` made to take at most `maxLines` lines once wrapped at `width` (as
// wrapText wraps; the result is not wrapped). When it needs more, its
// longest paragraph is shortened
// with "…": a path in its middle (the text before it and the last
// component kept, the folders cut from their end), a last component that
// alone does not fit in its own middle, a paragraph without a path in its
// middle. Paragraphs beyond `maxLines` are left out. Bytes the drawing
// shows as U+FFFD come back as U+FFFD (drawnText).
std::string fitMessage(std::string_view text, float width, int maxLines, GlyphAdvance advance,
                       const void* context);

// The same with a Dear ImGui font at a size.
std::string fitMessageForFont(std::string_view text, float width, int maxLines, ImFont* font, float size);

}  // namespace UI
