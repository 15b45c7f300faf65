#pragma once

#include "app/Home/HomeLessonItem.h"
#include "app/Home/HomeSideColumnView.h"

class HomeViewController;

// The fixed sample data the home window's pictures are taken with, and the steps that put the
// home page into its pictured state. Nothing here sends a request, reads the account or writes
// stored data. Main thread only.
namespace HomeShots {

inline constexpr const char *kTeacherName = "林老师";
inline constexpr const char *kSecondTeacherName = "周老师";
inline constexpr const char *kPhone = "13812345678";
inline constexpr const char *kSubLine = "11月6日 星期四 · 今天 2 节课堂、1 场会议";

// The side column of the home picture.
HomeSideColumnView::Content homeSample();
// The to-do lesson of the toast picture.
HomeLessonItem sampleLesson();

// The filled home page, signed in with the sample teacher or signed out.
void prepareHomeForShot(HomeViewController &home, bool loggedIn);
// Lays out the panels, then the whole view tree at once (deleted rows go, queued shows and layout
// requests run), so a picture taken next is final.
void layOutFully(HomeViewController &home);

} // namespace HomeShots
