#pragma once

namespace Quorvane {

// The overlay's input mode; the declaration order is the ordinal (0 to 9). A new service starts
// with `pointer`.
enum class AnnotationTool { pointer, laser, pen, text, rect, ellipse, line, arrow, eraser, select };

} // namespace Quorvane
