/*
 * Shows the manual in one shared window: a text browser with a toolbar for contents, back, forward
 * and find-in-page. Captions come from the help caption list, or else from the Help window's
 * captions. When an HTML page is a local file that does not exist, the browser builds a page
 * naming the file instead of loading it. ShowHelp reuses the open window when there is one, moves
 * it under the asking parent, and then loads the page before showing and raising it.
 */
#include "panel/gui/helpwindow.h"

#include "gui/formtools.h"
#include "panel/help.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace ups {

namespace {

// QPointer goes null when the window is deleted, and closing deletes it (WA_DeleteOnClose), so the
// next ShowHelp builds a new one.
QPointer<HelpWindow> openWindow;

// The first entry in SetHelpCaptions whose control matches wins; a name found in none of them
// falls through to CaptionFor.
QString helpText(const char* control)
{
    const QString name = QString::fromLatin1(control);
    for (const Caption& c : SetHelpCaptions())
        if (c.control == name)
            return c.text;
    return CaptionFor(CaptionWindow::Help, name, false);
}

}  // namespace

QVariant HelpBrowser::loadResource(int type, const QUrl& name)
{
    // Only page loads are checked; pictures and style sheets the page refers to go straight to the
    // base class.
    if (type != QTextDocument::HtmlResource)
        return QTextBrowser::loadResource(type, name);
    // Set again on every page load, so it describes the last page asked for; a URL that is not a
    // local file never counts as missing, and a directory does.
    missing_ = name.isLocalFile() && !QFileInfo(name.toLocalFile()).isFile();
    if (!missing_)
        return QTextBrowser::loadResource(type, name);
    // Say which file is missing and where it was looked for.
    const QString path = name.toLocalFile().toHtmlEscaped();
    // The Missing caption takes the escaped path through its %1 and is not escaped itself, so it
    // may carry markup; the hint is escaped.
    return QStringLiteral("<h2>%1</h2><p>%2</p>")
        .arg(helpText("Missing").arg(QStringLiteral("<br><code>%1</code><br>").arg(path)),
             helpText("MissingHint").toHtmlEscaped());
}

HelpWindow::HelpWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("Help"));
    setWindowTitle(WindowTitle(CaptionWindow::Help));
    // With openWindow being a QPointer, closing the window both frees it and makes ShowHelp start
    // afresh.
    setAttribute(Qt::WA_DeleteOnClose);
    setProperty(kSecondaryWindow, true);

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(6, 6, 6, 6);
    auto* bar = new QHBoxLayout;
    // Each button's object name is also its caption key in helpText.
    auto button = [&](const char* name) {
        auto* b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setText(helpText(name));
        b->setFont(CaptionFont(13));
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        bar->addWidget(b);
        return b;
    };
    QToolButton* contents = button("Contents");
    QToolButton* back = button("Back");
    QToolButton* forward = button("Forward");
    bar->addSpacing(16);
    auto* findLabel = new QLabel(helpText("FindLabel"), this);
    findLabel->setObjectName(QStringLiteral("FindLabel"));
    findLabel->setFont(CaptionFont(13));
    bar->addWidget(findLabel);
    find_ = new QLineEdit(this);
    find_->setObjectName(QStringLiteral("Find"));
    find_->setClearButtonEnabled(true);
    find_->setMaximumWidth(220);
    bar->addWidget(find_);
    QToolButton* next = button("FindNext");
    QToolButton* previous = button("FindPrevious");
    findState_ = new QLabel(this);
    findState_->setFont(CaptionFont(13));
    bar->addWidget(findState_);
    bar->addStretch(1);
    v->addLayout(bar);

    browser_ = new HelpBrowser(this);
    browser_->setObjectName(QStringLiteral("Browser"));
    browser_->setOpenExternalLinks(true);
    browser_->setFont(CaptionFont(14));
    v->addWidget(browser_, 1);

    connect(contents, &QToolButton::clicked, this, [this] { showPage(kHelpIndex); });
    // Both stay off until the browser reports history through backwardAvailable and
    // forwardAvailable.
    back->setEnabled(false);
    forward->setEnabled(false);
    connect(back, &QToolButton::clicked, browser_, &QTextBrowser::backward);
    connect(forward, &QToolButton::clicked, browser_, &QTextBrowser::forward);
    connect(browser_, &QTextBrowser::backwardAvailable, back, &QWidget::setEnabled);
    connect(browser_, &QTextBrowser::forwardAvailable, forward, &QWidget::setEnabled);
    connect(find_, &QLineEdit::returnPressed, this, [this] { findNext(); });
    // Any edit drops the not-found note left by the last search.
    connect(find_, &QLineEdit::textChanged, this, [this] { findState_->clear(); });
    connect(next, &QToolButton::clicked, this, [this] { findNext(); });
    connect(previous, &QToolButton::clicked, this, [this] { findNext(true); });
    auto* findKey = new QShortcut(QKeySequence::Find, this);
    connect(findKey, &QShortcut::activated, this, [this] {
        find_->setFocus();
        find_->selectAll();
    });
    auto* again = new QShortcut(QKeySequence::FindNext, this);
    connect(again, &QShortcut::activated, this, [this] { findNext(); });
    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(close, &QShortcut::activated, this, &QWidget::close);

    resize(820, 640);
    SetFormIcon(this);
}

void HelpWindow::showPage(const QString& page)
{
    const QUrl url = QUrl::fromLocalFile(HelpFilePath(page));
    // The pages' look, beside them; the browser does not follow their link to it.
    QFile css(HelpFilePath(QStringLiteral("style.css")));
    if (css.open(QIODevice::ReadOnly))
        browser_->document()->setDefaultStyleSheet(QString::fromUtf8(css.readAll()));
    if (url == browser_->source())
        browser_->reload();  // read it again: it may have come or gone meanwhile
    else
        browser_->setSource(url);
}

bool HelpWindow::findNext(bool backward)
{
    const QString what = find_->text();
    // An empty box searches nothing and leaves the note as it was.
    if (what.isEmpty())
        return false;
    const QTextDocument::FindFlags flags = backward ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    bool found = browser_->find(what, flags);
    if (!found) {
        // Round the end of the page and once more.
        QTextCursor c = browser_->textCursor();
        // A forward search restarts from the top and a backward one from the bottom; for example,
        // pressing next after the last match on a page lands on the first.
        c.movePosition(backward ? QTextCursor::End : QTextCursor::Start);
        browser_->setTextCursor(c);
        found = browser_->find(what, flags);
    }
    // Cleared on success, so a stale not-found note never outlives a hit.
    findState_->setText(found ? QString() : helpText("NotFound"));
    return found;
}

HelpWindow* ShowHelp(QWidget* parent, const QString& page)
{
    if (!openWindow)
        openWindow = new HelpWindow(parent);
    else if (parent && openWindow->parentWidget() != parent)
        // A modal dialog blocks every window outside its own: the manual
        // moves under the window that asks for it, so it can be read there.
        openWindow->setParent(parent, openWindow->windowFlags());
    // The page is set before show, so the window first appears with the requested page.
    openWindow->showPage(page);
    openWindow->show();
    openWindow->raise();
    openWindow->activateWindow();
    return openWindow;
}

HelpWindow* OpenHelpWindow() { return openWindow; }

}  // namespace ups
