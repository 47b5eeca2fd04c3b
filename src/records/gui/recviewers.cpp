/*
 * Shows the month's readings and the event log as modal dialogs whose list lines are built on
 * demand by a RecordLines model. RecordViewer holds what both share: the list view, a strip of
 * column headings that scrolls with it, and the Clear, Cancel and Save buttons with their
 * hand-placed layout. Each subclass builds its tab page, calls finish() to lay it out, then calls
 * load() to fill the model. The subclasses supply the line text, where the headings go, whether
 * the table has rows, how to clear it and what CSV Save writes.
 */
#include "records/gui/recviewers.h"

#include "gui/formdialog.h"
#include "gui/formtools.h"
#include "platform/clock.h"
#include "records/gui/readingschart.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QListWidget>
#include <QStandardPaths>
#include <QTableWidget>
#include <QKeySequence>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace ups {

namespace {

// The lines are columns of characters: they need a face of fixed width (the
// CJK one after it draws Chinese event texts two columns wide).
QFont LineFont()
{
    QFont f;
    f.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("WenQuanYi Micro Hei Mono"),
                   QStringLiteral("Noto Sans Mono CJK SC"), QStringLiteral("Monospace")});
    // The style hint and fixed pitch let font matching fall back to some fixed-width face when
    // none of the named families is installed.
    f.setStyleHint(QFont::Monospace);
    f.setFixedPitch(true);
    f.setPixelSize(12);
    return f;
}

// A caption of the window in the current language: the procedure's text
// where it writes one, else the English design caption.
QString captionText(const Captions& current, CaptionWindow w, const char* control)
{
    const QString name = QString::fromLatin1(control);
    // A procedure caption for the control wins over the design caption; when a control appears
    // twice, the first match is taken.
    for (const Caption& c : current)
        if (c.control == name)
            return c.text;
    return CaptionFor(w, name, false);
}

// Builds a control-array name, e.g. indexed("Label1", 3) gives "Label1(3)".
QString indexed(const char* base, int i) { return QStringLiteral("%1(%2)").arg(QLatin1String(base)).arg(i); }

// Asks before a month of records goes; No is the default and what Escape
// and closing the box mean.
bool ConfirmClear(QWidget* parent, const Captions& captions, CaptionWindow w, const QString& question)
{
    // The box takes the parent's title, and its Yes and No labels come from the same window's
    // captions, so they follow the current language.
    return AskDefaultNo(parent, parent->windowTitle(), question, captionText(captions, w, "Yes"),
                        captionText(captions, w, "No"));
}

constexpr int kButtonW = 81;  // 1215 by 375 twips
constexpr int kButtonH = 25;

QString isoDate(const QDate& d) { return d.toString(Qt::ISODate); }
QString isoTime(const QTime& t) { return t.toString(QStringLiteral("HH:mm:ss")); }
// Up to seven significant digits in shortest form, e.g. 230.5f gives "230.5" and 0.0001f gives
// "0.0001".
QString reading(float v) { return QString::number(static_cast<double>(v), 'g', 7); }

}  // namespace

// ---------------------------------------------------------------------

void RecordLines::reset(int count, LineAt lineAt)
{
    // Between the begin and end of the reset, attached views drop their cached rows. The count and
    // the line function are swapped together, so no view calls lineAt_ with a row from the old
    // count.
    beginResetModel();
    count_ = count;
    lineAt_ = std::move(lineAt);
    endResetModel();
}

QVariant RecordLines::data(const QModelIndex& index, int role) const
{
    // Only the display role is served. A row at or past count_ gets an empty QVariant, so a stale
    // index never reaches lineAt_.
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= count_)
        return {};
    return lineAt_(index.row());
}

// ---------------------------------------------------------------------

