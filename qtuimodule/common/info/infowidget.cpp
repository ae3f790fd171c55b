/*
 * Draws one row with an icon, a title and either major and minor texts or a grid of feature marks,
 * and turns a click on it into a signal. The row keeps its texts untranslated, so localize can put
 * them through the dictionary again at any time. The arrow doubles as the switch for clicking: it
 * starts hidden, and until setArrowVisible shows it neither the mouse nor click() emits anything.
 * The icon table is shared by all rows and filled by the first one.
 */
#include "infowidget.h"

#include "dictionary.h"
#include "ui_infowidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

QMap<QString, QString>& iconTable()
{
    static QMap<QString, QString> table;
    return table;
}

void fillIconTable(bool highDensity)
{
    static const char* const kinds[][2] = {
        {"Device", "device.png"},   {"Display", "display.png"},   {"Chipset", "chipset.png"},
        {"CPU", "cpu.png"},         {"GPU", "gpu.png"},           {"3D API", "3d_api.png"},
        {"CL API", "3d_api.png"},   {"Memory", "ram.png"},        {"Storage", "storage.png"},
        {"Features", "features.png"}, {"Battery", "battery.png"}, {"FrontCamera", "front_camera.png"},
        {"BackCamera", "back_camera.png"}, {"OS", "windows.png"},
    };
    // On a dense screen each picture name gets the prefix, so "CPU" maps to "retina_cpu.png"
    // instead of "cpu.png".
    const QString prefix = highDensity ? QStringLiteral("retina_") : QString();
    for (const auto& entry : kinds)
        iconTable().insert(QLatin1String(entry[0]), prefix + QLatin1String(entry[1]));
}

// Selector "QLabel" and picture "support.png" give "QLabel { border-image: url(:/support.png) 0 0
// 0 0 stretch stretch; }", which scales the picture to the label's size.
QString borderImage(const QString& selector, const QString& picture)
{
    return QStringLiteral("%1 { border-image: url(:/%2) 0 0 0 0 stretch stretch; }").arg(selector, picture);
}

} // namespace

InfoWidget::InfoWidget(const QString& kind, const QString& title, const QString& major,
                       const QString& minor, QWidget* parent)
    : QWidget(parent), ui(new Ui::InfoWidget), m_kind(kind), m_title(title), m_major(major), m_minor(minor)
{
    ui->setupUi(this);
    m_devicePixelRatio = static_cast<double>(devicePixelRatio());

    if (iconTable().isEmpty())
        fillIconTable(m_devicePixelRatio > 1.0);
    if (m_devicePixelRatio > 1.0)
        ui->openArrowLabel->setStyleSheet(borderImage(QStringLiteral("QLabel"), QStringLiteral("retina_arrow.png")));
    ui->titleIcon->setStyleSheet(borderImage(QStringLiteral("QLabel#titleIcon"), iconTable().value(m_kind)));

    // Empty texts take no room, and the feature area shows only when both are empty. setMajorText
    // does not revisit this choice.
    ui->minorLabel->setVisible(!m_minor.isEmpty());
    ui->majorLabel->setVisible(!m_major.isEmpty());
    ui->gadgetWidget->setVisible(m_major.isEmpty() && m_minor.isEmpty());
    ui->openArrowLabel->hide();
    localize();
}

InfoWidget::~InfoWidget() = default;

const QMap<QString, QString>& InfoWidget::icons()
{
    return iconTable();
}

// Adds a name and a mark for each feature, in key order, perRow pairs to a line. An empty map
// changes nothing. The cast relies on the form giving gadgetWidget a vertical layout.
void InfoWidget::setFeatures(const QMap<QString, QVariant>& features, int perRow)
{
    if (features.isEmpty())
        return;
    ui->gadgetWidget->show();
    auto* grid = static_cast<QVBoxLayout*>(ui->gadgetWidget->layout());
    QHBoxLayout* line = nullptr;
    int inLine = 0;
    int remaining = features.size();
    for (auto it = features.constBegin(); it != features.constEnd(); ++it) {
        if (!line) {
            line = new QHBoxLayout;
            line->setSpacing(5);
            // Each new line goes in at the top, above the earlier ones: 10 features at 4 per line
            // make lines of 4, 4 and 2, with the 2 uppermost.
            grid->insertLayout(0, line);
            inLine = 0;
        }
        auto* name = new QLabel(ui->gadgetWidget);
        name->setTextFormat(Qt::PlainText);
        name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        name->setText(QtUI::translate(it.key()) + QLatin1Char(':'));
        line->addWidget(name);
        // Both lists grow together, because localize pairs label and key by index.
        featureLabels.append(name);
        featureKeys.append(it.key());

        auto* mark = new QLabel(ui->gadgetWidget);
        mark->setFixedSize(14, 14);
        mark->setAlignment(Qt::AlignCenter);
        mark->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        mark->setStyleSheet(borderImage(QStringLiteral("QLabel"), it.value().toBool()
                                                                     ? QStringLiteral("support.png")
                                                                     : QStringLiteral("notsupport.png")));
        line->addWidget(mark);

        ++inLine;
        --remaining;
        if (remaining == 0 || inLine == perRow) {
            // The stretching spacer takes the spare width and keeps the pairs to the left, also in
            // a line that is not full.
            line->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Preferred));
            line = nullptr;
        }
    }
}

void InfoWidget::setMajorText(const QString& text)
{
    m_major = text;
    ui->majorLabel->setText(translateWords(m_major));
}

void InfoWidget::setArrowVisible(bool visible)
{
    ui->openArrowLabel->setVisible(visible);
}

// Translates word by word, so a text may mix values and keys: "57%, BatteryCharging" is looked up
// as "57%," and "BatteryCharging" and joined with a space again.
QString InfoWidget::translateWords(const QString& text)
{
    QStringList words = text.split(QLatin1Char(' '));
    for (QString& word : words)
        word = QtUI::translate(word);
    return words.join(QLatin1Char(' '));
}

void InfoWidget::localize()
{
    ui->titleLabel->setText(QtUI::translate(m_title));
    ui->majorLabel->setText(translateWords(m_major));
    ui->minorLabel->setText(translateWords(m_minor));
    for (int i = 0; i < featureLabels.size(); ++i)
        featureLabels[i]->setText(QtUI::translate(featureKeys[i]) + QLatin1Char(':'));
}

void InfoWidget::click()
{
    // isHidden tells whether the arrow itself was hidden, so the answer holds even while the row's
    // tab is not on screen.
    if (!ui->openArrowLabel->isHidden())
        emit clicked();
}

QRect InfoWidget::clickArea() const
{
    return QRect(ui->iconPanel->width() + ui->verticalLine->width(), 0, ui->infoPanel->width(),
                 ui->infoPanel->height());
}

void InfoWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    if (clickArea().contains(event->pos()))
        pressedWidget = ui->infoPanel;
}

// A click counts only if the left button went down and came up inside the area. The press is
// forgotten on every left release, so one dragged outside cannot complete a later click.
void InfoWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const bool completed = clickArea().contains(event->pos()) && pressedWidget == ui->infoPanel
                           && !ui->openArrowLabel->isHidden();
    pressedWidget = nullptr;
    // The page may rebuild its rows in answer, so nothing of this row is touched afterwards.
    if (completed)
        emit clicked();
}
