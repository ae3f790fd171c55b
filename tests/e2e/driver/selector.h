// Finds the client's widgets the way a test names them:
//   SELECTOR := PART ( '>' PART )*      each PART among the descendants of the one before
//   PART     := [Class] [#objectName] [="text" | ~"text"] [[index]]
// Class matches the class or any base class, with or without its namespace ("QtUI::HomePage",
// "HomePage", "QPushButton"); '*' is any widget. ="text" is the widget's own text (label,
// button, line edit, combo box, window title) exactly; ~"text" is a text of the widget or of a
// visible widget below it that contains the words. [index] picks one of the visible matches,
// counted in reading order (top to bottom, then left to right), from 0.
#pragma once

#include <QList>
#include <QString>
#include <QVector>

class QWidget;

namespace e2e {

struct SelectorPart
{
    QString className;
    QString objectName;
    QString text;
    bool exactText = false;
    int index = -1;
};

struct Selector
{
    QVector<SelectorPart> parts;
    QString error;
    bool isValid() const { return error.isEmpty() && !parts.isEmpty(); }
};

Selector parseSelector(const QString& text);

// Whether the widget's class or a base class has the name, with or without its namespace.
bool inheritsClass(const QWidget* widget, const QString& name);

// The widget's own visible text: what a person reads on it.
QString widgetText(const QWidget* widget);

// The visible widgets that the selector names, in reading order.
QList<QWidget*> findWidgets(const Selector& selector);

// The labels, buttons and fields at or below the widget that are visible and carry text, in
// reading order.
QList<QWidget*> textWidgets(QWidget* root);

} // namespace e2e
