/*
 * Builds and runs the Broadcast dialog, where the user switches mailed alerts on or off, sets the
 * recipient and the seven message texts, and sets how the mail server is reached. The constructor
 * places every control at a fixed position, fills them from the power ini file and
 * mail::ReadSettings, and wires the tick box and the three buttons. OK (save) checks the boxes
 * with badField while mail is switched on. It then writes the ini texts and the mail settings,
 * reloads the configuration, and stores or forgets the password asynchronously before closing.
 * Send test builds settings from the boxes as they stand and mails through mail::SendTest.
 * ShowBroadcastDialog keeps at most one dialog open, tracked by openDialog.
 */
#include "mail/gui/setbroad.h"

#include "config/loadconfig.h"
#include "gui/formdialog.h"
#include "gui/formtools.h"
#include "lang/strings.h"
#include "mail/mailer.h"
#include "mail/secret.h"
#include "mail/settings.h"
#include "platform/desktop.h"
#include "platform/ini.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace ups {
namespace {

// Point size handed to CaptionFont for every control, so all captions and boxes share one font
// size.
constexpr int kCaptionPx = 12;
// Ini section that holds the recipient under Set0 and the seven texts under Set1..Set7;
// readSettings and save both use it.
const QString kMessage = QStringLiteral("Message");

// The open dialog and the password note. QPointer becomes null once the widget is deleted (both
// use WA_DeleteOnClose), so a null pointer means none is open.
QPointer<SetBroad> openDialog;
QPointer<QMessageBox> openNote;

// Rows of the seven texts: the caption control of each, top to bottom.
constexpr std::array<const char*, 7> kRowLabels{"Label5", "Label6", "Label1", "Label7", "Label8", "Label9", "Label10"};
// Texts put in boxes 1..7 while the form is built; readSettings, called later in the constructor,
// replaces each with what ini::Read returns for its key.
constexpr std::array<const char*, 7> kDesignTexts{"Attention! Utility Power Failure!",
                                                  "Attention! UPS Battery Low!",
                                                  "Utility Power Restored",
                                                  "UPS Recovered from Low Battery",
                                                  "Scheduled Shutdown Warning",
                                                  "Scheduled Shutdown Aborted",
                                                  "Attention! UPS Failure"};

// Asks for the language on every call, so captions fetched later follow a language switch.
bool chinese() { return InChinese(); }

}  // namespace

// Looks up a caption row of the Broadcast table in the current language; used for texts set at run
// time, such as status lines, reasons and hints.
QString SetBroad::caption(const char* control) const
{
    return CaptionFor(CaptionWindow::Broadcast, QString::fromLatin1(control), chinese());
}

