/*
 * Finds visible widgets by a path of parts, each of which can ask for a class, an object name, a
 * text and an index. parseSelector cuts the path at '>' and has parsePart read each piece;
 * findWidgets then takes the parts in turn, searching below the widgets that the previous part
 * matched. Matches are put in reading order before an index picks one. widgetText decides what
 * counts as a widget's text, both for matching and for the list that textWidgets returns.
 */
#include "selector.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>

namespace e2e {

namespace {

// The colon is included so that a qualified class name such as ns::Name is read in one go.
bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char(':');
}

// Reads "text" or a bare run up to the next '[', '~', '=' or '#'.
QString readText(const QString& text, int& i)
{
    // i is moved past what was read, or set to -1 when the quote is not closed, which parsePart
    // tests for.
    QString value;
    if (i < text.size() && text.at(i) == QLatin1Char('"')) {
        const int close = text.indexOf(QLatin1Char('"'), i + 1);
        if (close < 0) {
            i = -1;
            return value;
        }
        value = text.mid(i + 1, close - i - 1);
        i = close + 1;
        return value;
    }
    // A bare text ends only at '[' or '#', so a text containing either has to be quoted.
    while (i < text.size() && text.at(i) != QLatin1Char('[') && text.at(i) != QLatin1Char('#'))
        value += text.at(i++);
    return value;
}

// The class or '*' comes first, the conditions after it. QPushButton#ok=Save[1] gives class
// QPushButton, object name ok, exact text Save and index 1. A '*' leaves className empty, which
// matches takes as any class.
bool parsePart(const QString& text, SelectorPart& part, QString& error)
{
    int i = 0;
    if (i < text.size() && text.at(i) == QLatin1Char('*')) {
        ++i;
    } else {
        while (i < text.size() && isNameChar(text.at(i)))
            part.className += text.at(i++);
    }
    while (i < text.size()) {
        const QChar c = text.at(i++);
        if (c == QLatin1Char('#')) {
            while (i < text.size() && isNameChar(text.at(i)))
                part.objectName += text.at(i++);
            if (part.objectName.isEmpty()) {
                error = QStringLiteral("empty object name in ") + text;
                return false;
            }
        } else if (c == QLatin1Char('=') || c == QLatin1Char('~')) {
            part.exactText = c == QLatin1Char('=');
            part.text = readText(text, i);
            if (i < 0) {
                error = QStringLiteral("unclosed quote in ") + text;
                return false;
            }
        } else if (c == QLatin1Char('[')) {
            const int close = text.indexOf(QLatin1Char(']'), i);
            bool ok = false;
            // Without a closing bracket toInt is not called, so ok stays false and the index is
            // refused like one that is no number.
            part.index = close < 0 ? -1 : text.mid(i, close - i).toInt(&ok);
            if (!ok || part.index < 0) {
                error = QStringLiteral("bad index in ") + text;
                return false;
            }
            i = close + 1;
        } else {
            error = QStringLiteral("unexpected '%1' in %2").arg(c).arg(text);
            return false;
        }
    }
    // A part that sets no condition is refused unless it is a plain "*". Empty quotes do not help,
    // because matches skips an empty text.
    if (part.className.isEmpty() && part.objectName.isEmpty() && part.text.isEmpty() && text != QLatin1String("*")
        && part.index < 0) {
        error = QStringLiteral("empty part");
        return false;
    }
    return true;
}

bool containsText(QWidget* widget, const QString& words)
{
    if (widgetText(widget).contains(words))
        return true;
    // Visible descendants count too, so '~' matches a container or window as well as the label
    // inside it that shows the words.
    for (QWidget* child : widget->findChildren<QWidget*>()) {
        if (child->isVisible() && widgetText(child).contains(words))
            return true;
    }
    return false;
}

bool matches(QWidget* widget, const SelectorPart& part)
{
    if (!part.className.isEmpty() && !inheritsClass(widget, part.className))
        return false;
    if (!part.objectName.isEmpty() && widget->objectName() != part.objectName)
        return false;
    if (!part.text.isEmpty()) {
        // '=' compares the widget's own text, trimmed, as a whole; '~' looks for a part of it,
        // also within its children.
        if (part.exactText ? widgetText(widget).trimmed() != part.text : !containsText(widget, part.text))
            return false;
    }
    return true;
}

void sortByReadingOrder(QList<QWidget*>& widgets)
{
    // Global coordinates make widgets of different windows comparable. Rows are told apart by
    // exact y: a widget at 200,99 comes before one at 10,100. Widgets with the same corner, such
    // as a container and a child that fills it, keep the order they came in, which needs a stable
    // sort.
    std::stable_sort(widgets.begin(), widgets.end(), [](QWidget* a, QWidget* b) {
        const QPoint pa = a->mapToGlobal(QPoint(0, 0));
        const QPoint pb = b->mapToGlobal(QPoint(0, 0));
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
}

} // namespace

Selector parseSelector(const QString& text)
{
    Selector selector;
    // '>' outside quotes separates the parts.
    QStringList pieces;
    QString piece;
    bool quoted = false;
    for (const QChar c : text) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('>')) {
            pieces << piece.trimmed();
            piece.clear();
        } else {
            piece += c;
        }
    }
    pieces << piece.trimmed();
    for (const QString& p : pieces) {
        SelectorPart part;
        // An empty piece, as in "A > ", never reaches parsePart, so its error is filled in here.
        // One bad piece clears all parts, so that half a path is not searched.
        if (p.isEmpty() || !parsePart(p, part, selector.error)) {
            if (selector.error.isEmpty())
                selector.error = QStringLiteral("empty part in ") + text;
            selector.parts.clear();
            return selector;
        }
        selector.parts.append(part);
    }
    return selector;
}

