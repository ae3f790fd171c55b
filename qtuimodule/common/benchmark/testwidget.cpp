/*
 * Builds one row of a test list, with title, description and icon, and either check columns,
 * result columns or a row-wide selection, as the requested kind decides. The row keeps dictionary
 * keys and arguments rather than finished texts, so each resize, show or language change
 * translates and shortens them anew. Mouse presses and releases are matched against areas computed
 * from the panels' sizes and become signals. Two check flags hold the selection state; the style
 * sheets are redrawn from them, and the enabled state decides whether checks or a status text are
 * shown.
 */
#include "testwidget.h"

#include "ui_testwidget.h"

#include "builtinpicture.h"
#include "dictionary.h"
#include "elidedtext.h"

#include <QFontMetrics>
#include <QMouseEvent>

namespace {

// %1 takes the background colour and %2 the resource name of the picture. The selectors name the
// objects, so a sheet set on the column reaches its label but leaves other children alone.
const char kOnscreenCheckStyle[] = "QWidget#onscreenCheckWidget { background-color: %1 } "
                                   "QLabel#onscreenCheckLabel { border-image: url(:/%2) 0 0 0 0 stretch stretch; }";
const char kOffscreenCheckStyle[] = "QWidget#offscreenCheckWidget { background-color: %1 } "
                                    "QLabel#offscreenCheckLabel { border-image: url(:/%2) 0 0 0 0 stretch stretch; }";

// About two wrapped lines of the description fit the row.
constexpr double kDescriptionLines = 1.75;

} // namespace

TestWidget::TestWidget(const QString& titleKey, const QString& descriptionKey, const QStringList& textArguments,
                       QWidget* parent)
    : SelectableWidget(parent), ui(new Ui::TestWidget), title(titleKey), description(descriptionKey),
      arguments(textArguments)
{
    // This comes first because everything below works on the widgets it creates.
    ui->setupUi(this);
    // Dictionary texts may come from synchronised files: shown as they are, never as markup.
    for (QLabel* label : {ui->titleLabel, ui->descriptionLabel, ui->incompatibleLabel, ui->onscreenMajorLabel,
                          ui->onscreenMinorLabel, ui->offscreenMajorLabel, ui->offscreenMinorLabel})
        label->setTextFormat(Qt::PlainText);
    // The ratio is stored before the first applyCheckLook call, which reads it to pick the
    // picture.
    devicePixelRatio = devicePixelRatioF();
    if (devicePixelRatio > 1.0) {
        for (QLabel* arrow : {ui->openArrowLabel, ui->onscreenArrowLabel, ui->offscreenArrowLabel})
            arrow->setStyleSheet("QLabel { border-image: url(:/retina_arrow.png) 0 0 0 0 stretch stretch; }");
    }
    ui->incompatibleLabel->hide();
    pressedWidget = nullptr;

    applyCheckLook(true);
    applyCheckLook(false);
    setTitle(title);
    setDescription(description);
    ui->incompatibleLabel->setText(status);
}

TestWidget::~TestWidget() = default;

// The form holds the parts of all kinds, and the kind decides which stay visible. PairedSelection
// shows the check panel with both columns, while Selection hides the offscreen column and its
// line. Selectable shows neither panel, so firstColumn() and secondColumn() are empty and only the
// title area reacts to clicks.
TestWidget* TestWidget::create(Kind kind, const QString& titleKey, const QString& descriptionKey,
                               const QStringList& arguments, QWidget* parent)
{
    auto* row = new TestWidget(titleKey, descriptionKey, arguments, parent);
    Ui::TestWidget& ui = *row->ui;
    const bool checks = kind == Kind::Selection || kind == Kind::PairedSelection;
    const bool results = kind == Kind::Result || kind == Kind::PairedResult;
    ui.checkPanel->setVisible(checks);
    ui.resultPanel->setVisible(results);
    // Remembered as a flag because the column is also hidden while the row is disabled, so its
    // visibility alone cannot tell changeEvent whether to bring it back.
    row->offscreenCheckColumn = kind == Kind::PairedSelection;
    ui.offscreenCheckWidget->setVisible(row->offscreenCheckColumn);
    ui.verticalLine1->setVisible(row->offscreenCheckColumn);
    row->setOffscreenResultVisible(kind == Kind::PairedResult);
    if (kind == Kind::Selectable) {
        ui.verticalLine0->hide();
        row->selectable = true;
        // The highlight follows the base class's signals rather than the click.
        connect(row, &SelectableWidget::selected, row, &TestWidget::onSelected);
        connect(row, &SelectableWidget::deselected, row, &TestWidget::onDeselected);
    }
    return row;
}

