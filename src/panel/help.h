// Where the manual's pages are: help/en/ and help/zh/ of the program folder,
// by the current language.
#pragma once

#include <QString>

namespace ups {

// The contents page.
inline const QString kHelpIndex = QStringLiteral("index.html");

// The page `page` ("index.html", "logs.html") of the current language's
// manual.
QString HelpFilePath(const QString& page = kHelpIndex);

}  // namespace ups