RecordViewer::RecordViewer(QWidget* parent, CaptionWindow window, Captions (*captions)(), int headingPx)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                          Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      window_(window), captions_(captions)
{
    setWindowTitle(WindowTitle(window));
    AddHelpKey(this);
    // The model is parented to the dialog, which deletes it.
    lines_ = new RecordLines(this);
    Edit = new QListView;
    Edit->setObjectName(QStringLiteral("Edit"));
    Edit->setModel(lines_);
    // A month of readings: the view asks the model for the lines it shows.
    Edit->setUniformItemSizes(true);
    Edit->setFont(LineFont());
    Edit->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Edit->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    Edit->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The headings sit outside the list, so every horizontal scroll moves them to stay over their
    // columns.
    connect(Edit->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeHeadings(); });
    // Selected lines copy as text, for a report or a mail.
    auto* copy = new QShortcut(QKeySequence::Copy, Edit);
    connect(copy, &QShortcut::activated, this, [this] {
        QModelIndexList sel = Edit->selectionModel()->selectedRows();
        // selectedRows comes in no guaranteed order. Sorting by row makes the copied text read top
        // to bottom, as listed.
        std::sort(sel.begin(), sel.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
        QStringList text;
        for (const QModelIndex& i : sel)
            text << lines_->line(i.row());
        // With nothing selected, the clipboard is left alone; otherwise every line, the last
        // included, ends with a newline.
        if (!text.isEmpty())
            QApplication::clipboard()->setText(text.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    });

    headingStrip_ = new QWidget;
    headingStrip_->setObjectName(QStringLiteral("Headings"));
    // The strip is one line of the heading font tall plus 4 px.
    headingStrip_->setFixedHeight(TextLineHeight(CaptionFont(headingPx)) + 4);
    for (const CaptionRow& row : CaptionTable(window)) {
        const QString control = QString::fromLatin1(row.control);
        // Only the Label1(...) rows of the window's caption table become headings, in the table's
        // order; that order is the index placeHeadings uses to pick each label's column.
        if (!control.startsWith(QLatin1String("Label1(")))
            continue;
        auto* l = new QLabel(CaptionFor(window, control, false), headingStrip_);
        l->setObjectName(control);
        l->setFont(CaptionFont(headingPx));
        headings << l;
    }
}

// Calls the caption procedure anew on every lookup.
QString RecordViewer::text(const char* control) const { return captionText(captions_(), window_, control); }

QStringList RecordViewer::listed() const
{
    QStringList out;
    // Goes through line() for each row, so every line is built; the top line is the newest in both
    // viewers.
    for (int r = 0; r < lines_->rowCount(); ++r)
        out << lines_->line(r);
    return out;
}

void RecordViewer::finish(QWidget* content, const QPoint& contentTop, const QSize& size)
{
    // Once content_ is set, resizeEvent starts laying out; before this call it returns early.
    content_ = content;
    content_->setParent(this);
    content_->move(contentTop);
    Command1 = new QPushButton(this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command2 = new QPushButton(this);
    Command2->setObjectName(QStringLiteral("Command2"));
    Command3 = new QPushButton(this);
    Command3->setObjectName(QStringLiteral("Command3"));
    for (QPushButton* b : {Command1, Command2, Command3}) {
        b->setFont(CaptionFont(14));
        b->resize(kButtonW, kButtonH);
        // Without auto-default, Enter does not press whichever button has focus.
        b->setAutoDefault(false);
    }
    Command1->setText(text("Command1"));
    Command2->setText(text("Command2"));
    Command3->setText(text("Command3"));
    connect(Command1, &QPushButton::clicked, this, [this] { clearClicked(); });
    connect(Command3, &QPushButton::clicked, this, [this] { saveClicked(); });
    // Clear and Save go through the virtual hooks; Cancel only rejects, which ends exec().
    connect(Command2, &QPushButton::clicked, this, &QDialog::reject);
    // The layout rule has no minimum; below this the buttons would overlap
    // and the list vanish.
    setMinimumSize(3 * (kButtonW + Px(200)) + 20, contentTop.y() + kButtonH + Px(300) + 80);
    // The starting size is still held to the minimum set above.
    resize(size);
    SetFormIcon(this);
}

void RecordViewer::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    if (!content_)
        return;
    const int w = width();
    const int h = height();
    const int bw = Command1->width();
    const int bh = Command1->height();
    // The content keeps its top-left corner. It fills the width less Px(200) and the height down
    // to Px(300) above the buttons; max(0, …) keeps a tiny window from giving a negative size.
    content_->setGeometry(content_->x(), content_->y(), std::max(0, w - Px(200)),
                          std::max(0, h - content_->y() - bh - Px(300)));
    if (QLayout* l = content_->layout())
        l->activate();
    // Clear sits left of centre and Cancel right of it, each Px(200) from the middle. Save goes
    // near the left edge, and all three share one row Px(150) above the bottom.
    Command1->move(w / 2 - bw - Px(200), h - bh - Px(150));
    Command2->move(w / 2 + Px(200), Command1->y());
    Command3->move(Px(100), Command1->y());
    placeHeadings();
}

int RecordViewer::columnX(int chars) const
{
    const int charW = QFontMetrics(Edit->font()).horizontalAdvance(QLatin1Char('0'));
    const int margin = Edit->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, Edit) + 1;
    // Every line uses a fixed-width face, so the width of '0' times the column count gives the
    // text offset. E.g. frame 1, margin 2+1, charW 7 and column 14 give 1+3+98 = 102; scrolled by
    // 30, this gives 72, so the headings move with the text.
    return Edit->frameWidth() + margin + chars * charW - Edit->horizontalScrollBar()->value();
}

