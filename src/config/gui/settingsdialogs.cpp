/*
 * Builds the three settings dialogs (General Setting, shutdown parameters and shutdown sequence)
 * and the functions that show them. Each constructor lays out named widgets in a grid, applies the
 * captions, and then fills the boxes from the stored settings. OK checks the boxes, saves through
 * the settings savers, reloads the configuration with LoadConfig and accepts; a refused value or a
 * failed write keeps the dialog open. The General dialog also runs a PortTest or a Detector on the
 * device chosen in its boxes. When the network port is chosen, it shows the server rows in place
 * of the device rows.
 */
#include "config/gui/settingsdialogs.h"

#include "config/detect.h"
#include "config/loadconfig.h"
#include "config/gui/porttest.h"
#include "config/serveraddress.h"
#include "config/settings.h"
#include "gui/formtools.h"
#include "link/commands.h"
#include "link/usblink.h"
#include "platform/desktop.h"
#include "platform/poweroff.h"
#include "platform/ini.h"
#include "platform/progdir.h"
#include "platform/serialdevices.h"
#include "platform/serialport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace ups {
namespace {

// The single current-language test used by every caption below.
bool Chinese() { return InChinese(); }

QLabel* label(QWidget* parent, CaptionWindow win, const char* name, Qt::Alignment align = Qt::AlignLeft)
{
    // The widget is named after its caption row and first shows the non-Chinese caption; each
    // dialog calls ApplyCaptions once it is built.
    auto* l = Named(new QLabel(CaptionFor(win, QLatin1String(name), false), parent), name);
    l->setAlignment(align | Qt::AlignVCenter);
    return l;
}

QCheckBox* check(QWidget* parent, CaptionWindow win, const char* name)
{
    return Named(new QCheckBox(CaptionFor(win, QLatin1String(name), false), parent), name);
}

// OK (the default: Enter) and Cancel (also Escape), at the bottom right.
QHBoxLayout* okCancel(QDialog* d, CaptionWindow win, QPushButton*& ok, QPushButton*& cancel)
{
    // Both buttons are named after their caption rows. Only Cancel is wired here; the caller
    // connects OK to its own checks.
    ok = Named(new QPushButton(CaptionFor(win, QStringLiteral("Command2"), false), d), "Command2");
    cancel = Named(new QPushButton(CaptionFor(win, QStringLiteral("Command3"), false), d), "Command3");
    ok->setDefault(true);
    cancel->setAutoDefault(false);  // Space presses it; Enter is always OK
    for (QPushButton* b : {ok, cancel})
        b->setMinimumWidth(Px(1215));
    QObject::connect(cancel, &QPushButton::clicked, d, &QDialog::reject);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

// Nothing half-done: a file that cannot be written keeps the dialog open.
bool saved(bool ok)
{
    // Reports a failure and hands back the result unchanged, so callers write if (!saved(...))
    // return and the dialog stays open.
    if (!ok)
        Ui().messageBox(QStringLiteral("UPS Monitor"),
                        PowerIniPath() + QStringLiteral(" cannot be written: the settings are unchanged."), true);
    return ok;
}

}  // namespace

SetGeneral::SetGeneral(QWidget* parent) : FormDialog(parent, WindowTitle(CaptionWindow::General))
{
    setObjectName(QStringLiteral("SetGeneral"));
    constexpr CaptionWindow win = CaptionWindow::General;
    auto* grid = new QGridLayout;
    // Each box is editable but never adds typed text to its list, and it goes in a new grid row
    // beside its right-aligned label.
    auto combo = [&](const char* name, const char* labelName, const QStringList& items) {
        auto* c = Named(new QComboBox(this), name);
        c->setEditable(true);
        c->setInsertPolicy(QComboBox::NoInsert);
        c->addItems(items);
        c->setMinimumWidth(Px(2400));
        const int row = grid->rowCount();
        grid->addWidget(label(this, win, labelName, Qt::AlignRight), row, 0);
        grid->addWidget(c, row, 1);
        return c;
    };
    // The listed models; any other text may be typed.
    Combo1 = combo("Combo1", "Label2", {"BACKUP", "BACKUP2", "SMART UPS", "ON LINE", "VESPERA", "Smart-UPS"});
    const QString network = CaptionFor(win, QStringLiteral("PortNetwork"), Chinese());
    // The network entry is the caption in the current language; OK maps it, in either language, to
    // the stored port NUT.
    Combo2 = combo("Combo2", "Label1", {"USB", "COM1", "COM2", "COM3", "COM4", network});
    // The device behind the port, with a test beside it.
    Combo5 = Named(new QComboBox(this), "Combo5");
    // Any path may be typed: an adapter the list does not know, a pseudo-terminal.
    Combo5->setEditable(true);
    Combo5->setInsertPolicy(QComboBox::NoInsert);
    Combo5->setMinimumWidth(Px(2400));
    Combo5->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    Command4 = Named(new QPushButton(CaptionFor(win, QStringLiteral("Command4"), false), this), "Command4");
    // Neither side button is an auto default, so Enter still presses OK.
    Command4->setAutoDefault(false);
    Command5 = Named(new QPushButton(CaptionFor(win, QStringLiteral("Command5"), false), this), "Command5");
    Command5->setAutoDefault(false);
    Label7 = Named(new QLabel(this), "Label7");
    Label7->setWordWrap(true);
    {
        // The device row holds the box and both buttons, and the result line Label7 sits in column
        // 1 of the row under it.
        const int r = grid->rowCount();
        grid->addWidget(label(this, win, "Label8", Qt::AlignRight), r, 0);
        auto* pick = new QHBoxLayout;
        pick->addWidget(Combo5, 1);
        pick->addWidget(Command4);
        pick->addWidget(Command5);
        grid->addLayout(pick, r, 1);
        grid->addWidget(Label7, r + 1, 1);
    }
    // The server rows go between the device rows and the interval row.
    buildRemoteRows(grid);
    Combo3 = combo("Combo3", "Label3", {"1 Minutes", "2 Minutes", "4 Minutes", "8 minutes"});
    Combo4 = combo("Combo4", "Label4", {"Chinese", "English"});
    Check1 = check(this, win, "Check1");
    // The label opens a new row, so rowCount() - 1 is that same row for its check box.
    grid->addWidget(label(this, win, "Label5", Qt::AlignRight), grid->rowCount(), 0);
    grid->addWidget(Check1, grid->rowCount() - 1, 1);
    Check2 = check(this, win, "Check2");
    Command1 = Named(new QPushButton(CaptionFor(win, QStringLiteral("Command1"), false), this), "Command1");
    Command1->setAutoDefault(false);
    connect(Command1, &QPushButton::clicked, this, [] { Ui().sendTestNotification(); });
    auto* notifyRow = new QHBoxLayout;
    notifyRow->addWidget(Check2);
    notifyRow->addWidget(Command1);
    notifyRow->addStretch();
    grid->addWidget(label(this, win, "Label6", Qt::AlignRight), grid->rowCount(), 0);
    grid->addLayout(notifyRow, grid->rowCount() - 1, 1);

    auto* top = new QVBoxLayout(this);
    top->addLayout(grid);
    top->addSpacing(Px(120));
    top->addLayout(okCancel(this, win, Command2, Command3));
    connect(Command2, &QPushButton::clicked, this, [this] { ok(); });

    // The interval box keeps to IntervalBoxRule, with IntervalWhy as the reason shown.
    KeepTo(Combo3->lineEdit(), IntervalBoxRule,
           CaptionFor(CaptionWindow::General, QStringLiteral("IntervalWhy"), Chinese()));

    ApplyCaptions(this, SetGeneralCaptions());
    const GeneralSettings s = ReadGeneralSettings();
    Combo1->setEditText(s.model);
    // A stored NUT port shows as the network caption. storedPort_ keeps the stored text, so OK can
    // accept it unchanged even when it is not a known port name.
    Combo2->setEditText(s.port.compare(QLatin1String("NUT"), Qt::CaseInsensitive) == 0 ? network : s.port);
    storedPort_ = s.port;
    const bool zh = Chinese();
    // The first item carries empty data, meaning no device is picked; chosenDevice then derives
    // the device from the port name.
    Combo5->addItem(CaptionFor(win, QStringLiteral("DeviceDefault"), zh), QString());
    for (const SerialDevice& d : ListSerialDevices())
        Combo5->addItem(d.description.isEmpty() ? d.path : d.path + QStringLiteral("  —  ") + d.description, d.path);
    for (const QString& hid : UsbUnitsPresent())
        Combo5->addItem(CaptionFor(win, QStringLiteral("DeviceUsb"), zh).arg(hid), QStringLiteral("USB"));
    // The device [Ports] names for this port is shown picked.
    if (s.port.startsWith(QLatin1String("COM"), Qt::CaseInsensitive) && KnownPortName(s.port)) {
        const QString mapped = ini::Read(PowerIniPath(), QStringLiteral("Ports"), s.port.toUpper(), QString());
        if (!mapped.isEmpty()) {
            if (Combo5->findData(mapped) < 0)
                Combo5->addItem(mapped, mapped);
            Combo5->setCurrentIndex(Combo5->findData(mapped));
        }
    }
    // Picking from the list and typing both move Combo2 to a COM name for a serial device, and
    // both clear the last result line.
    connect(Combo5, &QComboBox::activated, this, [this](int i) { pickDevice(i); });
    connect(Combo5->lineEdit(), &QLineEdit::textEdited, this, [this] {
        // A typed device, like a picked one, is stored under a COM name.
        const QString typed = pickedDevice();
        if (!typed.isEmpty() && typed != QLatin1String("USB") &&
            !Combo2->currentText().startsWith(QLatin1String("COM"), Qt::CaseInsensitive))
            Combo2->setEditText(QStringLiteral("COM1"));
        Label7->clear();
    });
    connect(Command4, &QPushButton::clicked, this, [this] { testConnection(); });
    connect(Command5, &QPushButton::clicked, this, [this] { detect(); });
    Combo3->setEditText(ShownInterval(s.interval));
    Combo4->setEditText(s.language);
    Check1->setChecked(s.popupWarnings);
    Check2->setChecked(s.desktopNotifications);
    Combo1->setFocus();
}

void SetGeneral::buildRemoteRows(QGridLayout* grid)
{
    constexpr CaptionWindow win = CaptionWindow::General;
    // Rows of the outer grid, so their labels line up with the others.
    QList<QWidget*> remote;
    // Each row's label and box are collected, so that the port box can show or hide them together.
    auto row = [&](const char* labelName, QWidget* w) {
        const int r = grid->rowCount();
        QLabel* l = label(this, win, labelName, Qt::AlignRight);
        grid->addWidget(l, r, 0);
        grid->addWidget(w, r, 1);
        remote << l << w;
    };
    auto edit = [&](const char* name, const char* labelName) {
        auto* e = Named(new QLineEdit(this), name);
        row(labelName, e);
        return e;
    };
    // The [Remote] section is read once here to fill the server rows.
    const ini::Section sec = ini::ReadSection(PowerIniPath(), QStringLiteral("Remote"));
    TextServer = edit("TextServer", "LabelServer");
    TextServer->setPlaceholderText(QStringLiteral("127.0.0.1:3493"));
    TextServer->setText(sec.whole(QStringLiteral("Server"), QString()));
    TextUps = edit("TextUps", "LabelUps");
    TextUps->setPlaceholderText(QStringLiteral("ups"));
    TextUps->setText(sec.value(QStringLiteral("Ups"), QString()));
    TextUser = edit("TextUser", "LabelUser");
    TextUser->setText(sec.value(QStringLiteral("User"), QString()));
    TextPassword = Named(new QLineEdit(this), "TextPassword");
    TextPassword->setEchoMode(QLineEdit::Password);
    // Without a password store the box is hidden and never added to the remote rows, so follow
    // never shows it.
    TextPassword->setPlaceholderText(CaptionFor(win, QStringLiteral("PasswordKept"), Chinese()));
    // The password is kept only where a store for it is installed.
    if (RemotePasswordKept())
        row("LabelPassword", TextPassword);
    else
        TextPassword->hide();
    ComboRole = Named(new QComboBox(this), "ComboRole");
    ComboRole->addItem(CaptionFor(win, QStringLiteral("RoleWatch"), Chinese()), QStringLiteral("watch"));
    ComboRole->addItem(CaptionFor(win, QStringLiteral("RoleSecondary"), Chinese()), QStringLiteral("secondary"));
    // Any stored role other than secondary, in any case, selects watch; the item data is what OK
    // stores.
    const QString role = sec.value(QStringLiteral("Role"), QStringLiteral("watch")).trimmed().toLower();
    ComboRole->setCurrentIndex(role == QLatin1String("secondary") ? 1 : 0);
    row("LabelRole", ComboRole);

    // The device rows belong to a port with a cable; the server's to the network.
    const QList<QWidget*> device{findChild<QLabel*>(QStringLiteral("Label8")), Combo5, Command4, Command5, Label7};
    // The device rows' label is looked up by name, and follow skips it if it is absent.
    const QString network = CaptionFor(win, QStringLiteral("PortNetwork"), Chinese());
    // The lists are captured by value, so follow outlives this function. The network port shows
    // the server rows and hides the device rows; any other port does the reverse.
    auto follow = [remote, device, network](const QString& port) {
        const bool net = port == network;
        for (QWidget* w : remote)
            w->setVisible(net);
        for (QWidget* w : device)
            if (w)
                w->setVisible(!net);
    };
    connect(Combo2, &QComboBox::currentTextChanged, this, follow);
    // Called once so the rows match the port shown now; later changes of the port box arrive
    // through the connection.
    follow(Combo2->currentText());
}

bool SetGeneral::saveRemote()
{
    // An empty server is allowed and is stored empty. Any other text must parse; otherwise the box
    // is focused and nothing is written.
    const QString server = TextServer->text().trimmed();
    if (!server.isEmpty() && !ParseServer(server)) {
        Ui().messageBox(WindowTitle(CaptionWindow::General),
                        CaptionFor(CaptionWindow::General, QStringLiteral("ServerWhy"), Chinese()), true);
        TextServer->setFocus();
        TextServer->selectAll();
        return false;
    }
    if (!saved(ini::Update(PowerIniPath(), QStringLiteral("Remote"),
                           {{QStringLiteral("Server"), server},
                            {QStringLiteral("Ups"), TextUps->text().trimmed()},
                            {QStringLiteral("User"), TextUser->text().trimmed()},
                            {QStringLiteral("Role"), ComboRole->currentData().toString()}})))
        return false;
    // The password is never written to Power.INI. When one is typed and a store exists, it is
    // handed on through passwordEntered.
    if (!TextPassword->text().isEmpty() && RemotePasswordKept())
        emit RemoteLogin().passwordEntered(TextPassword->text());
    return true;
}

void SetGeneral::pickDevice(int index)
{
    // USB data sets the port to USB. A path forces a COM name unless one is already shown. The
    // default item changes only the result line.
    const QString path = Combo5->itemData(index).toString();
    if (path == QLatin1String("USB"))
        Combo2->setEditText(QStringLiteral("USB"));
    else if (!path.isEmpty() && !Combo2->currentText().startsWith(QLatin1String("COM"), Qt::CaseInsensitive))
        Combo2->setEditText(QStringLiteral("COM1"));  // a device needs a COM name to be stored under
    Label7->clear();
}

QString SetGeneral::pickedDevice() const
{
    // Text that exactly matches an item gives that item's data, so a path shown with its
    // description reads as the bare path and the default item reads as empty. Any other text is a
    // typed device and is trimmed.
    const QString shown = Combo5->currentText();
    const int item = Combo5->findText(shown, Qt::MatchExactly);
    return item >= 0 ? Combo5->itemData(item).toString() : shown.trimmed();
}

QString SetGeneral::chosenDevice() const
{
    QString picked = pickedDevice();
    if (!picked.isEmpty())
        return picked;
    // With nothing picked, a known COM name becomes its system device, so COM2 gives
    // SerialDeviceFor(2); any other port means USB.
    const QString port = Combo2->currentText().trimmed().toUpper();
    return port.startsWith(QLatin1String("COM")) && KnownPortName(port) ? SerialDeviceFor(port.mid(3).toInt())
                                                                        : QStringLiteral("USB");
}

void SetGeneral::testConnection()
{
    constexpr CaptionWindow win = CaptionWindow::General;
    const bool zh = Chinese();
    const QString device = chosenDevice();
    // The USB unit is not tested over a serial line; only a caption is shown.
    if (device == QLatin1String("USB")) {
        Label7->setText(CaptionFor(win, QStringLiteral("TestUsb"), zh));
        return;
    }
    // One PortTest is created on first use and kept, parented to the dialog.
    if (!test_)
        test_ = new PortTest(this);
    // The test button stays disabled until the test's result comes back.
    Command4->setEnabled(false);
    Label7->setText(CaptionFor(win, QStringLiteral("TestRunning"), zh).arg(device));
    const QString model = Combo1->currentText();
    test_->start(device, model, [this, device, model, zh](const PortTestResult& r) {
        Command4->setEnabled(true);
        // Indexed by PortTestResult::Kind, so the order here must follow that enum.
        static constexpr const char* rows[] = {"TestAnswered", "TestNoAnswer", "TestPermission",
                                               "TestBusy",     "TestMissing",  "TestOther"};
        QString text = CaptionFor(win, QLatin1String(rows[r.kind]), zh);
        bool understood = false;
        if (r.kind == PortTestResult::Answered) {
            const QString words = PortReplyWords(model, r.answered, &understood);
            // An understood reply fills the Answered caption; a reply that is not understood is
            // shown by its own words, which already say so.
            text = understood ? text.arg(words) : words;
        } else if (r.kind == PortTestResult::Other) {
            text = text.arg(r.detail);
        }
        // Only an understood answer is shown without the device in front of it.
        Label7->setText(understood ? text : device + QStringLiteral(": ") + text);
    });
}

void SetGeneral::detect()
{
    constexpr CaptionWindow win = CaptionWindow::General;
    // While a run is going the detect button reads DetectCancel, so a press cancels the run;
    // detected then restores the button.
    if (detector_ && detector_->running()) {
        detector_->cancel();
        return;
    }
    if (!detector_)
        detector_ = new Detector(this);
    const QString typed = pickedDevice();
    // A typed or picked serial device is tried first after USB; a USB pick or no pick adds
    // nothing.
    const QStringList first = typed.isEmpty() || typed == QLatin1String("USB") ? QStringList{} : QStringList{typed};
    // The test button stays off until detected runs.
    Command4->setEnabled(false);
    Command5->setText(CaptionFor(win, QStringLiteral("DetectCancel"), Chinese()));
    detector_->start(
        DetectDevices(first),
        [this](const QString& device, const QString& model) { Label7->setText(DetectProgressWords(device, model)); },
        [this](const DetectResult& r) { detected(r); });
}

void SetGeneral::detected(const DetectResult& r)
{
    Command4->setEnabled(true);
    Command5->setText(CaptionFor(CaptionWindow::General, QStringLiteral("Command5"), Chinese()));
    Label7->setText(DetectResultWords(r));
    // When nothing is found, the boxes are left as they were.
    if (!r.found)
        return;
    // Shown in the boxes; OK stores it.
    const DetectFound& f = *r.found;
    // For USB only the port and device boxes change; the model box keeps its text, just as
    // StoreDetected keeps the model.
    if (f.device == QLatin1String("USB")) {
        Combo2->setEditText(QStringLiteral("USB"));
        const int usb = Combo5->findData(f.device);
        if (usb >= 0)
            Combo5->setCurrentIndex(usb);
        return;
    }
    Combo1->setEditText(f.model);
    // A port that is already a known COM name is kept; any other becomes COM1, under which OK
    // stores the device.
    if (!Combo2->currentText().startsWith(QLatin1String("COM"), Qt::CaseInsensitive) ||
        !KnownPortName(Combo2->currentText()))
        Combo2->setEditText(QStringLiteral("COM1"));
    // A listed device is picked. An unlisted one is typed in, and pickedDevice then returns it as
    // typed.
    const int listed = Combo5->findData(f.device);
    if (listed >= 0)
        Combo5->setCurrentIndex(listed);
    else
        Combo5->setEditText(f.device);
}

void SetGeneral::ok()
{
    SettleBoxes(this);
    GeneralSettings s;
    s.model = Combo1->currentText();
    s.port = Combo2->currentText();
    // The network caption in either language is stored as NUT.
    for (const bool zh : {false, true})
        if (s.port == CaptionFor(CaptionWindow::General, QStringLiteral("PortNetwork"), zh))
            s.port = QStringLiteral("NUT");
    s.interval = Combo3->currentText();
    s.language = Combo4->currentText();
    s.popupWarnings = Check1->isChecked();
    s.desktopNotifications = Check2->isChecked();
    // What the monitor would not use as shown is refused here, with why.
    auto refuse = [this](QComboBox* box, const QString& why) {
        Ui().messageBox(WindowTitle(CaptionWindow::General), why, true);
        box->setFocus();
        box->lineEdit()->selectAll();
    };
    // An unknown port name is allowed only when it is the one already stored.
    if (!KnownPortName(s.port) && s.port != storedPort_)
        return refuse(Combo2, CaptionFor(CaptionWindow::General, QStringLiteral("PortWhy"), Chinese()));
    // Only TooLarge is refused for the interval; CheckDelay's other faults pass here.
    if (CheckDelay(QStringLiteral("Record UPS Data"), s.interval) == DelayFault::TooLarge)
        return refuse(Combo3, CaptionFor(CaptionWindow::General, QStringLiteral("IntervalTooLarge"), Chinese())
                                  .arg(kMaxDelayMinutes));
    // The network settings are checked and written before the general ones, so a bad server
    // address stops OK with nothing saved.
    if (s.port == QLatin1String("NUT") && !saveRemote())
        return;
    if (!saved(SaveGeneralSettings(s)))
        return;
    // A picked device is stored under its COM name, so the port keeps the
    // design's values.
    const QString picked = pickedDevice();
    // Written only for a serial device and a COM port, under the port's upper-case name: with port
    // com2 and /dev/ttyS1 picked, COM2 in [Ports] becomes /dev/ttyS1.
    if (!picked.isEmpty() && picked != QLatin1String("USB") &&
        s.port.startsWith(QLatin1String("COM"), Qt::CaseInsensitive))
        ini::Write(PowerIniPath(), QStringLiteral("Ports"), s.port.toUpper(), picked);
    // The configuration is reloaded and the captions applied again, since the language may have
    // changed.
    LoadConfig();
    Ui().applyPanelCaptions();
    ApplyCaptions(this, SetGeneralCaptions());
    accept();
}

SetShutPara::SetShutPara(QWidget* parent) : FormDialog(parent, WindowTitle(CaptionWindow::ShutPara))
{
    setObjectName(QStringLiteral("SetShutPara"));
    constexpr CaptionWindow win = CaptionWindow::ShutPara;
    auto* grid = new QGridLayout;
    // One row per delay: box, caption and unit. The box keeps to DelayBoxRule with the row's
    // replacement text, and shows NumberWhy as its tooltip.
    auto row = [&](const char* box, const char* caption, const char* unit, const char* replacement) {
        auto* t = Named(new QLineEdit(this), box);
        t->setFixedWidth(Px(900));
        const int r = grid->rowCount();
        grid->addWidget(label(this, win, caption), r, 0);
        grid->addWidget(t, r, 1);
        grid->addWidget(label(this, win, unit), r, 2);
        const QString with = QLatin1String(replacement);
        const QString why = CaptionFor(win, QStringLiteral("NumberWhy"), Chinese());
        t->setToolTip(why);
        KeepTo(
            t, [with](const QString& text) { return DelayBoxRule(text, with); }, why);
        return t;
    };
    Text1 = row("Text1", "Label1", "Label2", "1");
    Text2 = row("Text2", "Label3", "Label4", "1");
    Text3 = row("Text3", "Label5", "Label6", "3");
    Text4 = row("Text4", "Label7", "Label8", "3");
    {
        Text5 = Named(new QLineEdit(this), "Text5");
        Text5->setFixedWidth(Px(900));
        const int r = grid->rowCount();
        grid->addWidget(label(this, win, "Label9"), r, 0);
        grid->addWidget(Text5, r, 1);
        grid->addWidget(label(this, win, "Label10"), r, 2);
        const QString why = CaptionFor(win, QStringLiteral("RuntimeWhy"), Chinese());
        Text5->setToolTip(why);
        // The remaining-runtime box keeps to its own rule rather than DelayBoxRule.
        KeepTo(Text5, RuntimeLeftBoxRule, why);
    }

    auto* top = new QVBoxLayout(this);
    top->addLayout(grid);
    top->addSpacing(Px(120));
    top->addLayout(okCancel(this, win, Command2, Command3));
    connect(Command2, &QPushButton::clicked, this, [this] { ok(); });

    ApplyCaptions(this, SetShutParaCaptions());
    const ShutdownParameters s = ReadShutdownParameters();
    Text1->setText(s.lowBattery);
    // A delay no UPS reads shows as the one that would be sent, so OK keeps
    // what is shown.
    const QString field = TurnOffDelayField(s.turnOffDelay);
    Text2->setText(TurnOffDelayValid(s.turnOffDelay)    ? s.turnOffDelay
                   : field.startsWith(QLatin1Char('.')) ? QLatin1Char('0') + field
                                                        : QString::number(field.toInt()));
    Text3->setText(s.warning);
    Text4->setText(s.acFail);
    // A stored runtime is shown only if the rule leaves it unchanged; otherwise the box starts
    // empty.
    Text5->setText(RuntimeLeftBoxRule(s.runtimeLeft) == s.runtimeLeft ? s.runtimeLeft : QString());
    // The stored-runtime flag is not edited in this dialog and goes back unchanged on OK.
    runtimeLeftStored_ = s.runtimeLeftStored;
    Text1->setFocus();
}

void SetShutPara::ok()
{
    SettleBoxes(this);
    ShutdownParameters s;
    s.lowBattery = Text1->text();
    s.turnOffDelay = Text2->text();
    s.warning = Text3->text();
    s.acFail = Text4->text();
    s.runtimeLeft = Text5->text().trimmed();
    s.runtimeLeftStored = runtimeLeftStored_;
    // The delays the monitor would replace on reading are refused, naming
    // the box by its caption.
    struct Delay {
        QLineEdit* box;
        const char* key;
        const char* label;
    };
    // Checked in box order; the first fault stops OK with the box's caption and the reason, and
    // focuses that box.
    for (const Delay& d : {Delay{Text1, "Low Battery", "Label1"}, Delay{Text3, "Warning Message", "Label5"},
                           Delay{Text4, "AC Fail", "Label7"}}) {
        const DelayFault fault = CheckDelay(QLatin1String(d.key), d.box->text());
        if (fault == DelayFault::None)
            continue;
        auto why = [](const char* row) { return CaptionFor(CaptionWindow::ShutPara, QLatin1String(row), Chinese()); };
        const QString reason = fault == DelayFault::Zero       ? why("ZeroWhy")
                               : fault == DelayFault::TooLarge ? why("TooLargeWhy").arg(kMaxDelayMinutes)
                                                               : why("NumberWhy");
        Ui().messageBox(WindowTitle(CaptionWindow::ShutPara),
                        findChild<QLabel*>(QLatin1String(d.label))->text() + QLatin1Char(' ') + reason, true);
        d.box->setFocus();
        d.box->selectAll();
        return;
    }
    // The turn-off delay has its own range check instead of CheckDelay.
    if (!TurnOffDelayValid(s.turnOffDelay)) {
        Ui().messageBox(WindowTitle(CaptionWindow::ShutPara),
                        CaptionFor(CaptionWindow::ShutPara, QStringLiteral("DelayRange"), Chinese()), true);
        Text2->setFocus();
        Text2->selectAll();
        return;
    }
    if (!saved(SaveShutdownParameters(s)))
        return;
    LoadConfig();
    accept();
}

SetShutSeq::SetShutSeq(QWidget* parent) : FormDialog(parent, WindowTitle(CaptionWindow::ShutSeq))
{
    setObjectName(QStringLiteral("SetShutSeq"));
    constexpr CaptionWindow win = CaptionWindow::ShutSeq;
    Check1 = check(this, win, "Check1");
    Command1 = Named(new QPushButton(QStringLiteral("...."), this), "Command1");
    Command1->setAutoDefault(false);
    // At least the given width, and wider if the button's text needs it.
    Command1->setFixedWidth(std::max(Px(600), Command1->sizeHint().width()));
    Text1 = Named(new QLineEdit(this), "Text1");
    Text1->setMinimumWidth(Px(5000));
    Check2 = check(this, win, "Check2");
    Check3 = check(this, win, "Check3");
    Check4 = check(this, win, "Check4");
    Check5 = check(this, win, "Check5");
    Combo1 = Named(new QComboBox(this), "Combo1");
    const bool zh = Chinese();
    Combo1->addItem(CaptionFor(win, QStringLiteral("PowerOff"), zh), QStringLiteral("PowerOff"));
    Combo1->addItem(CaptionFor(win, QStringLiteral("Hibernate"), zh), QStringLiteral("Hibernate"));
    auto* actionRow = new QHBoxLayout;
    actionRow->addSpacing(Px(300));
    actionRow->addWidget(label(this, win, "Label1"));
    actionRow->addWidget(Combo1);
    actionRow->addStretch();
    // The shutdown action applies only while system shutdown is checked.
    connect(Check3, &QCheckBox::toggled, Combo1, &QWidget::setEnabled);

    auto* top = new QVBoxLayout(this);
    auto* first = new QHBoxLayout;
    first->addWidget(Check1, 1);
    first->addWidget(Command1);
    top->addLayout(first);
    top->addWidget(Text1);
    top->addSpacing(Px(120));
    for (QCheckBox* c : {Check2, Check3})
        top->addWidget(c);
    top->addLayout(actionRow);
    for (QCheckBox* c : {Check4, Check5})
        top->addWidget(c);
    top->addSpacing(Px(120));
    top->addLayout(okCancel(this, win, Command2, Command3));
    connect(Command1, &QPushButton::clicked, this, [this] { browse(); });
    connect(Command2, &QPushButton::clicked, this, [this] { ok(); });
    // Tab goes down the window: the path box right after its check box.
    setTabOrder(Check1, Text1);
    setTabOrder(Text1, Command1);
    setTabOrder(Command1, Check2);
    setTabOrder(Check3, Combo1);
    setTabOrder(Combo1, Check4);

    ApplyCaptions(this, SetShutSeqCaptions());
    const ShutdownSwitches s = ReadShutdownSwitches();
    Check1->setChecked(s.commandFile);
    Text1->setText(s.filePath);
    Check2->setChecked(s.autoSave);
    Check3->setChecked(s.shutdownSystem);
    // A stored Hibernate selects the second item; any other stored action shows as power off.
    Combo1->setCurrentIndex(poweroff::ActionFrom(s.shutdownAction) == poweroff::Action::Hibernate ? 1 : 0);
    Combo1->setEnabled(s.shutdownSystem);
    Check4->setChecked(s.turnOffUps);
    Check5->setChecked(s.displayClosedFiles);
    Check1->setFocus();
}

void SetShutSeq::browse()
{
    // Qt's own dialog, so that closing every window reaches it too.
    QPointer<QFileDialog> d = new QFileDialog(this, QString(), ProgramFolder(), QStringLiteral("所有文件 (*)"));
    // exec runs its own event loop, during which the dialog can be deleted. The QPointer then
    // becomes null, so it is checked before use, and deleting a null pointer does nothing.
    d->setOption(QFileDialog::DontUseNativeDialog);
    d->setFileMode(QFileDialog::ExistingFile);
    const bool chosen = d->exec() == QDialog::Accepted && d && !d->selectedFiles().value(0).isEmpty();
    if (chosen)
        Text1->setText(d->selectedFiles().value(0));
    delete d.data();
}

void SetShutSeq::ok()
{
    ShutdownSwitches s;
    s.commandFile = Check1->isChecked();
    s.filePath = Text1->text();
    s.autoSave = Check2->isChecked();
    s.shutdownSystem = Check3->isChecked();
    s.shutdownAction = Combo1->currentData().toString();
    s.turnOffUps = Check4->isChecked();
    s.displayClosedFiles = Check5->isChecked();
    // The settings are saved and reloaded before any readiness check, so a problem found later
    // does not undo them.
    if (!saved(SaveShutdownSwitches(s)))
        return;
    LoadConfig();
    if (!s.shutdownSystem) {
        accept();
        return;
    }
    // Whether this computer can really be powered off is asked now, not
    // found out at the end of an outage. The answer comes within seconds;
    // meanwhile the dialog waits without holding anything up.
    Command2->setEnabled(false);
    // OK stays disabled and reads Checking until checked closes the dialog.
    Command2->setText(CaptionFor(CaptionWindow::ShutSeq, QStringLiteral("Checking"), Chinese()));
    // The answer arrives later through the handler, with this dialog as its context.
    poweroff::Check(poweroff::ActionFrom(s.shutdownAction), this,
                    [this](const poweroff::Readiness& r) { checked(r.problem); });
}

void SetShutSeq::checked(const QString& problem)
{
    // A problem is only reported; the dialog closes either way, with the settings already stored.
    if (!problem.isEmpty())
        Ui().messageBox(WindowTitle(CaptionWindow::ShutSeq),
                        CaptionFor(CaptionWindow::ShutSeq, QStringLiteral("NotReady"), Chinese()) + QLatin1Char('\n') +
                            ReasonText(problem, Chinese()),
                        true);
    accept();
}

// Each function shows its dialog through ExecDialog.
void ShowGeneralSettings(QWidget* parent) { ExecDialog<SetGeneral>(parent); }
void ShowShutdownParameters(QWidget* parent) { ExecDialog<SetShutPara>(parent); }
void ShowShutdownSetting(QWidget* parent) { ExecDialog<SetShutSeq>(parent); }

}  // namespace ups