SetBroad::SetBroad(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("SetBroad"));
    AddHelpKey(this);
    setWindowTitle(WindowTitle(CaptionWindow::Broadcast));
    resize(Px(8010), Px(8160));

    // Captions with the Chinese flag off, given to controls as they are made; ApplyCaptions then
    // runs over the whole form.
    auto design = [](const char* control) {
        return CaptionFor(CaptionWindow::Broadcast, QString::fromLatin1(control), false);
    };
    auto label = [&](QWidget* in, const char* name, int x, int y, int w) {
        auto* l = new QLabel(design(name), in);
        l->setObjectName(QLatin1String(name));
        l->setFont(CaptionFont(kCaptionPx));
        l->setGeometry(PxRect(x, y, w, 315));
        return l;
    };
    auto box = [&](QWidget* in, const QString& name, int x, int y, int w) {
        auto* e = new QLineEdit(in);
        e->setObjectName(name);
        e->setFont(CaptionFont(kCaptionPx));
        e->setGeometry(PxRect(x, y, w, 315));
        return e;
    };
    // A full-width sunken rule. It starts one pixel above y and is three pixels high, so it sits
    // centred on that row.
    auto line = [&](int y, int width) {
        auto* f = new QFrame(this);
        f->setFrameShape(QFrame::HLine);
        f->setFrameShadow(QFrame::Sunken);
        f->setLineWidth(width);
        f->setGeometry(0, Px(y) - 1, Px(8010), 3);
    };

    Check1 = new QCheckBox(design("Check1"), this);
    Check1->setObjectName(QStringLiteral("Check1"));
    Check1->setFont(CaptionFont(kCaptionPx));
    Check1->setGeometry(PxRect(240, 180, 3600, 315));
    line(540, 2);
    label(this, "Label2", 300, 720, 3480);
    Text[0] = box(this, QStringLiteral("Text(0)"), 3840, 720, 3855);
    Text[0]->setPlaceholderText(QStringLiteral("someone@example.com"));
    line(1260, 1);
    label(this, "Label3", 1710, 1440, 2000);
    label(this, "Label4", 4260, 1440, 3400);
    line(1860, 1);
    // Message rows are 360 units apart from 2040: row i is at 2040 + (i - 1) * 360, so row 7 is at
    // 4200, above Frame1 at 4680. kRowLabels is indexed from 0, hence i - 1.
    for (int i = 1; i <= 7; ++i) {
        const int y = 2040 + (i - 1) * 360;
        label(this, kRowLabels[static_cast<size_t>(i - 1)], 300, y, 3480);
        Text[static_cast<size_t>(i)] = box(this, QStringLiteral("Text(%1)").arg(i), 3840, y, 3855);
        Text[static_cast<size_t>(i)]->setText(QString::fromLatin1(kDesignTexts[static_cast<size_t>(i - 1)]));
    }

    auto* frame = new QGroupBox(design("Frame1"), this);
    frame->setObjectName(QStringLiteral("Frame1"));
    frame->setFont(CaptionFont(kCaptionPx));
    frame->setGeometry(PxRect(180, 4680, 7650, 2700));
    label(frame, "Label11", 120, 360, 1700);
    Server = box(frame, QStringLiteral("Server"), 1860, 360, 3300);
    Server->setPlaceholderText(QStringLiteral("smtp.example.com"));
    label(frame, "Label12", 5340, 360, 900);
    Port = box(frame, QStringLiteral("Port"), 6300, 360, 1200);
    // Limits typing to whole numbers from 1 to 65535. An empty box still gets through, and
    // fromBoxes turns it into mail::kDefaultPort.
    Port->setValidator(new QIntValidator(1, 65535, Port));
    label(frame, "Label13", 120, 780, 1700);
    Security = new QComboBox(frame);
    Security->setObjectName(QStringLiteral("Security"));
    Security->setFont(CaptionFont(kCaptionPx));
    Security->setGeometry(PxRect(1860, 765, 3300, 345));
    // Each entry carries its Security value as int data. readSettings selects with findData and
    // fromBoxes casts currentData back, so the list order only sets what the user sees.
    for (mail::Security s : {mail::Security::StartTls, mail::Security::Tls, mail::Security::None})
        Security->addItem(mail::SecurityName(s), static_cast<int>(s));
    label(frame, "Label14", 120, 1200, 1700);
    From = box(frame, QStringLiteral("From"), 1860, 1200, 5640);
    From->setPlaceholderText(QStringLiteral("ups@example.com"));
    label(frame, "Label15", 120, 1620, 1700);
    User = box(frame, QStringLiteral("User"), 1860, 1620, 2400);
    label(frame, "Label16", 4380, 1620, 1200);
    Password = box(frame, QStringLiteral("Password"), 5580, 1620, 1920);
    // The stored password is never put in the box; readSettings only sets a placeholder hint.
    Password->setEchoMode(QLineEdit::Password);
    Command1 = new QPushButton(design("Command1"), frame);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setFont(CaptionFont(kCaptionPx));
    Command1->setGeometry(PxRect(120, 2100, 2200, 405));
    Status = new QLabel(frame);
    Status->setObjectName(QStringLiteral("Status"));
    Status->setFont(CaptionFont(kCaptionPx));
    Status->setWordWrap(true);
    Status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Status->setGeometry(PxRect(2460, 2010, 5100, 630));

    Command2 = new QPushButton(design("Command2"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    Command2->setFont(CaptionFont(kCaptionPx));
    Command2->setGeometry(PxRect(2460, 7560, 1215, 405));
    // Enter in any box triggers OK (save).
    Command2->setDefault(true);
    Command3 = new QPushButton(design("Command3"), this);
    Command3->setObjectName(QStringLiteral("Command3"));
    Command3->setFont(CaptionFont(kCaptionPx));
    Command3->setGeometry(PxRect(4320, 7560, 1215, 405));

    // Captions and stored values come first and applyCheck follows, so the read-only state matches
    // the stored switch. The signals are connected after readSettings, so its setChecked does not
    // fire applyCheck a second time.
    ApplyCaptions(this, SetBroadcastCaptions());
    SetFormIcon(this);
    readSettings();
    applyCheck();

    connect(Check1, &QCheckBox::toggled, this, [this] { applyCheck(); });
    connect(Command1, &QPushButton::clicked, this, [this] { sendTest(); });
    connect(Command2, &QPushButton::clicked, this, [this] { save(); });
    // Cancel writes nothing.
    connect(Command3, &QPushButton::clicked, this, [this] { reject(); });
}

void SetBroad::readSettings()
{
    const QString ini = PowerIniPath();
    Check1->setChecked(CurrentSettings().EmailEnabled);
    for (int i = 0; i <= 7; ++i)
        Text[static_cast<size_t>(i)]->setText(ini::Read(ini, kMessage, QStringLiteral("Set%1").arg(i), {}));
    const mail::Settings s = mail::ReadSettings();
    Server->setText(s.server);
    // A stored port outside 1..65535 shows as an empty box, which OK saves as mail::kDefaultPort.
    Port->setText(s.port >= 1 && s.port <= 65535 ? QString::number(s.port) : QString());
    // findData gives -1 for a value that is none of the three entries, which leaves the combo with
    // no current item.
    Security->setCurrentIndex(Security->findData(static_cast<int>(s.security)));
    From->setText(s.from);
    User->setText(s.user);
    // Only a stored user gets the "kept" hint; an empty password box at OK then keeps the stored
    // password.
    if (!s.user.isEmpty())
        Password->setPlaceholderText(caption("PasswordKept"));
}

// The boxes become read-only rather than disabled, so their text can still be selected; the
// button-face background marks them inactive. QComboBox has no read-only mode, so Security is
// disabled instead. The test button is left alone, so a test mail can be sent while mail is
// switched off.
void SetBroad::applyCheck()
{
    const bool on = Check1->isChecked();
    QList<QLineEdit*> boxes(Text.begin(), Text.end());
    boxes << Server << Port << From << User << Password;
    for (QLineEdit* e : boxes) {
        e->setReadOnly(!on);
        QPalette p = e->palette();
        p.setColor(QPalette::Base, palette().color(on ? QPalette::Base : QPalette::Button));
        e->setPalette(p);
    }
    Security->setEnabled(on);
}

namespace {

// Trims every text box. An empty port becomes mail::kDefaultPort. caFile has no box, so it is
// copied from the stored settings, and saving does not lose it.
mail::Settings fromBoxes(const SetBroad& d)
{
    mail::Settings s;
    s.server = d.Server->text().trimmed();
    s.port = d.Port->text().trimmed().isEmpty() ? mail::kDefaultPort : d.Port->text().toInt();
    s.security = static_cast<mail::Security>(d.Security->currentData().toInt());
    s.from = d.From->text().trimmed();
    s.user = d.User->text().trimmed();
    s.caFile = mail::ReadSettings().caFile;  // kept only in the file
    return s;
}

}  // namespace

// mail::FirstBadField picks the first bad box among recipient, server, port and sender; the table
// maps it to its box and caption row. A caption containing %1 gets that box's trimmed text. When
// every box will do, the result is empty and *box is left untouched, so callers must test the text
// before using box.
QString SetBroad::badField(QLineEdit** box) const
{
    struct Why {
        mail::Field field;
        QLineEdit* box;
        const char* row;
    };
    const Why whys[] = {
        {mail::Field::Recipient, Text[0], "BadRecipient"},
        {mail::Field::Server, Server, "BadServer"},
        {mail::Field::Port, Port, "BadPort"},
        {mail::Field::Sender, From, "BadSender"},
    };
    const mail::Field bad = mail::FirstBadField(Text[0]->text(), Server->text(), Port->text(), From->text());
    for (const Why& w : whys) {
        if (w.field != bad)
            continue;
        *box = w.box;
        QString text = caption(w.row);
        return text.contains(QLatin1String("%1")) ? text.arg(w.box->text().trimmed()) : text;
    }
    return {};
}

void SetBroad::save()
{
    // A second OK while the password is being stored is ignored.
    if (storing_)
        return;
    // Mail switched on must be able to go out: the first box it could not
    // go out with is named, and nothing is saved. Switched off, the boxes
    // are kept as they are.
    if (Check1->isChecked()) {
        QLineEdit* box = nullptr;
        if (const QString why = badField(&box); !why.isEmpty()) {
            Ui().messageBox(WindowTitle(CaptionWindow::Broadcast), why, true);
            box->setFocus();
            box->selectAll();
            return;
        }
    }
    const QString ini = PowerIniPath();
    // The switch is written as "1" or "0" under the kEnableEmail section and key.
    ini::Write(ini, powerini::kEnableEmail.sectionName(), powerini::kEnableEmail.keyName(),
               Check1->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    for (int i = 0; i <= 7; ++i)
        ini::Write(ini, kMessage, QStringLiteral("Set%1").arg(i), Text[static_cast<size_t>(i)]->text());
    const mail::Settings s = fromBoxes(*this);
    mail::WriteSettings(s);
    LoadConfig();

    // No login: nothing to keep. Otherwise an empty box keeps what is stored.
    const bool forget = s.user.isEmpty();
    // A user is set but the password box is empty: the stored password stays as it is, and the
    // dialog closes at once.
    if (!forget && Password->text().isEmpty()) {
        accept();
        return;
    }
    // Forgetting passes an empty password. The dialog stays disabled, and storing_ stays set,
    // until the callback runs.
    storing_ = true;
    setEnabled(false);
    mail::StorePassword(forget ? QString() : Password->text(), this, [this, forget](const mail::SecretSaved& r) {
        storing_ = false;
        setEnabled(true);
        // Only a failure with no place and an error text keeps the dialog open; the settings are
        // already written by then.
        if (r.place == mail::SecretPlace::Nowhere && !r.error.isEmpty()) {
            Status->setText(caption("PasswordFailed").arg(r.error));
            return;  // the settings are written; the password box keeps what was typed
        }
        if (!forget) {
            const QString where = r.place == mail::SecretPlace::Keychain
                                      ? caption("PasswordKeychain")
                                      : caption("PasswordFile").arg(mail::SecretFilePath());
            // The note is parented to the dialog's parent, so it outlives the dialog, which
            // accepts right after. open() does not block. openNote lets CloseBroadcastWindows
            // reach the note.
            auto* note = new QMessageBox(QMessageBox::Information, WindowTitle(CaptionWindow::Broadcast), where,
                                         QMessageBox::Ok, parentWidget());
            note->setAttribute(Qt::WA_DeleteOnClose);
            note->setFont(CaptionFont(kCaptionPx));
            openNote = note;
            note->open();
        }
        accept();
    });
}

// Tests with the boxes as they are, not the saved settings, and runs the same checks whether or
// not mail is switched on.
void SetBroad::sendTest()
{
    const mail::Settings s = fromBoxes(*this);
    const QString to = Text[0]->text().trimmed();
    // Clears the previous failure's English text, so an old tip does not stay beside a new status.
    Status->setToolTip({});
    QLineEdit* box = nullptr;
    if (const QString why = badField(&box); !why.isEmpty()) {
        Status->setText(caption("TestFailed").arg(why));
        return;
    }
    Status->setText(caption("TestSending"));
    Command1->setEnabled(false);
    auto report = [this, s](const mail::Outcome& o) {
        Command1->setEnabled(true);
        if (o.ok) {
            Status->setText(caption("TestSent").arg(o.serverAnswer));
            return;
        }
        // In the person's language; the system's own words, which are
        // English, stay at hand in the tip.
        Status->setText(caption("TestFailed").arg(mail::FailureWords(o, s)));
        Status->setToolTip(o.error);
    };
    // With no user, or a password typed, the mail goes at once with the typed password. Otherwise
    // the stored password is loaded first, and a failed load is reported as a NoPassword outcome.
    if (s.user.isEmpty() || !Password->text().isEmpty()) {
        mail::SendTest(s, Password->text(), to, this, report);
        return;
    }
    mail::LoadPassword(this, [this, s, to, report](const std::optional<QString>& pw, const QString& error) {
        if (!pw) {
            report({false,
                    error.isEmpty() ? QStringLiteral("no password is stored for user %1").arg(s.user) : error,
                    {},
                    mail::Failure::NoPassword});
            return;
        }
        mail::SendTest(s, *pw, to, this, report);
    });
}

void ShowBroadcastDialog(QWidget* parent)
{
    // A second call brings the open dialog to the front instead of making another.
    if (openDialog) {
        openDialog->raise();
        openDialog->activateWindow();
        return;
    }
    auto* d = new SetBroad(parent);
    d->setAttribute(Qt::WA_DeleteOnClose);
    // Application-modal: no other window of the program takes input while the dialog is open.
    d->setWindowModality(Qt::ApplicationModal);
    openDialog = d;
    d->show();
}

void CloseBroadcastWindows()
{
    // The note is closed first; it outlives the dialog.
    if (openNote)
        openNote->close();
    if (openDialog)
        openDialog->close();  // deletes itself later
}

}  // namespace ups