void RecordViewer::clearClicked()
{
    // An empty table: nothing to ask, nothing changes.
    if (!tableHasRows())
        return;
    if (!ConfirmClear(this, captions_(), window_, text("ClearAsk")))
        return;
    // Both clearTable versions change the view only after the stored records were cleared.
    clearTable();
}

void RecordViewer::saveClicked()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The dialog opens in the documents folder with the subclass's file name; cancelling it gives
    // an empty path, and nothing is written.
    const QString path = QFileDialog::getSaveFileName(this, windowTitle(), QDir(folder).filePath(csvName()),
                                                      QStringLiteral("CSV (*.csv)"));
    if (!path.isEmpty())
        saveCsv(path);
}

bool RecordViewer::saveCsv(const QString& path)
{
    QString why;
    if (WriteTextFile(path, csvText(), &why))
        return true;
    // why holds the file error text from WriteTextFile and fills %1 of the SaveFailed caption.
    QMessageBox::warning(this, windowTitle(), text("SaveFailed").arg(why));
    return false;
}

// ---------------------------------------------------------------------

RecData::RecData(OutageClassifier classify, QWidget* parent)
    : RecordViewer(parent, CaptionWindow::DataRecord, SetDataRecordCaptions, 19), classify_(classify)
{
    setObjectName(QStringLiteral("RecData"));

    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(4, 4, 4, 4);
    v->setSpacing(2);
    v->addWidget(headingStrip_);
    // Stretch 1 gives the list all the spare height below the headings.
    v->addWidget(Edit, 1);

    ReadingsChart::Texts texts;
    for (int i = 0; i < 4; ++i)
        texts.panes[static_cast<size_t>(i)] = text(qPrintable(indexed("Pane", i)));
    for (int s = 0; s < kChartSeries; ++s) {
        // In V., Out V., Load, Batt., Temp.: the headings of the list.
        static constexpr int kHeading[kChartSeries] = {2, 3, 5, 6, 7};
        // Series s takes heading Label1(kHeading[s]), e.g. series 2 (Load) uses Label1(5).
        texts.series[static_cast<size_t>(s)] = text(qPrintable(indexed("Label1", kHeading[s])));
    }
    texts.outage = text("Outage");
    texts.noData = text("NoData");
    texts.day = text("ZoomDay");
    texts.week = text("ZoomWeek");
    texts.month = text("ZoomMonth");
    chart_ = new ReadingsChart(texts);
    chart_->setObjectName(QStringLiteral("Chart"));

    tabs_ = new QTabWidget;
    tabs_->setObjectName(QStringLiteral("Tabs"));
    tabs_->setFont(CaptionFont(13));
    tabs_->addTab(page, text("TabList"));
    tabs_->addTab(chart_, text("TabChart"));

    // Wide enough for a whole line of eight 14-character columns.
    const int lineW = columnX(112) + Edit->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 24;
    // Opens at least Px(9735) wide, or wider when a full line plus the Px(200) side margin needs
    // more; the height is 560.
    finish(tabs_, QPoint(Px(60), 4), QSize(std::max(Px(9735), lineW + Px(200)), 560));
    // Runs after finish(), so the Command buttons exist when captions are applied; load() comes
    // last because it fills the chart and the model built above.
    ApplyCaptions(this, SetDataRecordCaptions());
    load();
}

