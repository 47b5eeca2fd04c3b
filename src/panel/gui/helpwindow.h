// The manual: HTML pages of the current language in a browser window with
// a contents button, back and forward, and find in page.
#pragma once

#include <QTextBrowser>
#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;

namespace ups {

// Follows links between the manual's pages; a page that is missing shows
// which file it should have been instead of an empty window.
class HelpBrowser : public QTextBrowser {
public:
    using QTextBrowser::QTextBrowser;
    // The file the last navigation asked for did not exist.
    bool missing() const { return missing_; }

    QVariant loadResource(int type, const QUrl& name) override;

private:
    bool missing_ = false;
};

class HelpWindow : public QWidget {
public:
    explicit HelpWindow(QWidget* parent = nullptr);

    void showPage(const QString& page);
    HelpBrowser* browser() const { return browser_; }
    QLineEdit* findBox() const { return find_; }
    // Finds the find box's text from the cursor on; false when absent.
    bool findNext(bool backward = false);

private:
    HelpBrowser* browser_;
    QLineEdit* find_;
    QLabel* findState_;
};

// Opens the manual at `page` (the contents by default), or brings the open
// help window forward there.
HelpWindow* ShowHelp(QWidget* parent, const QString& page = QStringLiteral("index.html"));
// The open help window, if any.
HelpWindow* OpenHelpWindow();

}  // namespace ups
