#pragma once

// The gallery finds its way through the running program as a user does: by the controls that
// are on screen, named as a screen reader names them, in whatever language the window shows.
#include <gtk/gtk.h>

#include <chrono>
#include <string>
#include <string_view>

namespace gallery {

// What a screen reader says for `widget`: its accessible name, or the name of the label it is
// labelled by.
std::string spokenName(GtkWidget* widget);

// The first widget of `type` (or a subtype) on screen in any window whose spoken name is `name`;
// nullptr when there is none.
GtkWidget* findShowing(GType type, std::string_view name);

// Waits for a control of `type` named `name` to be on screen; fails the test when it does not
// come within `limit`.
GtkWidget* waitForShowing(GType type, std::string_view name,
                          std::chrono::milliseconds limit = std::chrono::seconds(20));

// Presses the button named `name` once it is on screen and can be pressed.
void press(std::string_view name);

// Puts `text` into the field named `name`.
void typeInto(std::string_view name, const std::string& text);

// Waits until no spinner turns on screen, then lets the last frames be drawn.
void waitUntilSettled(std::chrono::milliseconds limit = std::chrono::seconds(20));

// What is wrong with the layout on screen, one line per fault; empty when nothing is: a capped
// column (a page's content) wider than its cap because something in it will not shrink, or a
// dialog (a window over the main one) narrower than its content needs.
std::string layoutFaults();

// The texts of every label on screen, to say what was shown when a step fails.
std::string textsOnScreen();

}  // namespace gallery