TestWidget* TestWidget::createSelectionRow(const QString& titleKey, const QString& descriptionKey,
                                           const QStringList& arguments, QWidget* parent)
{
    return create(Kind::Selection, titleKey, descriptionKey, arguments, parent);
}

TestWidget* TestWidget::createPairedSelectionRow(const QString& titleKey, const QString& descriptionKey,
                                                 const QStringList& arguments, QWidget* parent)
{
    return create(Kind::PairedSelection, titleKey, descriptionKey, arguments, parent);
}

TestWidget* TestWidget::createResultRow(const QString& titleKey, const QString& descriptionKey,
                                        const QStringList& arguments, QWidget* parent)
{
    return create(Kind::Result, titleKey, descriptionKey, arguments, parent);
}

TestWidget* TestWidget::createPairedResultRow(const QString& titleKey, const QString& descriptionKey,
                                              const QStringList& arguments, QWidget* parent)
{
    return create(Kind::PairedResult, titleKey, descriptionKey, arguments, parent);
}

TestWidget* TestWidget::createSelectableRow(const QString& titleKey, const QString& descriptionKey,
                                            const QStringList& arguments, QWidget* parent)
{
    return create(Kind::Selectable, titleKey, descriptionKey, arguments, parent);
}

// Texts --------------------------------------------------------------------------------------------

void TestWidget::setTitle(const QString& key)
{
    // The key is kept, not the text, so that localize() and the resize and show handlers can start
    // again from the full translation. The elided result fits only the label's width at this
    // moment.
    title = key;
    const QString text = QtUI::translate(key, arguments);
    QLabel* label = ui->titleLabel;
    // The text is cut to the character limit before it is measured, which bounds the cost of
    // measuring a very long text.
    label->setText(QFontMetrics(label->font()).elidedText(text.left(QtUI::kMaxElidedChars), Qt::ElideRight,
                                                          label->width()));
}

void TestWidget::setDescription(const QString& key)
{
    description = key;
    const QString text = QtUI::translate(key, arguments);
    QLabel* label = ui->descriptionLabel;
    // The elision works on a single line, so the wrapped label gets a wider budget: a label 200
    // pixels wide allows 350 pixels of text. The budget stays below two full widths because
    // wrapping at words leaves line ends unused.
    const int width = qRound(label->width() * kDescriptionLines);
    label->setText(QFontMetrics(label->font()).elidedText(text.left(QtUI::kMaxElidedChars), Qt::ElideRight, width));
}

QString TestWidget::translatedDescription() const
{
    // Translated afresh from the key, so the caller gets the whole text and not the shortened one
    // on the label.
    return QtUI::translate(description, arguments);
}

void TestWidget::setStatusText(const QString& text)
{
    // Unlike the title and the description, this is display text and not a key, so a language
    // change does not translate it; the caller has to set it again.
    status = text;
    ui->incompatibleLabel->setText(status);
}

void TestWidget::localize()
{
    setTitle(title);
    setDescription(description);
    // Already translated when it was set.
    ui->incompatibleLabel->setText(status);
}

// Ids and icon -------------------------------------------------------------------------------------

void TestWidget::setIcon(const std::string& pictureId)
{
    // The id comes from the synchronised test list: the sheet names the built-in picture it
    // maps to, never the id; an id without one shows no icon.
    const QString picture = QtUI::builtinPicture(QString::fromStdString(pictureId));
    // An id without a picture still sets a sheet, which removes the icon left by an earlier id.
    ui->testIconLabel->setStyleSheet(
        picture.isEmpty() ? QStringLiteral("QLabel#testIconLabel { border-image: none; }")
                          : QString("QLabel#testIconLabel { border-image: url(:/%1) 0 0 0 0 stretch stretch; }")
                                .arg(picture));
}

