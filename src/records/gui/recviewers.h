// The record viewers: the month's readings (RecData, with a chart) and
// events (RecEvent) as text lines, newest on top, with Clear and Cancel.
// Modal and resizable; each lists its table once, when it opens.
#pragma once

#include "gui/formtools.h"
#include "records/chartdata.h"
#include "records/outages.h"

#include <QAbstractListModel>
#include <QDialog>
#include <functional>

class QLabel;
class QListView;
class QListWidget;
class QTableWidget;
class QPushButton;
class QTabWidget;

namespace ups {

class ReadingsChart;

// The lines of a month as a list model: a line is built only when the view
// asks for it, so a month of readings opens at once.
class RecordLines : public QAbstractListModel {
public:
    using LineAt = std::function<QString(int row)>;
    explicit RecordLines(QObject* parent = nullptr) : QAbstractListModel(parent) { }
    void reset(int count, LineAt lineAt);
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : count_; }
    QVariant data(const QModelIndex& index, int role) const override;
    QString line(int row) const { return row >= 0 && row < count_ ? lineAt_(row) : QString(); }

private:
    int count_ = 0;
    LineAt lineAt_;
};

class RecordViewer : public QDialog {
public:
    QListView* Edit = nullptr;
    QPushButton* Command1 = nullptr;  // Clear
    QPushButton* Command2 = nullptr;  // Cancel
    QPushButton* Command3 = nullptr;  // Save
    QList<QLabel*> headings;

    RecordLines* lines() const { return lines_; }
    // The table's lines as listed, top first.
    QStringList listed() const;
    // What Save writes: UTF-8 comma-separated values with a header line,
    // ISO dates, oldest first.
    virtual QString csvText() const = 0;
    // Writes csvText() to `path`; a failure is said in a message box.
    bool saveCsv(const QString& path);

protected:
    // `captions` is the window's caption procedure.
    RecordViewer(QWidget* parent, CaptionWindow window, Captions (*captions)(), int headingPx);
    // A caption in the current language (the English design caption where
    // the procedure writes none).
    QString text(const char* control) const;
    // Builds the buttons and lays everything out; `content` is the list, or
    // what holds it.
    void finish(QWidget* content, const QPoint& contentTop, const QSize& size);
    void resizeEvent(QResizeEvent* e) override;
    // Moves the headings over their columns (they follow the list's
    // horizontal scrolling).
    virtual void placeHeadings() = 0;
    // Text position of character column `chars` of a line, in the list's
    // coordinates.
    int columnX(int chars) const;
    virtual bool tableHasRows() = 0;
    virtual bool clearTable() = 0;
    void clearClicked();
    void saveClicked();
    // The file name Save offers, without the folder.
    virtual QString csvName() const = 0;

    CaptionWindow window_;
    Captions (*captions_)();

    QWidget* content_ = nullptr;
    QWidget* headingStrip_ = nullptr;
    RecordLines* lines_ = nullptr;
};

class RecData : public RecordViewer {
public:
    // `classify` tells which events start and end a utility failure.
    explicit RecData(OutageClassifier classify, QWidget* parent = nullptr);
    ~RecData() override;
    ReadingsChart* chart() const { return chart_; }
    QTabWidget* tabs() const { return tabs_; }
    QString csvText() const override;

protected:
    void placeHeadings() override;
    bool tableHasRows() override;
    bool clearTable() override;
    QString csvName() const override;

private:
    void load();
    std::vector<DataRow> rows_;
    OutageClassifier classify_;
    std::vector<Outage> outages_;
    QTabWidget* tabs_ = nullptr;
    ReadingsChart* chart_ = nullptr;
};

class RecEvent : public RecordViewer {
public:
    // `classify` tells the outage events apart for the Summary tab.
    explicit RecEvent(QWidget* parent = nullptr, OutageEventClassifier classify = nullptr);
    QTabWidget* tabs() const { return tabs_; }
    const OutageHistory& history() const { return history_; }
    QLabel* lastOutage() const { return lastOutage_; }
    QListWidget* recent() const { return recent_; }
    QTableWidget* months() const { return months_; }
    // The events, or the summary while its tab is shown.
    QString csvText() const override;

protected:
    void placeHeadings() override;
    bool tableHasRows() override;
    bool clearTable() override;
    QString csvName() const override;

private:
    void load();
    void fillSummary();
    QWidget* buildSummary();
    OutageEventClassifier classify_;
    std::vector<EventRow> rows_;
    QStringList text_;
    OutageHistory history_;
    QTabWidget* tabs_ = nullptr;
    QLabel* lastOutage_ = nullptr;
    QListWidget* recent_ = nullptr;
    QTableWidget* months_ = nullptr;
};

// Opened modally from the panel's Record menu.
void ShowRecData(QWidget* parent, OutageClassifier classify);
void ShowRecEvent(QWidget* parent, OutageEventClassifier classify);

}  // namespace ups