// The list's model outlives the rows its lines are made from.
RecData::~RecData() { lines_->reset(0, {}); }

void RecData::load()
{
    rows_.clear();
    ReadDataRows(rows_);  // a failure keeps what was read
    const int n = static_cast<int>(rows_.size());
    // The list shows rows_ in reverse: row r is rows_[n-1-r]. With 3 rows, the top line (r = 0) is
    // rows_[2], the last one read.
    lines_->reset(n, [this, n](int r) { return DataLine(rows_[static_cast<size_t>(n - 1 - r)]); });

    const QDateTime now = clock::now();
    ChartData data = MakeChartData(rows_, now.date());
    std::vector<EventRow> events;
    ReadEventRows(events);
    // The end given to an outage still open: the seconds ChartSeconds gives for now, capped at the
    // month's length.
    const int32_t openEnd = std::min(ChartSeconds(data.month, now.date(), now.time()), data.monthSeconds());
    outages_ = FindOutages(events, data.month, classify_, openEnd);
    // outages_ is kept so clearTable can hand it to the chart again.
    chart_->setData(std::move(data), outages_);
}

void RecData::placeHeadings()
{
    for (int i = 0; i < headings.size(); ++i) {
        QLabel* l = headings[i];
        l->adjustSize();
        // Each column is 14 characters wide, so heading i starts at character 14*i; e.g. heading 3
        // sits over column 42.
        l->move(columnX(14 * i), (headingStrip_->height() - l->height()) / 2);
    }
}

// Asks the stored records rather than counting rows_.
bool RecData::tableHasRows() { return HasDataRecords(); }

QString RecData::csvText() const
{
    QString out = CsvLine({QStringLiteral("date"), QStringLiteral("time"), QStringLiteral("input_voltage"),
                           QStringLiteral("output_voltage"), QStringLiteral("frequency"), QStringLiteral("load"),
                           QStringLiteral("battery_voltage"), QStringLiteral("temperature")});
    // About 64 characters per row are reserved up front, so a month of rows does not regrow the
    // string often.
    out.reserve(static_cast<qsizetype>(rows_.size()) * 64);
    // rows_ is written in the order read, the reverse of the list.
    for (const DataRow& r : rows_)
        out += CsvLine({isoDate(r.date), isoTime(r.time), reading(r.invol), reading(r.outvol), reading(r.freq),
                        reading(r.load), reading(r.battery), reading(r.temp)});
    return out;
}

QString RecData::csvName() const
{
    // Named for today's year and month as yyyy-MM.
    return QStringLiteral("ups-readings-%1.csv").arg(clock::today().toString(QStringLiteral("yyyy-MM")));
}

bool RecData::clearTable()
{
    // When the stored records cannot be cleared, nothing here changes and false is returned.
    if (!ClearDataRecords())
        return false;
    rows_.clear();
    lines_->reset(0, {});
    // The chart gets an empty month for today, together with outages_ as load() found it.
    chart_->setData(MakeChartData(rows_, clock::today()), outages_);
    return true;
}

// ---------------------------------------------------------------------