void TestWidget::setOnscreenTestId(const std::string& id)
{
    onscreenId = id;
    setIcon(id);
}

// The stored id keeps its suffix, and only the picture lookup drops it: "cl_a_off" looks up
// "cl_a", so both ids of a pair lead to the same icon. The row has one icon, so the id set last
// decides it.
void TestWidget::setOffscreenTestId(const std::string& id)
{
    offscreenId = id;
    setIcon(QString::fromStdString(id).remove(QStringLiteral("_off")).toStdString());
}

// A row with a single test keeps its id in the onscreen slot, which is where selectedTestIds() and
// the onscreen result click read it.
void TestWidget::setTestId(const std::string& id)
{
    setOnscreenTestId(id);
}

// Checks -------------------------------------------------------------------------------------------

void TestWidget::applyCheckLook(bool onscreen)
{
    // The flag must be changed before this is called, since the look is derived from it alone.
    // Colours and picture names are read from the row's properties at every call.
    const bool on = onscreen ? onscreenChecked : offscreenChecked;
    const QString color = property(on ? "selectColor" : "unselectColor").toString();
    QString picture = property(on ? "checkedPic" : "uncheckedPic").toString();
    if (devicePixelRatio > 1.0)
        picture.prepend(QStringLiteral("retina_"));
    QWidget* column = onscreen ? ui->onscreenCheckWidget : ui->offscreenCheckWidget;
    // The two-argument form of arg() fills both markers in one pass, so a percent sign in the
    // colour is not taken for a marker.
    column->setStyleSheet(QString::fromLatin1(onscreen ? kOnscreenCheckStyle : kOffscreenCheckStyle)
                              .arg(color, picture));
}

void TestWidget::setOnscreenChecked(bool checked)
{
    // A disabled row keeps its flag and its empty look; the change is dropped, not saved for
    // later.
    if (!isEnabled())
        return;
    onscreenChecked = checked;
    applyCheckLook(true);
}

void TestWidget::setOffscreenChecked(bool checked)
{
    if (!isEnabled())
        return;
    offscreenChecked = checked;
    applyCheckLook(false);
}

void TestWidget::setChecked(bool checked)
{
    if (!isEnabled())
        return;
    setOnscreenChecked(checked);
    if (offscreenCheckColumn)
        setOffscreenChecked(checked);
}

bool TestWidget::isAnyChecked() const
{
    // A label also counts as disabled when the row or one of its ancestors is, so a disabled row
    // is never reported as checked, even though its flags are kept.
    const bool onscreen = onscreenChecked && ui->onscreenCheckLabel->isEnabled();
    const bool offscreen = offscreenCheckColumn && offscreenChecked && ui->offscreenCheckLabel->isEnabled();
    return onscreen || offscreen;
}

bool TestWidget::isFullyChecked() const
{
    const bool onscreen = onscreenChecked && ui->onscreenCheckLabel->isEnabled();
    // A missing offscreen column counts as checked, otherwise a single row could never be full. A
    // pair with only the onscreen check set is checked in isAnyChecked() but not here.
    const bool offscreen = !offscreenCheckColumn || (offscreenChecked && ui->offscreenCheckLabel->isEnabled());
    return onscreen && offscreen;
}

std::vector<std::string> TestWidget::selectedTestIds() const
{
    std::vector<std::string> ids;
    if (!isEnabled())
        return ids;
    // The onscreen id comes before the offscreen one, and an id that was never set is left out, so
    // callers receive no empty strings.
    if (onscreenChecked && !onscreenId.empty())
        ids.push_back(onscreenId);
    if (offscreenChecked && !offscreenId.empty())
        ids.push_back(offscreenId);
    return ids;
}

void TestWidget::clickCheckOnscreen()
{
    // The flag changes before the signals go out, so a slot that asks the row for its selection
    // sees the new state. The row is still used between the two signals, so a directly connected
    // slot must not delete it at once.
    setOnscreenChecked(!onscreenChecked);
    emit toggled(onscreenChecked);
    emit clicked();
}