bool inheritsClass(const QWidget* widget, const QString& name)
{
    // Goes from the widget's own class up to QObject, so a base such as QAbstractButton matches
    // its subclasses. A class without Q_OBJECT goes by the name of its nearest base that has it.
    for (const QMetaObject* meta = widget->metaObject(); meta; meta = meta->superClass()) {
        const QString className = QString::fromLatin1(meta->className());
        // section() with -1 takes what follows the last "::", so ns::PushButton is found by its
        // full name and by PushButton.
        if (className == name || className.section(QStringLiteral("::"), -1) == name)
            return true;
    }
    return false;
}

QString widgetText(const QWidget* widget)
{
    if (auto* label = qobject_cast<const QLabel*>(widget)) {
        const QString text = label->text();
        // Markup is removed so that selectors compare the words: <b>Save</b> is matched as Save.
        return Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
    }
    if (auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text();
    if (auto* edit = qobject_cast<const QLineEdit*>(widget))
        return edit->text();
    if (auto* combo = qobject_cast<const QComboBox*>(widget))
        return combo->currentText();
    if (auto* group = qobject_cast<const QGroupBox*>(widget))
        return group->title();
    if (auto* edit = qobject_cast<const QTextEdit*>(widget))
        return edit->toPlainText();
    // Reached only by types not handled above, so a label shown as its own window gives its text,
    // not its title.
    if (widget->isWindow())
        return widget->windowTitle();
    return QString();
}

QList<QWidget*> findWidgets(const Selector& selector)
{
    QList<QWidget*> found;
    if (!selector.isValid())
        return found;
    for (int n = 0; n < selector.parts.size(); ++n) {
        const SelectorPart& part = selector.parts.at(n);
        QList<QWidget*> candidates;
        if (n == 0) {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (!top->isVisible())
                    continue;
                candidates << top;
                // The first part can match a top-level widget itself; later parts see only what
                // lies inside the earlier matches.
                candidates << top->findChildren<QWidget*>();
            }
        } else {
            // findChildren descends through all levels, so '>' means anywhere inside, not a direct
            // child.
            for (QWidget* parent : found)
                candidates << parent->findChildren<QWidget*>();
        }
        QList<QWidget*> next;
        // When one match lies inside another, their common descendants turn up twice, and a child
        // window is both top-level and below its parent. Duplicates would shift the index.
        QSet<QWidget*> seen;
        for (QWidget* widget : candidates) {
            if (widget->isVisible() && !seen.contains(widget) && matches(widget, part)) {
                seen.insert(widget);
                next << widget;
            }
        }
        sortByReadingOrder(next);
        // The index counts from 0 over the matches under all parents together. With three matches,
        // [2] picks the last and [3] empties the list, which ends the search.
        if (part.index >= 0)
            next = part.index < next.size() ? QList<QWidget*>{next.at(part.index)} : QList<QWidget*>();
        found = next;
        if (found.isEmpty())
            break;
    }
    return found;
}

QList<QWidget*> textWidgets(QWidget* root)
{
    QList<QWidget*> widgets;
    // root must not be null; it is a candidate itself, ahead of its descendants.
    QList<QWidget*> candidates{root};
    candidates << root->findChildren<QWidget*>();
    for (QWidget* widget : candidates) {
        if (!widget->isVisible() || (widget->isWindow() && widget != root))
            continue;
        // Narrower than widgetText: window titles and the contents of a QTextEdit are not listed.
        const bool carriesText = qobject_cast<QLabel*>(widget) || qobject_cast<QAbstractButton*>(widget)
                                 || qobject_cast<QLineEdit*>(widget) || qobject_cast<QComboBox*>(widget)
                                 || qobject_cast<QGroupBox*>(widget);
        if (carriesText && !widgetText(widget).trimmed().isEmpty())
            widgets << widget;
    }
    sortByReadingOrder(widgets);
    return widgets;
}

} // namespace e2e