RecEvent::RecEvent(QWidget* parent, OutageEventClassifier classify)
    : RecordViewer(parent, CaptionWindow::EventRecord, SetEventRecordCaptions, 16), classify_(classify)
{
    setObjectName(QStringLiteral("RecEvent"));
    auto* box = new QWidget;
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(4, 4, 4, 4);
    v->setSpacing(2);
    v->addWidget(headingStrip_);
    v->addWidget(Edit, 1);

    tabs_ = new QTabWidget;
    tabs_->setObjectName(QStringLiteral("Tabs"));
    tabs_->setFont(CaptionFont(13));
    tabs_->addTab(box, text("TabList"));
    // buildSummary makes the widgets that fillSummary fills later in load().
    tabs_->addTab(buildSummary(), text("TabSummary"));

    const int lineW = columnX(64) + Edit->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 24;
    // The window is wide enough for 64 character columns plus the scroll bar and the Px(200)
    // margin, and at least Px(8400); the height is 420.
    finish(tabs_, QPoint(Px(60), 4), QSize(std::max(Px(8400), lineW + Px(200)), 420));
    ApplyCaptions(this, SetEventRecordCaptions());
    load();
}

QWidget* RecEvent::buildSummary()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("Summary"));
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(4, 4, 4, 4);
    v->setSpacing(4);
    auto* recentTitle = new QLabel(text("Recent"));
    recentTitle->setObjectName(QStringLiteral("Recent"));
    recentTitle->setFont(CaptionFont(13));
    recent_ = new QListWidget;
    recent_->setObjectName(QStringLiteral("RecentEvents"));
    recent_->setFont(LineFont());
    lastOutage_ = new QLabel;
    lastOutage_->setObjectName(QStringLiteral("LastOutage"));
    lastOutage_->setFont(CaptionFont(13));
    // Four columns, matching the four cells addRow sets.
    months_ = new QTableWidget(0, 4);
    months_->setObjectName(QStringLiteral("Months"));
    months_->setHorizontalHeaderLabels({text("Month"), text("Failures"), text("OnBattery"), text("Longest")});
    months_->verticalHeader()->hide();
    months_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    months_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    months_->setSelectionBehavior(QAbstractItemView::SelectRows);
    v->addWidget(recentTitle);
    v->addWidget(recent_, 2);
    v->addWidget(lastOutage_);
    // Stretches 2 and 3 split the spare height between the recent list and the months table.
    v->addWidget(months_, 3);
    return page;
}

void RecEvent::load()
{
    rows_.clear();
    ReadEventRows(rows_);  // a failure keeps what was read
    text_.clear();
    text_.reserve(static_cast<qsizetype>(rows_.size()));
    for (auto it = rows_.rbegin(); it != rows_.rend(); ++it)
        text_ << EventLine(*it);
    // text_ holds every line, built once, newest first, so the model's function only indexes it.
    // rows_ stays in the order read, for the CSV.
    lines_->reset(static_cast<int>(text_.size()), [this](int r) { return text_[r]; });
    // Runs after text_ is filled, because placeHeadings measures its first line.
    placeHeadings();
    fillSummary();
}

void RecEvent::fillSummary()
{
    const QDateTime now = clock::now();
    // The night before and the day so far.
    const QDateTime recentFrom(now.date().addDays(-1), QTime(18, 0));
    // Reads every month file on disk, not just rows_, so the summary covers all months.
    history_ = ReadOutageHistory(classify_, now, recentFrom);
    const OutageWords words = OutageWordsFrom([this](const char* c) { return text(c); });

    recent_->clear();
    for (const EventRow& r : history_.recent)
        recent_->addItem(EventLine(r));
    if (history_.recent.empty())
        recent_->addItem(text("NoRecent"));

    // With no outage found, the label reads NoOutage; otherwise LastOutage is the format
    // OutageLine fills.
    lastOutage_->setText(history_.last ? OutageLine(*history_.last, words, text("LastOutage")) : text("NoOutage"));

    const auto cell = [](const QString& s, bool number) {
        auto* i = new QTableWidgetItem(s);
        i->setTextAlignment(number ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter);
        return i;
    };
    // Emptied first, so refilling after Clear does not append to the old rows.
    months_->setRowCount(0);
    const auto addRow = [&](const QString& label, const OutageTotals& t) {
        const int row = months_->rowCount();
        months_->insertRow(row);
        months_->setItem(row, 0, cell(label, false));
        months_->setItem(row, 1, cell(QString::number(t.failures), true));
        months_->setItem(row, 2, cell(DurationWords(t.seconds, words), true));
        months_->setItem(row, 3, cell(DurationWords(t.longest, words), true));
    };
    // Newest month on top, the whole history under them.
    for (auto it = history_.months.rbegin(); it != history_.months.rend(); ++it)
        addRow(it->month.toString(QStringLiteral("yyyy-MM")), it->totals);
    // An invalid firstLog means no event row was read, so the whole-history row is left out.
    if (history_.firstLog.isValid())
        addRow(text("SinceFirst").arg(isoDate(history_.firstLog)), history_.all);
}