void TestWidget::clickCheckOffscreen()
{
    setOffscreenChecked(!offscreenChecked);
    emit toggled(offscreenChecked);
    emit clicked();
}

void TestWidget::clickResultOnscreen()
{
    emit resultClicked(onscreenId);
}

void TestWidget::clickResultOffscreen()
{
    emit resultClicked(offscreenId);
}

void TestWidget::clickDescription()
{
    // The signal goes out before the selection changes, and the row is read again afterwards, so a
    // slot must not delete it directly.
    emit descriptionClicked();
    if (selectable)
        select();
}

// Results ------------------------------------------------------------------------------------------

namespace {

void fillResult(QLabel* majorLabel, QLabel* minorLabel, const QString& major, const QString& minor)
{
    // Error texts and configuration names come from result files, of any length.
    QtUI::setElidedText(majorLabel, major);
    QtUI::setElidedText(minorLabel, minor);
    // Without a second line the major text is centred in its label. With one, it moves to the
    // bottom edge, next to the minor text. Both branches set everything, so a row can be filled
    // again with either form.
    if (minor.isEmpty()) {
        majorLabel->setAlignment(Qt::AlignCenter);
        minorLabel->hide();
    } else {
        majorLabel->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        minorLabel->show();
    }
}

} // namespace

void TestWidget::setOnscreenResult(const QString& major, const QString& minor)
{
    fillResult(ui->onscreenMajorLabel, ui->onscreenMinorLabel, major, minor);
}

void TestWidget::setOffscreenResult(const QString& major, const QString& minor)
{
    fillResult(ui->offscreenMajorLabel, ui->offscreenMinorLabel, major, minor);
}

QString TestWidget::onscreenMajorText() const
{
    return QtUI::elidedFullText(ui->onscreenMajorLabel);
}

QString TestWidget::offscreenMajorText() const
{
    return QtUI::elidedFullText(ui->offscreenMajorLabel);
}

void TestWidget::setOnscreenArrowVisible(bool visible)
{
    ui->onscreenArrowLabel->setVisible(visible);
}

void TestWidget::setOffscreenArrowVisible(bool visible)
{
    ui->offscreenArrowLabel->setVisible(visible);
}

bool TestWidget::isOnscreenArrowVisible() const
{
    // True only when the row and all its ancestors are shown too; before that it is false even for
    // an arrow that was switched on.
    return ui->onscreenArrowLabel->isVisible();
}

void TestWidget::setOffscreenResultVisible(bool visible)
{
    ui->offscreenResultWidget->setVisible(visible);
    // The separator goes with the column, so no line is left beside an empty place.
    ui->verticalLine3->setVisible(visible);
}

// Selection ----------------------------------------------------------------------------------------

void TestWidget::onSelected()
{
    // The selector matches the panel and every widget inside it, so the labels take the colour as
    // well.
    ui->descriptionPanel->setStyleSheet(
        QString("QWidget { background-color: %1; }").arg(property("selectColor").toString()));
}

void TestWidget::onDeselected()
{
    ui->descriptionPanel->setStyleSheet(
        QString("QWidget { background-color: %1; }").arg(property("unselectColor").toString()));
}

// Events -------------------------------------------------------------------------------------------

QRect TestWidget::titleArea() const
{
    return QRect(QPoint(0, 0), ui->descriptionPanel->size());
}

QRect TestWidget::firstColumn() const
{
    const QPoint origin(ui->descriptionPanel->width() + ui->verticalLine0->width(), 0);
    if (ui->checkPanel->isVisibleTo(this))
        return QRect(origin, ui->onscreenCheckWidget->size());
    if (ui->resultPanel->isVisibleTo(this))
        return QRect(origin, ui->onscreenResultWidget->size());
    // An empty rectangle contains no point, so a row without columns needs no special case in the
    // mouse handlers.
    return QRect();
}

