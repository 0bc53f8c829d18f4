// The program's own menu widget: menu bars and pop-up menus with their
// cascading submenus, drawn from a widget_value tree given as "menu".
#pragma once

#include <X11/Intrinsic.h>

// Resource names beyond the standard ones.
#define XtNmenu const_cast<char *>("menu")
#define XtNopen const_cast<char *>("open")
#define XtNselect const_cast<char *>("select")
#define XtNhighlightCallback const_cast<char *>("highlightCallback")
#define XtNenterCallback const_cast<char *>("enterCallback")
#define XtNleaveCallback const_cast<char *>("leaveCallback")
#define XtNhorizontal const_cast<char *>("horizontal")
#define XtNdisabledForeground const_cast<char *>("disabledForeground")
#define XtNbuttonForeground const_cast<char *>("buttonForeground")
#define XtNhighlightForeground const_cast<char *>("highlightForeground")
#define XtNhighlightBackground const_cast<char *>("highlightBackground")
#define XtNmargin const_cast<char *>("margin")
#define XtNhorizontalSpacing const_cast<char *>("horizontalSpacing")
#define XtNverticalSpacing const_cast<char *>("verticalSpacing")
#define XtNarrowSpacing const_cast<char *>("arrowSpacing")
#define XtNborderThickness const_cast<char *>("borderThickness")
#define XtNtopShadowColor const_cast<char *>("topShadowColor")
#define XtNbottomShadowColor const_cast<char *>("bottomShadowColor")
#define XtNtopShadowPixmap const_cast<char *>("topShadowPixmap")
#define XtNbottomShadowPixmap const_cast<char *>("bottomShadowPixmap")
#define XtNshadowThickness const_cast<char *>("shadowThickness")

extern WidgetClass xkwMenuWidgetClass;

// True when WINDOW is the window of one of the menu levels of the menu widget W.
bool xkwmenu_window_p(Widget w, Window window);
// Redraw level 0 of the menu widget W.
void xkwmenu_redisplay(Widget w);