QString RecEvent::csvText() const
{
    // Index 1 is the Summary tab; here the months go oldest first, unlike the table.
    if (tabs_->currentIndex() == 1) {
        QString out = CsvLine({QStringLiteral("month"), QStringLiteral("failures"),
                               QStringLiteral("seconds_on_battery"), QStringLiteral("longest_seconds")});
        for (const OutageMonth& m : history_.months)
            out += CsvLine({m.month.toString(QStringLiteral("yyyy-MM")), QString::number(m.totals.failures),
                            QString::number(m.totals.seconds), QString::number(m.totals.longest)});
        if (history_.firstLog.isValid())
            out +=
                CsvLine({QStringLiteral("since ") + isoDate(history_.firstLog), QString::number(history_.all.failures),
                         QString::number(history_.all.seconds), QString::number(history_.all.longest)});
        return out;
    }
    QString out = CsvLine({QStringLiteral("date"), QStringLiteral("time"), QStringLiteral("event")});
    for (const EventRow& r : rows_)
        out += CsvLine({isoDate(r.date), isoTime(r.time), r.text});
    return out;
}

QString RecEvent::csvName() const
{
    const QString month = clock::today().toString(QStringLiteral("yyyy-MM"));
    // The file name follows the shown tab too, so it matches what csvText writes.
    return tabs_->currentIndex() == 1 ? QStringLiteral("ups-outages.csv")
                                      : QStringLiteral("ups-events-%1.csv").arg(month);
}

void RecEvent::placeHeadings()
{
    // Date, time and text start where the lines have them.
    QString sample = text_.isEmpty() ? EventLine({clock::today(), QTime(12, 0), QString(), 0}) : text_.front();
    const auto gap = QStringLiteral("     ");
    // Date, time and text are separated by runs of five spaces. If the date is 10 characters,
    // timeAt is 15, and with an 8-character time, textAt is 28.
    const qsizetype timeAt = sample.indexOf(gap) + gap.size();
    const qsizetype textAt = sample.indexOf(gap, timeAt) + gap.size();
    const int cols[3] = {0, static_cast<int>(timeAt), static_cast<int>(textAt)};
    for (int i = 0; i < headings.size(); ++i) {
        QLabel* l = headings[i];
        l->adjustSize();
        l->move(columnX(cols[i]), (headingStrip_->height() - l->height()) / 2);
    }
}

bool RecEvent::tableHasRows() { return HasEventRecords(); }

bool RecEvent::clearTable()
{
    if (!ClearEventRecords())
        return false;
    text_.clear();
    rows_.clear();
    lines_->reset(0, {});
    // fillSummary rereads the files, so the summary shows what is left on disk after the clear.
    fillSummary();
    return true;
}

// ---------------------------------------------------------------------

namespace {
// Closing every window (an exit, hiding the panel) may close it while it is
// open; it goes once its modal loop has returned.
template <typename Viewer, typename... Args>
void ShowModal(QWidget* parent, Args... args)
{
    // Args come first and parent last, matching RecData(classify, parent). The QPointer turns null
    // if the dialog is deleted during exec(), and deleting null does nothing.
    QPointer<Viewer> dlg = new Viewer(args..., parent);
    dlg->exec();
    delete dlg.data();
}
}  // namespace

void ShowRecData(QWidget* parent, OutageClassifier classify) { ShowModal<RecData>(parent, classify); }
// RecEvent takes its parent first, so it repeats the ShowModal steps by hand.
void ShowRecEvent(QWidget* parent, OutageEventClassifier classify)
{
    QPointer<RecEvent> dlg = new RecEvent(parent, classify);
    dlg->exec();
    delete dlg.data();
}

}  // namespace ups
