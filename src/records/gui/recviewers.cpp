#include "records/gui/recviewers.h"

#include "gui/formdialog.h"
#include "gui/formtools.h"
#include "platform/clock.h"
#include "records/gui/readingschart.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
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
    for (const Caption& c : current)
        if (c.control == name)
            return c.text;
    return CaptionFor(w, name, false);
}

QString indexed(const char* base, int i) { return QStringLiteral("%1(%2)").arg(QLatin1String(base)).arg(i); }

// Asks before a month of records goes; No is the default and what Escape
// and closing the box mean.
bool ConfirmClear(QWidget* parent, const Captions& captions, CaptionWindow w, const QString& question)
{
    return AskDefaultNo(parent, parent->windowTitle(), question, captionText(captions, w, "Yes"),
                        captionText(captions, w, "No"));
}

constexpr int kButtonW = 81;  // 1215 by 375 twips
constexpr int kButtonH = 25;

}  // namespace

// ---------------------------------------------------------------------

void RecordLines::reset(int count, LineAt lineAt)
{
    beginResetModel();
    count_ = count;
    lineAt_ = std::move(lineAt);
    endResetModel();
}

QVariant RecordLines::data(const QModelIndex& index, int role) const
{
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
    connect(Edit->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeHeadings(); });
    // Selected lines copy as text, for a report or a mail.
    auto* copy = new QShortcut(QKeySequence::Copy, Edit);
    connect(copy, &QShortcut::activated, this, [this] {
        QModelIndexList sel = Edit->selectionModel()->selectedRows();
        std::sort(sel.begin(), sel.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
        QStringList text;
        for (const QModelIndex& i : sel)
            text << lines_->line(i.row());
        if (!text.isEmpty())
            QApplication::clipboard()->setText(text.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    });

    headingStrip_ = new QWidget;
    headingStrip_->setObjectName(QStringLiteral("Headings"));
    headingStrip_->setFixedHeight(TextLineHeight(CaptionFont(headingPx)) + 4);
    for (const CaptionRow& row : CaptionTable(window)) {
        const QString control = QString::fromLatin1(row.control);
        if (!control.startsWith(QLatin1String("Label1(")))
            continue;
        auto* l = new QLabel(CaptionFor(window, control, false), headingStrip_);
        l->setObjectName(control);
        l->setFont(CaptionFont(headingPx));
        headings << l;
    }
}

QString RecordViewer::text(const char* control) const { return captionText(captions_(), window_, control); }

QStringList RecordViewer::listed() const
{
    QStringList out;
    for (int r = 0; r < lines_->rowCount(); ++r)
        out << lines_->line(r);
    return out;
}

void RecordViewer::finish(QWidget* content, const QPoint& contentTop, const QSize& size)
{
    content_ = content;
    content_->setParent(this);
    content_->move(contentTop);
    Command1 = new QPushButton(this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command2 = new QPushButton(this);
    Command2->setObjectName(QStringLiteral("Command2"));
    for (QPushButton* b : {Command1, Command2}) {
        b->setFont(CaptionFont(14));
        b->resize(kButtonW, kButtonH);
        b->setAutoDefault(false);
    }
    Command1->setText(text("Command1"));
    Command2->setText(text("Command2"));
    connect(Command1, &QPushButton::clicked, this, [this] { clearClicked(); });
    connect(Command2, &QPushButton::clicked, this, &QDialog::reject);
    // The layout rule has no minimum; below this the buttons would overlap
    // and the list vanish.
    setMinimumSize(2 * (kButtonW + Px(200)) + 20, contentTop.y() + kButtonH + Px(300) + 80);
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
    content_->setGeometry(content_->x(), content_->y(), std::max(0, w - Px(200)),
                          std::max(0, h - content_->y() - bh - Px(300)));
    if (QLayout* l = content_->layout())
        l->activate();
    Command1->move(w / 2 - bw - Px(200), h - bh - Px(150));
    Command2->move(w / 2 + Px(200), Command1->y());
    placeHeadings();
}

int RecordViewer::columnX(int chars) const
{
    const int charW = QFontMetrics(Edit->font()).horizontalAdvance(QLatin1Char('0'));
    const int margin = Edit->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, Edit) + 1;
    return Edit->frameWidth() + margin + chars * charW - Edit->horizontalScrollBar()->value();
}

void RecordViewer::clearClicked()
{
    // An empty table: nothing to ask, nothing changes.
    if (!tableHasRows())
        return;
    if (!ConfirmClear(this, captions_(), window_, text("ClearAsk")))
        return;
    clearTable();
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
    v->addWidget(Edit, 1);

    ReadingsChart::Texts texts;
    for (int i = 0; i < 4; ++i)
        texts.panes[static_cast<size_t>(i)] = text(qPrintable(indexed("Pane", i)));
    for (int s = 0; s < kChartSeries; ++s) {
        // In V., Out V., Load, Batt., Temp.: the headings of the list.
        static constexpr int kHeading[kChartSeries] = {2, 3, 5, 6, 7};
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
    finish(tabs_, QPoint(Px(60), 4), QSize(std::max(Px(9735), lineW + Px(200)), 560));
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
    lines_->reset(n, [this, n](int r) { return DataLine(rows_[static_cast<size_t>(n - 1 - r)]); });

    const QDateTime now = clock::now();
    ChartData data = MakeChartData(rows_, now.date());
    std::vector<EventRow> events;
    ReadEventRows(events);
    const int32_t openEnd = std::min(ChartSeconds(data.month, now.date(), now.time()), data.monthSeconds());
    outages_ = FindOutages(events, data.month, classify_, openEnd);
    chart_->setData(std::move(data), outages_);
}

void RecData::placeHeadings()
{
    for (int i = 0; i < headings.size(); ++i) {
        QLabel* l = headings[i];
        l->adjustSize();
        l->move(columnX(14 * i), (headingStrip_->height() - l->height()) / 2);
    }
}

bool RecData::tableHasRows() { return HasDataRecords(); }

bool RecData::clearTable()
{
    if (!ClearDataRecords())
        return false;
    rows_.clear();
    lines_->reset(0, {});
    chart_->setData(MakeChartData(rows_, clock::today()), outages_);
    return true;
}


// ---------------------------------------------------------------------

RecEvent::RecEvent(QWidget* parent)
    : RecordViewer(parent, CaptionWindow::EventRecord, SetEventRecordCaptions, 16)
{
    setObjectName(QStringLiteral("RecEvent"));
    auto* box = new QWidget;
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    v->addWidget(headingStrip_);
    v->addWidget(Edit, 1);
    // The list at its designed place, the headings above it.
    const int top = std::max(4, Px(720) - headingStrip_->height() - 2);
    const int lineW = columnX(64) + Edit->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 8;
    finish(box, QPoint(Px(60), top), QSize(std::max(Px(6645), lineW + Px(200)), 340));
    ApplyCaptions(this, SetEventRecordCaptions());
    load();
}

void RecEvent::load()
{
    text_.clear();
    LoadEventLines(text_);  // a failure keeps what was read
    lines_->reset(static_cast<int>(text_.size()), [this](int r) { return text_[r]; });
    placeHeadings();
}

void RecEvent::placeHeadings()
{
    // Date, time and text start where the lines have them; dates and times
    // vary in length ("2026-1-5", "9:05:00"), so the top line decides.
    QString sample = text_.isEmpty() ? EventLine({clock::today(), QTime(12, 0), QString(), 0}) : text_.front();
    const auto gap = QStringLiteral("     ");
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
    lines_->reset(0, {});
    return true;
}


// ---------------------------------------------------------------------

namespace {
// Closing every window (an exit, hiding the panel) may close it while it is
// open; it goes once its modal loop has returned.
template <typename Viewer, typename... Args>
void ShowModal(QWidget* parent, Args... args)
{
    QPointer<Viewer> dlg = new Viewer(args..., parent);
    dlg->exec();
    delete dlg.data();
}
}  // namespace

void ShowRecData(QWidget* parent, OutageClassifier classify) { ShowModal<RecData>(parent, classify); }
void ShowRecEvent(QWidget* parent) { ShowModal<RecEvent>(parent); }

}  // namespace ups
