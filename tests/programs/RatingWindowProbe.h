#pragma once

class LessonRatingSheet;

namespace qv::test {

// What a program that shows the lesson rating window tells the test driving it with xdotool:
// once the window is on the screen, and again once each change has settled (a hint or a scroll bar
// comes and goes with the state), the centres of its controls in the window's content ("at card1
// X Y" ... "at chip<i> X Y", "at editor", "at close", "at submit") followed by "placed <n>"; and
// "score <n>" and "tags <sorted list>" as they change. Returns false, doing nothing, while the
// window is not yet mapped and exposed; the caller asks again on its next poll.
bool announceRatingWindow(LessonRatingSheet &sheet);

} // namespace qv::test
