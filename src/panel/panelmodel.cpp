#include "panel/panelmodel.h"
#include "link/settings.h"

#include "config/loadconfig.h"
#include "lang/strings.h"
#include "link/decoders.h"
#include "link/families.h"
#include "link/upsstate.h"
#include "platform/clock.h"
#include "platform/trouble.h"
#include "protect/closedfiles.h"
#include "protect/events.h"
#include "protect/runtime.h"
#include "records/outages.h"
#include "records/records.h"

#include <QLocale>
#include <QRegularExpression>

namespace ups {

void PanelFollows(UpsState& ups) { PanelState::get().ups.follow(ups); }

const UpsSnapshot& PanelUps() { return PanelState::get().ups.get(); }

bool PanelVisible() { return PanelState::get().visible; }
void SetPanelVisible(bool shown) { PanelState::get().visible = shown; }
bool AboutOpen() { return PanelState::get().aboutOpen; }
void SetAboutOpen(bool open) { PanelState::get().aboutOpen = open; }

namespace {

// Made once: every slow refresh formats and reads back a few dozen numbers.
const QLocale& plainLocale()
{
    static const QLocale l = [] {
        QLocale s = QLocale::system();
        s.setNumberOptions(QLocale::OmitGroupSeparator);
        return s;
    }();
    return l;
}

// Whole number nearest to x, halves to the even neighbour, capped at 100.
QString chargePercent(double x)
{
    double r = RoundHalfEven(x);
    if (r > 100)
        r = 100;
    return QString::number(static_cast<qint64>(r));
}

}  // namespace

QString ValueText(float v)
{
    if (v == 0)
        return QStringLiteral("0");  // no "-0"
    // Readings seldom change and the conversion is dear: the latest texts
    // are kept (the locale is fixed for the run).
    struct Recent {
        float value = 0;
        QString text;
    };
    static std::array<Recent, 8> recent;
    static std::size_t next = 0;
    for (const Recent& r : recent) {
        if (!r.text.isEmpty() && r.value == v)
            return r.text;
    }
    QString text = plainLocale().toString(static_cast<double>(v), 'g', 7);
    recent[next] = {v, text};
    next = (next + 1) % recent.size();
    return text;
}

QString BatteryText(const UpsStatusRec& s)
{
    // Only the listed keys: an unknown key shows the reported charge.
    if (ChargeFromVoltage(CurrentLink().ModelKey))
        return chargePercent(BatteryChargeShown(s));
    return ValueText(s.BattCharge);
}

ReadingTexts CurrentReadingTexts(const UpsStatusRec& s)
{
    return {ValueText(s.InVolt), ValueText(s.OutVolt),   ValueText(s.LoadPct),
            BatteryText(s),      ValueText(s.Frequency), ValueText(s.Temperature)};
}

double ReadingNumber(const QString& text)
{
    bool ok = false;
    double v = plainLocale().toDouble(text, &ok);
    if (!ok)
        v = QLocale::c().toDouble(text, &ok);
    return ok ? static_cast<double>(static_cast<float>(v)) : 0.0;
}

ReadingTable::ReadingTable()
{
    Now.fill(QStringLiteral("0"));
    Max.fill(QStringLiteral("0"));
    Min.fill(QStringLiteral("0"));
}

void ReadingTable::update(const ReadingTexts& texts)
{
    for (int i = 0; i < kReadings; ++i) {
        // A reading as it was, past the seeding, moves neither end: most
        // refreshes read nothing back.
        if (SampleCount[i] >= 3 && texts[i] == Now[i]) {
            ++SampleCount[i];
            continue;
        }
        const double now = ReadingNumber(texts[i]);
        ++SampleCount[i];
        if (now == 0)
            SampleCount[i] = 0;
        Now[i] = texts[i];
        if (SampleCount[i] > 3) {
            if (ReadingNumber(Max[i]) < now)
                Max[i] = Now[i];
            if (ReadingNumber(Min[i]) > now)
                Min[i] = Now[i];
        } else {
            // The first refreshes after a start or a zero reading seed both.
            Max[i] = Now[i];
            Min[i] = Now[i];
        }
    }
}

QString StateLine(const QString& caption)
{
    const UpsFlagsRec& f = PanelUps().flags;
    if (f.CommOk != kTrue)
        return EventText(event::CommFailure);
    if (f.UpsFault == kTrue)
        return EventText(event::UpsFailure);
    if (f.OutputOn == kTrue) {
        if (f.SelfTest == kTrue)
            return EventText(event::Calibrating);
        if (UtilityFailed(f)) {
            // On battery the line shows the latest countdown message and keeps
            // it until the next one; it never goes blank.
            if (!StateLineText().isEmpty() && StateLineText() != caption) {
                QString t = StateLineText();
                ClearStateLineText();
                return t;
            }
            return caption;
        }
        return EventText(event::UtilityNormal);
    }
    return EventText(event::OutputOff);
}

QString CalibrationCaption()
{
    return EventText(PanelUps().flags.SelfTest == kTrue ? event::CancelCalibration : event::StartCalibration);
}

QString SystemDateText(const QDate& d) { return QLocale::system().toString(d, QLocale::ShortFormat); }

QString SystemTimeText(const QTime& t)
{
    // The long format carries the seconds; a time zone has no place in a clock.
    static const QString format = [] {
        QString f = QLocale::system().timeFormat(QLocale::LongFormat);
        f.remove(QRegularExpression(QStringLiteral("\\s*t+\\s*")));
        return f.trimmed().isEmpty() ? QStringLiteral("HH:mm:ss") : f.trimmed();
    }();
    return QLocale::system().toString(t, format);
}

bool EventRows::take() { return !LastEventText().isEmpty() && take(clock::now()); }

bool EventRows::take(const QDateTime& now)
{
    if (LastEventText().isEmpty())
        return false;
    // Several entries of one moment each get their row; a text put here
    // without the log (NoteEventForPanel) gets one too.
    QStringList texts = TakeEventsForPanel();
    if (texts.isEmpty() || texts.last() != LastEventText())
        texts << LastEventText();
    const QString stamp =
        SystemDateText(now.date()) + QStringLiteral("  ") + SystemTimeText(now.time()) + QStringLiteral("     ");
    for (const QString& t : texts) {
        row0 = row1;
        row1 = stamp + t;
    }
    ClearLastEventText();
    return true;
}

QString LastOutageTipLine()
{
    // The logs are read again at most every half minute.
    const std::optional<OutageSpan> o = RecentOutage(ClassifyOutageHistoryEvent, 30000);
    if (!o)
        return {};
    const bool chinese = InChinese();
    const auto caption = [chinese](const char* c) {
        return CaptionFor(CaptionWindow::EventRecord, QLatin1String(c), chinese);
    };
    return OutageLine(*o, OutageWordsFrom(caption), caption("LastOutage"));
}

QString TrayTipText(const QString& stateLine, const QStringList& warnings)
{
    QStringList lines{stateLine};
    // Without a link the readings are cleared to zero: they would only mislead.
    if (PanelUps().flags.CommOk == kTrue) {
        const bool chinese = InChinese();
        const ReadingTexts r = CurrentReadingTexts();
        const auto line = [&](const char* row, const QString& value) {
            return CaptionFor(CaptionWindow::TrayTip, QLatin1String(row), chinese).arg(value);
        };
        lines << line("Utility", r[0]) << line("Battery", r[3]) << line("Load", r[2]);
        lines << line("Runtime", RuntimeText(Runtime().secondsLeft()));
    }
    if (const QString last = LastOutageTipLine(); !last.isEmpty())
        lines << last;
    lines << warnings;
    return lines.join(QLatin1Char('\n'));
}

QString RuntimeLine()
{
    return CaptionFor(CaptionWindow::Panel, QStringLiteral("DataRuntime"), InChinese())
        .arg(RuntimeText(Runtime().secondsLeft()));
}

QString ShortVersion(const QString& version)
{
    const QStringList parts = version.split(QLatin1Char('.'));
    auto num = [&](int i) { return i < parts.size() ? QString::number(parts[i].toLongLong()) : QStringLiteral("0"); };
    const int revision = parts.size() >= 4 ? 3 : 2;
    return num(0) + QLatin1Char('.') + num(1) + QLatin1Char('.') + num(revision);
}

QString FooterText(const QString& version)
{
    QStringList parts = WarningTexts();
    // The panel asks once a second, always with the same version.
    static QString lastVersion, lastShort;
    if (version != lastVersion || lastShort.isEmpty()) {
        lastShort = ShortVersion(version);
        lastVersion = version;
    }
    parts.append(QStringLiteral("KORVEN ") + lastShort);
    return parts.join(QStringLiteral("   "));
}

QString LogWarningText()
{
    if (!RecordsFailing())
        return {};
    return CaptionFor(CaptionWindow::Panel, QStringLiteral("LogWarning"), InChinese());
}

QString ListenWarningText()
{
    const QString kind = QLatin1String(trouble::kListenKind);
    if (!trouble::Active(kind))
        return {};
    return CaptionFor(CaptionWindow::Panel, QStringLiteral("ListenWarning"), InChinese()).arg(trouble::Detail(kind));
}

QString SettingWarningText()
{
    QStringList keys;
    for (const QString& kind : trouble::ActiveKinds())
        if (kind.startsWith(QLatin1String(trouble::kSettingKindPrefix)) && !keys.contains(trouble::Detail(kind)))
            keys.append(trouble::Detail(kind));
    if (keys.isEmpty())
        return {};
    return CaptionFor(CaptionWindow::Panel, QStringLiteral("SettingWarning"), InChinese())
        .arg(keys.join(QStringLiteral(", ")));
}

QStringList WarningTexts()
{
    static constexpr QString (*kWarnings[])() = {&LogWarningText, &ListenWarningText, &SettingWarningText};
    QStringList out;
    for (const auto warning : kWarnings)
        if (QString text = warning(); !text.isEmpty())
            out.append(text);
    return out;
}

}  // namespace ups
