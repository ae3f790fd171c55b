// What a person cannot read on a window: the labels, buttons and fields that are shown but cut
// by the window, by a parent or by the screen, a text that does not fit its widget (unless the
// widget shows it elided and keeps the whole text in its tool tip), a button squeezed below
// the size its text and padding need, and shown buttons or labels that lie over each other.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace e2e {

struct LayoutProblem
{
    QString kind;   // "off screen", "cut", "text cut", "squeezed", "overlap"
    QString widget; // the widget's class and object name, and its text
    QString detail;
};

// The problems of a top-level widget and everything shown in it. Widgets a scroll area has
// scrolled out of its view are not shown; one that its view cuts can be scrolled to.
QList<LayoutProblem> layoutProblems(QWidget* window);

QString describeWidget(const QWidget* widget);

} // namespace e2e
