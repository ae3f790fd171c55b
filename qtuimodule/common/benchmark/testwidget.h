#pragma once

#include "selectablewidget.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

namespace Ui {
class TestWidget;
}

// The row of one test, or of an on-screen test with its off-screen variant, in the test lists:
// with check columns on the Home tab, with result columns on the Results tab, and as a
// selectable row on the Compare tab. The factories make the kinds; the row keeps its test ids
// and the dictionary keys of its texts so that it can translate them again.
class TestWidget : public SelectableWidget {
    Q_OBJECT
public:
    TestWidget(const QString& titleKey, const QString& descriptionKey, const QStringList& arguments,
               QWidget* parent = nullptr);
    ~TestWidget() override;

    // One check column (Home tab, ordinary tests).
    static TestWidget* createSelectionRow(const QString& titleKey, const QString& descriptionKey,
                                          const QStringList& arguments, QWidget* parent);
    // An on-screen and an off-screen check column (Home tab, pairs).
    static TestWidget* createPairedSelectionRow(const QString& titleKey, const QString& descriptionKey,
                                                const QStringList& arguments, QWidget* parent);
    // One result column (Results tab, ordinary tests).
    static TestWidget* createResultRow(const QString& titleKey, const QString& descriptionKey,
                                       const QStringList& arguments, QWidget* parent);
    // Two result columns (Results tab, pairs).
    static TestWidget* createPairedResultRow(const QString& titleKey, const QString& descriptionKey,
                                             const QStringList& arguments, QWidget* parent);
    // Neither checks nor results; selected by a click on its title (Compare tab).
    static TestWidget* createSelectableRow(const QString& titleKey, const QString& descriptionKey,
                                           const QStringList& arguments, QWidget* parent);

    // The icon follows the id; an off-screen id shows the icon of its on-screen test.
    void setOnscreenTestId(const std::string& id);
    void setOffscreenTestId(const std::string& id);
    void setTestId(const std::string& id);
    std::string onscreenTestId() const { return onscreenId; }
    std::string offscreenTestId() const { return offscreenId; }

    // The check setters are ignored while the row is disabled.
    void setOnscreenChecked(bool checked);
    void setOffscreenChecked(bool checked);
    void setChecked(bool checked);
    bool isOnscreenChecked() const { return onscreenChecked; }
    bool isOffscreenChecked() const { return offscreenChecked; }
    bool isAnyChecked() const;
    bool isFullyChecked() const;
    // The ids whose checks are on, on-screen first; nothing for a disabled row.
    std::vector<std::string> selectedTestIds() const;
    bool hasOffscreenCheck() const { return offscreenCheckColumn; }

    // Shown in place of the checks while the row is disabled; already translated.
    void setStatusText(const QString& text);
    QString statusText() const { return status; }

    // An empty minor text centres the major text and hides the minor one.
    void setOnscreenResult(const QString& major, const QString& minor);
    void setOffscreenResult(const QString& major, const QString& minor);
    QString onscreenMajorText() const;
    QString offscreenMajorText() const;
    void setOnscreenArrowVisible(bool visible);
    void setOffscreenArrowVisible(bool visible);
    bool isOnscreenArrowVisible() const;
    void setOffscreenResultVisible(bool visible);

    QString titleKey() const { return title; }
    QString descriptionKey() const { return description; }
    QStringList textArguments() const { return arguments; }
    QString translatedDescription() const;

    bool isSelectable() const { return selectable; }
    void setSubresultIndex(int index) { subresultIndex = index; }

    // The Compare tab's sub-result index of the row; -1 when it has none.
    int subresultIndex = -1;

signals:
    void toggled(bool checked);
    void clicked();
    void descriptionClicked();
    void resultClicked(const std::string& testId);

public slots:
    void localize();
    void clickCheckOnscreen();
    void clickCheckOffscreen();
    void clickResultOnscreen();
    void clickResultOffscreen();
    void clickDescription();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private slots:
    void onSelected();
    void onDeselected();

private:
    enum class Kind { Selection, PairedSelection, Result, PairedResult, Selectable };
    static TestWidget* create(Kind kind, const QString& titleKey, const QString& descriptionKey,
                              const QStringList& arguments, QWidget* parent);

    void setTitle(const QString& key);
    void setDescription(const QString& key);
    void applyCheckLook(bool onscreen);
    void setIcon(const std::string& pictureId);
    // The click areas in the row's coordinates: the title, the first and the second column.
    QRect titleArea() const;
    QRect firstColumn() const;
    QRect secondColumn() const;

    std::unique_ptr<Ui::TestWidget> ui;
    std::string onscreenId;
    std::string offscreenId;
    bool onscreenChecked = true;
    bool offscreenChecked = true;
    QWidget* pressedWidget = nullptr;
    QString title;
    QString description;
    QString status;
    QStringList arguments;
    bool selectable = false;
    bool offscreenCheckColumn = false;
    double devicePixelRatio;
};