QRect TestWidget::secondColumn() const
{
    const QRect first = firstColumn();
    // The width of verticalLine0 is used for the gap between the columns too: a first column at
    // 401 that is 80 wide puts the second at 482.
    const QPoint origin(first.x() + first.width() + ui->verticalLine0->width(), 0);
    if (ui->checkPanel->isVisibleTo(this))
        return QRect(origin, ui->offscreenCheckWidget->size());
    if (ui->resultPanel->isVisibleTo(this))
        return QRect(origin, ui->offscreenResultWidget->size());
    return QRect();
}

void TestWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        // An ignored event travels on to the parent widget, so other buttons can still be handled
        // there.
        event->ignore();
        return;
    }
    const QPoint pos = event->pos();
    const bool checks = ui->checkPanel->isVisibleTo(this);
    // Only the pressed area is recorded here; nothing is triggered until the release. The widget
    // pointer serves as a mark for the area and is merely compared later.
    if (firstColumn().contains(pos))
        pressedWidget = checks ? ui->onscreenCheckWidget : ui->onscreenResultWidget;
    else if (secondColumn().contains(pos))
        pressedWidget = checks ? ui->offscreenCheckWidget : ui->offscreenResultWidget;
    else if (titleArea().contains(pos))
        pressedWidget = ui->descriptionPanel;
    else
        pressedWidget = nullptr;
    event->accept();
}

void TestWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const QPoint pos = event->pos();
    QWidget* pressed = pressedWidget;
    // The mark is cleared before any signal goes out, so a slot that runs its own event loop finds
    // no stale press.
    pressedWidget = nullptr;
    event->accept();
    // A click counts only when press and release fall in the same area: pressing a check and
    // releasing over the title does nothing.
    if (titleArea().contains(pos) && pressed == ui->descriptionPanel)
        clickDescription();
    else if (firstColumn().contains(pos) && pressed == ui->onscreenCheckWidget)
        clickCheckOnscreen();
    else if (secondColumn().contains(pos) && pressed == ui->offscreenCheckWidget)
        clickCheckOffscreen();
    else if (firstColumn().contains(pos) && pressed == ui->onscreenResultWidget)
        clickResultOnscreen();
    else if (secondColumn().contains(pos) && pressed == ui->offscreenResultWidget)
        clickResultOffscreen();
}

void TestWidget::resizeEvent(QResizeEvent* event)
{
    SelectableWidget::resizeEvent(event);
    setTitle(title);
    setDescription(description);
}

void TestWidget::showEvent(QShowEvent* event)
{
    SelectableWidget::showEvent(event);
    // The labels may get their final width only when the row is shown, without a resize of the row
    // itself, so the texts are fitted again.
    setTitle(title);
    setDescription(description);
}

void TestWidget::changeEvent(QEvent* event)
{
    SelectableWidget::changeEvent(event);
    // This event also arrives when an ancestor is enabled or disabled, and isEnabled() already
    // gives the new state by then.
    if (event->type() != QEvent::EnabledChange)
        return;
    const bool enabled = isEnabled();
    ui->incompatibleLabel->setVisible(!enabled);
    ui->offscreenCheckWidget->setVisible(enabled && offscreenCheckColumn);
    ui->verticalLine1->setVisible(enabled && offscreenCheckColumn);
    ui->onscreenCheckLabel->setVisible(enabled);
    if (offscreenCheckColumn) {
        // The status text of a pair spans both check columns.
        const int column = ui->offscreenCheckWidget->maximumWidth();
        // The widened column takes the place of the hidden one and its line: with columns of 80
        // and a line of 1 it becomes 161, and the row's total stays the same. The maximum width is
        // read because hiding does not change it, so the form must limit that width.
        ui->onscreenCheckWidget->setFixedWidth(enabled ? column : 2 * column + ui->verticalLine1->maximumWidth());
    }
    if (enabled) {
        // Enabling checks both columns, whatever was checked before, and brings back the sheets
        // cleared on disabling. No toggled signal is sent for this.
        setOnscreenChecked(true);
        setOffscreenChecked(true);
    } else {
        // No tint behind the status text: the column shows no check while disabled.
        ui->onscreenCheckWidget->setStyleSheet(QString());
        ui->offscreenCheckWidget->setStyleSheet(QString());
    }
}
